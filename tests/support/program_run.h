#pragma once

#include <string>
#include <vector>

#include "platform/console.h"
#include "support/memory_machine.h"
#include "support/scripted_video.h"
#include "support/virtual_screen.h"

namespace vex::test {

/// The whole program run in-process on the in-memory machine, the virtual
/// screen and a colour VGA, so that an end-to-end case is one line of a table.
struct ProgramRun {
  ProgramRun() = default;
  /// On a screen of that many rows (a terminal's).
  explicit ProgramRun(int rows) : screen(rows) {}
  ProgramRun(const ProgramRun&) = delete;  // the console points at this screen
  ProgramRun& operator=(const ProgramRun&) = delete;

  MemoryMachine machine;
  VirtualScreen screen;
  Console console{screen};
  ScriptedVideo video = colourVga();

  /// The failure reports of the last run, as the host receives them.
  std::vector<std::string> reports;

  /// Sets the command tail and runs vex::runVex; its exit status.
  int run(std::string tail);
  /// Every row written, trailing blanks and empty rows dropped.
  std::vector<std::string> lines() const { return screen.lines(); }
};

/// Drive C: of 4 sectors of 512 bytes a cluster, 20000 clusters of which
/// 12000 free (40,960,000 and 24,576,000 bytes), current directory the root:
///
///   C:\WORKDISK.001      volume label
///   C:\COMMAND.COM       47845 bytes   04-09-1991 05:00
///   C:\AUTOEXEC.BAT        512 bytes   03-01-1992 14:30:10
///   C:\CONFIG.SYS          128 bytes   03-01-1992 14:31
///   C:\IO.SYS            33430 bytes   04-09-1991 05:00  hidden, system, read-only
///   C:\DOS\              directory     04-09-1991 05:00
///   C:\DOS\EDIT.COM      413 bytes, C:\DOS\EDLIN.EXE 12642 bytes,
///   C:\DOS\FORMAT.COM    22916 bytes, C:\DOS\UTIL\ directory,
///   C:\DOS\UTIL\LIST.COM 9000 bytes
///   C:\TEMP\             empty directory
void addTypicalDisk(MemoryMachine& machine);

/// A ProgramRun on the typical disk.
struct TypicalRun : ProgramRun {
  TypicalRun() { addTypicalDisk(machine); }
};

/// Runs the tail on the typical disk and gives the screen's lines.
std::vector<std::string> typicalListing(const std::string& tail);

}  // namespace vex::test
