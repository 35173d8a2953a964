// The host entry: joins the arguments into the command tail, decides once what
// standard output and the terminal can do, builds the Linux platform and the
// console, runs VEX and puts the terminal back. The exit status is always 0.

#include <langinfo.h>
#include <sys/stat.h>
#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <string>
#include <string_view>

#include "control/program.h"
#include "platform/console.h"
#include "platform/dos_error.h"
#include "platform/posix/output.h"
#include "platform/posix/posix_dos.h"
#include "platform/posix/redirected_display.h"
#include "platform/posix/terminal_display.h"
#include "platform/posix/terminal_keyboard.h"
#include "platform/posix/terminal_session.h"
#include "platform/terminal_video.h"

namespace {

// The arguments joined by single blanks, as DOS would have handed over the
// typed tail. The usual help and version options map to the pages that
// answer them.
std::string commandTailFrom(int argc, char** argv) {
  if (argc == 2 && std::string_view(argv[1]) == "--help") return "/?";
  if (argc == 2 && std::string_view(argv[1]) == "--version") return "/INFO";
  std::string tail;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) tail += ' ';
    tail += argv[i];
  }
  return tail;
}

// The locale's character set decides between UTF-8 and raw code page 437
// bytes. A locale that is named but not installed cannot be asked, so its
// name decides. The program itself then runs in the C locale.
bool localeWantsUtf8() {
  bool utf8 = false;
  if (std::setlocale(LC_CTYPE, "") != nullptr) {
    utf8 = std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
  } else {
    utf8 = vex::posix::localeIsUtf8(std::getenv("LC_ALL"), std::getenv("LC_CTYPE"),
                                    std::getenv("LANG"));
  }
  std::setlocale(LC_CTYPE, "C");
  return utf8;
}

// Standard output into a pipe or a socket: the program at the other end may
// use the terminal itself (vex /E | less). Two programs switching its modes
// would leave it in the wrong ones, and both would read the keys; there only
// the signal of Ctrl+C stops the run.
bool stdoutIsPipe() {
  struct stat info {};
  if (::fstat(STDOUT_FILENO, &info) != 0) return false;
  return S_ISFIFO(info.st_mode) || S_ISSOCK(info.st_mode);
}

void complain(const char* what) { std::fprintf(stderr, "vex: %s\n", what); }

int run(int argc, char** argv) {
  const bool stdoutIsTerminal = ::isatty(STDOUT_FILENO) == 1;
  vex::posix::TerminalAbilities abilities = vex::posix::terminalAbilitiesFor(
      std::getenv("TERM"), std::getenv("NO_COLOR"), nullptr, nullptr, nullptr);
  abilities.utf8 = localeWantsUtf8();

  vex::posix::TerminalSession session(stdoutIsTerminal, !stdoutIsPipe());

  vex::posix::Output output(STDOUT_FILENO);
  std::unique_ptr<vex::posix::TerminalDisplay> terminal;
  std::unique_ptr<vex::posix::RedirectedDisplay> redirected;
  vex::DisplayBackend* backend = nullptr;
  if (stdoutIsTerminal) {
    terminal = std::make_unique<vex::posix::TerminalDisplay>(output, abilities);
    backend = terminal.get();
  } else {
    redirected = std::make_unique<vex::posix::RedirectedDisplay>(output, abilities.utf8);
    backend = redirected.get();
  }
  // NO_COLOR and TERM=dumb make the screen a monochrome one, also for the
  // colour choice of redirected output.
  vex::TerminalVideo video(abilities.colours);
  vex::Console console(*backend);
  // A wait for a key first puts what was written on the screen; after a job
  // stop the terminal is taken again and the page prompt drawn again.
  std::unique_ptr<vex::posix::TerminalKeyboard> keyboard;
  if (session.ttyFd() >= 0) {
    keyboard = std::make_unique<vex::posix::TerminalKeyboard>(
        session.ttyFd(), [&console] { console.flush(); },
        [&session, &terminal] {
          session.takeModesAgain();
          if (terminal) terminal->redrawAfterStop();
        });
  }
  vex::posix::PosixDos dos(commandTailFrom(argc, argv), keyboard.get());

  try {
    vex::runVex(dos, console, video);
    if (terminal) terminal->finish();
    output.flush();
  } catch (const vex::OutputClosed&) {
    // Nobody reads standard output any more (vex /E | head): end quietly.
  } catch (const std::exception& failure) {
    if (terminal && !output.closed()) {
      try {
        terminal->finish();
      } catch (const vex::OutputClosed&) {
      }
    }
    session.restore();
    complain(failure.what());
  }
  session.restore();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return run(argc, argv);
  } catch (const vex::OutputClosed&) {
    // Standard output closed while the host was being set up or taken down.
  } catch (const std::exception& failure) {
    complain(failure.what());
  } catch (...) {
    complain("unexpected failure");
  }
  return 0;
}
