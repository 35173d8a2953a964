// The host entry: joins the arguments into the command tail, decides once what
// standard output and the terminal can do, builds the Linux platform and the
// console, runs VEX and puts the terminal back. The exit status is 0 for a
// run that completed or was stopped and for a reader that went away, 1 for a
// failure to write the listing, out of memory and any other failure.

#include <fcntl.h>
#include <langinfo.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <new>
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

// Descriptors 0, 1 and 2 closed by whoever started us would be taken by the
// next files opened (the terminal for the keys, a directory), and the listing
// or a message would land there. Each closed one gets /dev/null. Returns
// whether standard output was one of them.
bool occupyStandardDescriptors() {
  bool stdoutClosed = false;
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    if (fd == STDOUT_FILENO) stdoutClosed = true;
    // The lowest free descriptor: the lower ones are taken by now.
    const int null = ::open("/dev/null", O_RDWR);
    if (null >= 0 && null != fd) {
      ::dup2(null, fd);
      ::close(null);
    }
  }
  return stdoutClosed;
}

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

// The locale's character set decides the encoding of the output. A locale
// that is named but not installed cannot be asked, so its name decides. The
// program itself then runs in the C locale.
vex::TextEncoding encodingOfTheLocale() {
  vex::TextEncoding encoding = vex::TextEncoding::ascii;
  if (std::setlocale(LC_CTYPE, "") != nullptr) {
    encoding = vex::encodingForCharset(nl_langinfo(CODESET));
  } else {
    encoding = vex::posix::localeEncoding(std::getenv("LC_ALL"), std::getenv("LC_CTYPE"),
                                          std::getenv("LANG"));
  }
  std::setlocale(LC_CTYPE, "C");
  return encoding;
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

// Nothing may be allocated on the way to this message.
void reportOutOfMemory() { std::fputs("vex: out of memory\n", stderr); }

// The exit status once standard output can no longer be written.
int statusForClosedOutput(const vex::OutputClosed& closed) {
  // Nobody reads standard output any more (vex /E | head): end quietly.
  if (closed.hostError == EPIPE) return 0;
  std::fprintf(stderr, "vex: cannot write the listing: %s\n", std::strerror(closed.hostError));
  return 1;
}

// On the way out after a failure, what was listed still goes out and the
// terminal gets its own colours back; the run has failed already, so a failed
// write here changes nothing.
void writeWhatIsLeft(vex::posix::TerminalDisplay* terminal, vex::posix::Output& output) {
  try {
    if (terminal != nullptr) terminal->finish();
    output.flush();
  } catch (const vex::OutputClosed&) {
  } catch (const std::bad_alloc&) {
  }
}

int run(int argc, char** argv, bool stdoutClosed) {
  const bool stdoutIsTerminal = ::isatty(STDOUT_FILENO) == 1;
  vex::posix::TerminalAbilities abilities = vex::posix::terminalAbilitiesFor(
      std::getenv("TERM"), std::getenv("NO_COLOR"), nullptr, nullptr, nullptr);
  abilities.encoding = encodingOfTheLocale();

  vex::posix::TerminalSession session(stdoutIsTerminal, !stdoutIsPipe());

  vex::posix::Output output(STDOUT_FILENO);
  // Nothing can be shown: the run ends as it would into a closed pipe.
  if (stdoutClosed) output.markReaderGone();
  std::unique_ptr<vex::posix::TerminalDisplay> terminal;
  std::unique_ptr<vex::posix::RedirectedDisplay> redirected;
  vex::DisplayBackend* backend = nullptr;
  if (stdoutIsTerminal) {
    terminal = std::make_unique<vex::posix::TerminalDisplay>(
        output, abilities, [] { return vex::posix::terminalRows(STDOUT_FILENO); });
    backend = terminal.get();
  } else {
    redirected = std::make_unique<vex::posix::RedirectedDisplay>(output, abilities.encoding);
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
    const int status = vex::runVex(dos, console, video);
    // Here and not in the destructors, which would swallow a failed last write.
    if (terminal) terminal->finish();
    output.flush();
    session.restore();
    return status;
  } catch (const vex::OutputClosed& closed) {
    session.restore();
    return statusForClosedOutput(closed);
  } catch (const std::bad_alloc&) {
    writeWhatIsLeft(terminal.get(), output);
    session.restore();
    reportOutOfMemory();
    return 1;
  } catch (const std::exception& failure) {
    writeWhatIsLeft(terminal.get(), output);
    session.restore();
    complain(failure.what());
    return 1;
  }
}

}  // namespace

int main(int argc, char** argv) {
  // Before anything else is opened, setlocale's files included.
  const bool stdoutClosed = occupyStandardDescriptors();
  // Failures while the host is set up or taken down; the session's destructor
  // has put the terminal back by now.
  try {
    return run(argc, argv, stdoutClosed);
  } catch (const vex::OutputClosed& closed) {
    return statusForClosedOutput(closed);
  } catch (const std::bad_alloc&) {
    reportOutOfMemory();
  } catch (const std::exception& failure) {
    complain(failure.what());
  } catch (...) {
    complain("unexpected failure");
  }
  return 1;
}
