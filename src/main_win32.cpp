// The Windows host entry: takes the host options from the front of the
// arguments and the rest of the raw command line as the command tail, decides
// once what standard output can do, builds the Windows platform and the
// console, runs VEX and puts the console back. The exit status is 0 for a run
// that completed or was stopped and for a reader that went away, 1 for a run
// that ended through a failure report, a failure to write the listing, out of
// memory and any other failure, 2 for a wrong host option.

#include <windows.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "control/host_entry.h"
#include "control/program_flow.h"
#include "platform/console.h"
#include "platform/cp437.h"
#include "platform/dos_error.h"
#include "platform/drives/drive_map.h"
#include "platform/host_options.h"
#include "platform/terminal/redirected_display.h"
#include "platform/terminal/terminal_display.h"
#include "platform/terminal_video.h"
#include "platform/win32/console_session.h"
#include "platform/win32/mapped_drives.h"
#include "platform/win32/wide_text.h"
#include "platform/win32/win32_dos.h"
#include "platform/win32/win32_machine.h"
#include "platform/win32/win32_output.h"

namespace {

// An environment variable in UTF-8; nothing when it is not set.
std::optional<std::string> environmentValue(const wchar_t* name) {
  const DWORD size = GetEnvironmentVariableW(name, nullptr, 0);
  if (size == 0) return std::nullopt;
  std::wstring value(size, L'\0');
  const DWORD length = GetEnvironmentVariableW(name, value.data(), size);
  value.resize(length < size ? length : 0);
  return vex::win32::toUtf8(value);
}

HANDLE standardOutput() { return GetStdHandle(STD_OUTPUT_HANDLE); }

// A process started without a standard output (a GUI parent, one closed):
// nothing can be shown, and the run ends as into a pipe without a reader.
bool stdoutMissing() {
  const HANDLE handle = standardOutput();
  return handle == nullptr || handle == INVALID_HANDLE_VALUE;
}

// --version: plain lines, on no screen of its own.
int showVersion(bool stdoutClosed) {
  vex::win32::Output output(standardOutput());
  if (stdoutClosed) output.markReaderGone();
  output.write(
      "vex 4.2\r\nFree software under the MIT licence, without warranty; see LICENSE.\r\n");
  output.flush();
  return 0;
}

// On the way out after a failure, what was listed still goes out and the
// console gets its own colours back; the run has failed already, so a failed
// write here changes nothing.
void writeWhatIsLeft(vex::win32::ConsoleSession& session, bool console,
                     vex::TerminalDisplay* terminal, vex::win32::Output& output) {
  try {
    if (console) session.finishDisplay();
    if (terminal != nullptr) terminal->finish();
    output.flush();
  } catch (const vex::OutputClosed&) {
  } catch (const std::bad_alloc&) {
  }
}

int run(const vex::HostCommandLine& command, std::string commandTail) {
  const vex::HostOptions& options = command.options;
  const bool stdoutClosed = stdoutMissing();
  if (options.version && !options.help) return showVersion(stdoutClosed);

  // The drives are checked before anything is shown: a wrong map lists nothing.
  std::vector<vex::win32::MappedDrive> drives;
  if (!options.help) {
    const std::optional<std::string> variable = environmentValue(L"VEX_DRIVES");
    const vex::DriveMap map = vex::mergeDriveMaps(
        options.drives, variable ? std::optional<std::string_view>(*variable) : std::nullopt);
    std::string error = map.error;
    if (error.empty()) drives = vex::win32::mappedDrives(map, error);
    if (!error.empty()) {
      vex::complain(error.c_str());
      return 2;
    }
  }

  const std::optional<std::string> noColor = environmentValue(L"NO_COLOR");
  const std::optional<std::string> term = environmentValue(L"TERM");
  vex::TerminalAbilities abilities =
      vex::terminalAbilitiesFor(term ? term->c_str() : nullptr,
                                noColor ? noColor->c_str() : nullptr, nullptr, nullptr, nullptr);
  abilities.encoding = vex::win32::encodingOfCodePage(vex::win32::outputCodePage());
  // An explicit choice wins over NO_COLOR and TERM=dumb.
  if (options.colour != vex::ColourChoice::automatic) {
    abilities.colours = options.colour == vex::ColourChoice::always;
  }
  // The console's modes are taken here and put back on every way out.
  vex::win32::ConsoleSession session;
  const bool console = session.outputIsConsole();
  // Colours into a file or a pipe are written as on a terminal, but without
  // cursor moves: the reader (less -R) draws the lines as they come.
  const bool terminalBytes = !console && options.colour == vex::ColourChoice::always;

  vex::win32::Output output(standardOutput());
  if (stdoutClosed) output.markReaderGone();
  std::unique_ptr<vex::DisplayBackend> consoleDisplay;
  std::unique_ptr<vex::TerminalDisplay> terminal;
  std::unique_ptr<vex::RedirectedDisplay> redirected;
  vex::DisplayBackend* backend = nullptr;
  if (console) {
    consoleDisplay = session.makeDisplay(abilities);
    backend = consoleDisplay.get();
  } else if (terminalBytes) {
    vex::TerminalAbilities drawn = abilities;
    drawn.cursorMoves = false;
    terminal = std::make_unique<vex::TerminalDisplay>(output, drawn);
    backend = terminal.get();
  } else {
    redirected = std::make_unique<vex::RedirectedDisplay>(output, abilities.encoding);
    backend = redirected.get();
  }
  // NO_COLOR, TERM=dumb and --color=never make the screen a monochrome one,
  // also for the colour choice of redirected output.
  vex::TerminalVideo video(abilities.colours);
  vex::Console screen(*backend);
  vex::Keyboard* keyboard = session.keyboard();

  try {
    int status = 0;
    std::vector<std::string> reports;
    if (options.help) {
      vex::showHelp(screen);
    } else {
      vex::win32::Win32Dos dos(std::move(commandTail), keyboard, options.directory,
                               std::move(drives));
      status = vex::runVex(dos, screen, video, &reports);
    }
    // Here and not in the destructors, which would swallow a failed last write.
    if (console) session.finishDisplay();
    if (terminal) terminal->finish();
    output.flush();
    session.restore();
    // A console shows the report itself; a file or a pipe keeps it where
    // nobody sees it at once.
    if (!console) {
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
  } catch (const std::bad_alloc&) {
    writeWhatIsLeft(session, console, terminal.get(), output);
    session.restore();
    vex::reportOutOfMemory();
    return 1;
  } catch (const std::exception& failure) {
    writeWhatIsLeft(session, console, terminal.get(), output);
    session.restore();
    vex::complain(failure.what());
    return 1;
  }
}

}  // namespace

int main() {
  // At the very edge of a memory limit the C++ runtime may have had no room
  // even for its reserve of exceptions, and the first failed allocation
  // would end the process unreported. A run without a little memory to
  // start with ends here, as any other run out of memory.
  if (void* room = std::malloc(vex::kStartRoom); room != nullptr) {
    std::free(room);
  } else {
    vex::reportOutOfMemory();
    return 1;
  }
  // Failures while the host is set up or taken down.
  try {
    // The arguments only find where the host options end; the tail is the
    // rest of the line as typed, as DOS hands it over.
    const std::wstring_view line = GetCommandLineW();
    const std::vector<std::string> split = vex::win32::splitCommandLine(line);
    const std::vector<std::string_view> arguments(split.begin() + (split.empty() ? 0 : 1),
                                                  split.end());
    const vex::HostCommandLine command = vex::parseHostOptions(arguments);
    if (command.status != 0) {
      vex::complain(command.error.c_str());
      return command.status;
    }
    const std::size_t hostArguments = arguments.size() - command.tailArguments.size();
    return run(command, vex::win32::commandTailAfter(line, hostArguments));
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
