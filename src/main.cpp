// The host entry: takes the host options from the front of the arguments and
// joins the rest into the command tail, decides once what standard output and
// the terminal can do, builds the Linux platform and the console, runs VEX and
// puts the terminal back. The exit status is 0 for a run that completed or was
// stopped and for a reader that went away, 1 for a run that ended through a
// failure report, a failure to write the listing, out of memory and any other
// failure, 2 for a wrong host option.

#include <fcntl.h>
#include <langinfo.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "control/host_entry.h"
#include "control/program_flow.h"
#include "control/switches.h"
#include "platform/console.h"
#include "platform/cp437.h"
#include "platform/dos_error.h"
#include "platform/drives/drive_map.h"
#include "platform/host_options.h"
#include "platform/posix/background_thread.h"
#include "platform/posix/dos_attributes_xattr.h"
#include "platform/posix/host_drives.h"
#include "platform/posix/host_random.h"
#include "platform/posix/output.h"
#include "platform/posix/posix_dos.h"
#include "platform/posix/terminal_keyboard.h"
#include "platform/posix/terminal_session.h"
#include "platform/short_names.h"
#include "platform/terminal/redirected_display.h"
#include "platform/terminal/terminal_display.h"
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

// A host path typed as the tail reads as switches ("/etc" holds "/E"): the
// listing is what the tail says, but the user most likely meant the directory.
void hintAtPathsReadAsSwitches(const std::vector<std::string>& arguments) {
  for (const std::string& argument : arguments) {
    if (!argument.starts_with('/')) continue;
    std::string upper = argument;
    for (char& ch : upper) {
      if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
    }
    const std::vector<std::string_view> switches = vex::switchTextsIn(upper);
    struct stat info {};
    if (switches.empty() || ::stat(argument.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
      continue;
    }
    std::string read;
    for (const std::string_view text : switches) {
      read += read.empty() ? "" : " ";
      read += text;
    }
    std::fprintf(stderr,
                 "vex: \"%s\" was read as switches %s; to list that directory use vex -C %s\n",
                 argument.c_str(), read.c_str(), argument.c_str());
  }
}

// The attribute bits Samba and Wine keep in user.DOSATTRIB.
int storedDosAttributes(int dirFd, const char* name, bool) {
  const std::optional<std::uint8_t> stored = vex::posix::readDosAttributes(dirFd, name);
  return stored ? *stored : -1;
}

// The threads that read directories ahead of a walk: as many as asked, else
// one per core, at most 8.
unsigned readAheadJobs(int asked) {
  if (asked > 0) return static_cast<unsigned>(asked);
  const unsigned cores = std::thread::hardware_concurrency();
  return std::clamp(cores, 1U, 8U);
}

// --version: plain lines, on no screen of its own.
int showVersion(bool stdoutClosed) {
  // No terminal session here, which would ignore it: a reader that has gone
  // must be a failed write, not the end of the process.
  ::signal(SIGPIPE, SIG_IGN);
  vex::posix::Output output(STDOUT_FILENO);
  if (stdoutClosed) output.markReaderGone();
  output.write("vex 4.2\nFree software under the MIT licence, without warranty; see LICENSE.\n");
  output.flush();
  return 0;
}

// The locale's character set decides the encoding of the output. A locale
// that is named but not installed cannot be asked, so its name decides. The
// program itself then runs in the C locale.
vex::TextEncoding encodingOfTheLocale() {
  vex::TextEncoding encoding = vex::TextEncoding::ascii;
  if (std::setlocale(LC_CTYPE, "") != nullptr) {
    encoding = vex::encodingForCharset(nl_langinfo(CODESET));
  } else {
    encoding =
        vex::localeEncoding(std::getenv("LC_ALL"), std::getenv("LC_CTYPE"), std::getenv("LANG"));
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

// On the way out after a failure, what was listed still goes out and the
// terminal gets its own colours back; the run has failed already, so a failed
// write here changes nothing.
void writeWhatIsLeft(vex::TerminalDisplay* terminal, vex::posix::Output& output) {
  try {
    if (terminal != nullptr) terminal->finish();
    output.flush();
  } catch (const vex::OutputClosed&) {
  } catch (const std::bad_alloc&) {
  }
}

int run(const vex::HostCommandLine& command, bool stdoutClosed) {
  const vex::HostOptions& options = command.options;
  if (options.version && !options.help) return showVersion(stdoutClosed);
  if (!options.help) hintAtPathsReadAsSwitches(command.tailArguments);

  // The drives are checked before anything is shown: a wrong map lists nothing.
  std::vector<vex::posix::HostDrive> drives;
  if (!options.help) {
    const char* variable = std::getenv("VEX_DRIVES");
    const vex::DriveMap map = vex::mergeDriveMaps(
        options.drives,
        variable != nullptr ? std::optional<std::string_view>(variable) : std::nullopt);
    std::string error = map.error;
    if (error.empty()) drives = vex::posix::hostDrives(map, error);
    if (!error.empty()) {
      vex::complain(error.c_str());
      return 2;
    }
  }

  const bool stdoutIsTerminal = ::isatty(STDOUT_FILENO) == 1;
  vex::TerminalAbilities abilities = vex::terminalAbilitiesFor(
      std::getenv("TERM"), std::getenv("NO_COLOR"), nullptr, nullptr, nullptr);
  abilities.encoding = encodingOfTheLocale();
  // An explicit choice wins over NO_COLOR and TERM=dumb.
  if (options.colour != vex::ColourChoice::automatic) {
    abilities.colours = options.colour == vex::ColourChoice::always;
  }
  // Colours into a file or a pipe are written as on a terminal, but without
  // cursor moves: the reader (less -R) draws the lines as they come.
  const bool terminalBytes = stdoutIsTerminal || options.colour == vex::ColourChoice::always;

  vex::posix::TerminalSession session(stdoutIsTerminal, !stdoutIsPipe());

  const unsigned jobs = readAheadJobs(options.jobs);
  vex::posix::Output output(STDOUT_FILENO);
  // Nothing can be shown: the run ends as it would into a closed pipe.
  if (stdoutClosed) output.markReaderGone();
  std::unique_ptr<vex::TerminalDisplay> terminal;
  std::unique_ptr<vex::RedirectedDisplay> redirected;
  vex::DisplayBackend* backend = nullptr;
  if (terminalBytes) {
    vex::TerminalAbilities drawn = abilities;
    drawn.cursorMoves = abilities.cursorMoves && stdoutIsTerminal;
    terminal = std::make_unique<vex::TerminalDisplay>(
        output, drawn, [] { return vex::posix::terminalRows(STDOUT_FILENO); },
        vex::posix::notePagePrompt);
    backend = terminal.get();
  } else {
    redirected = std::make_unique<vex::RedirectedDisplay>(output, abilities.encoding);
    backend = redirected.get();
  }
  // NO_COLOR, TERM=dumb and --color=never make the screen a monochrome one,
  // also for the colour choice of redirected output.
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

  try {
    int status = 0;
    std::vector<std::string> reports;
    if (options.help) {
      vex::showHelp(console);
    } else {
      vex::posix::PosixDos dos(vex::commandTailOf(command.tailArguments), keyboard.get(),
                               options.directory, std::move(drives), storedDosAttributes,
                               options.dosAttributes, jobs);
      status = vex::runVex(dos, console, video, &reports);
    }
    // Here and not in the destructors, which would swallow a failed last write.
    if (terminal) terminal->finish();
    output.flush();
    session.restore();
    // A terminal shows the report itself; a file or a pipe keeps it where
    // nobody sees it at once.
    if (!stdoutIsTerminal) {
      // A report may name a directory: its text is the listing's, written as
      // the listing writes it, no control code of a name included.
      for (const std::string& report : reports) {
        vex::complain(vex::encodeCp437(report, abilities.encoding).c_str());
      }
    }
    return status;
  } catch (const vex::OutputClosed& closed) {
    session.restore();
    return vex::statusForClosedOutput(closed);
  } catch (const vex::StopAsked&) {
    // Stopped while the start directory was placed, before the program ran:
    // there is nothing to put back but the terminal.
    writeWhatIsLeft(terminal.get(), output);
    session.restore();
    return 0;
  } catch (const std::bad_alloc&) {
    writeWhatIsLeft(terminal.get(), output);
    session.restore();
    vex::reportOutOfMemory();
    return 1;
  } catch (const std::exception& failure) {
    writeWhatIsLeft(terminal.get(), output);
    session.restore();
    vex::complain(failure.what());
    return 1;
  }
}

// The whole run of the process; its exit status.
int runProcess(int argc, char** argv) {
  // Before anything else is opened, setlocale's files included.
  const bool stdoutClosed = occupyStandardDescriptors();
  // At the very edge of a memory limit the C++ runtime may have had no room
  // even for its reserve of exceptions, and the first failed allocation
  // would end the process unreported. A run without a little memory to
  // start with ends here, as any other run out of memory.
  // Asked of the system itself: a block this large that malloc gave and took
  // back would raise its threshold for handing blocks to the system, and
  // every buffer below a megabyte would stay in its heap once freed.
  if (void* room = ::mmap(nullptr, vex::kStartRoom, PROT_READ | PROT_WRITE,
                          MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
      room != MAP_FAILED) {
    ::munmap(room, vex::kStartRoom);
  } else {
    vex::reportOutOfMemory();
    return 1;
  }
  vex::giveShortNameKey(vex::posix::hostRandomKey());
  // Failures while the host is set up or taken down; the session's destructor
  // has put the terminal back by now.
  try {
    const std::vector<std::string_view> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
    const vex::HostCommandLine command = vex::parseHostOptions(arguments);
    if (command.status != 0) {
      vex::complain(command.error.c_str());
      return command.status;
    }
    return run(command, stdoutClosed);
  } catch (const vex::OutputClosed& closed) {
    return vex::statusForClosedOutput(closed);
  } catch (const std::bad_alloc&) {
    vex::reportOutOfMemory();
  } catch (const std::exception& failure) {
    vex::complain(failure.what());
  } catch (...) {
    vex::complain("unexpected failure");
  }
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  const int status = runProcess(argc, argv);
  // Threads reading ahead that a hung file system keeps inside a system call
  // are not waited for. All that is ours is written and put back by now; the
  // process ends here, before the destructors of the exit, which such a
  // thread could still meet.
  if (vex::posix::threadsLeftRunning()) {
    std::fflush(nullptr);
    ::_exit(status);
  }
  return status;
}
