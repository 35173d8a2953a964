#include "run/run_end.h"

#include <cstddef>

#include "run/program.h"

namespace vex {

void noteFailure(Program& program, std::string_view message) {
  program.exitStatus = 1;
  const std::size_t end = message.find_last_not_of(". \a");
  program.failureReports.emplace_back(
      message.substr(0, end == std::string_view::npos ? 0 : end + 1));
}

void restoreAndExit(Program& program) {
  DosServices& dos = program.dos;
  // A text not captured yet (the run ended before the drive was selected)
  // names nothing to go back to; changing to it would only report a
  // missing path.
  if (!program.startDir.empty()) {
    // Named with its drive: a failure may end the run while another drive
    // is current (the target drive, while its cluster size is read).
    dos.changeDirectory(program.startDrive + program.startDir);
  }
  dos.selectDrive(program.homeDrive);
  if (!program.homeDir.empty()) {
    dos.changeDirectory(program.homeDir);
  }
  exitProgram();
}

void exitProgram() { throw RunEnded{}; }

}  // namespace vex
