#include "run/run_end.h"

#include <cstddef>
#include <string>
#include <utility>

#include "run/program.h"

namespace vex {

void noteFailure(Program& program, std::string_view message, std::string_view subject) {
  program.exitStatus = 1;
  const std::size_t end = message.find_last_not_of(". \a");
  std::string report(message.substr(0, end == std::string_view::npos ? 0 : end + 1));
  if (!subject.empty()) {
    report += ": ";
    report += subject;
  }
  program.failureReports.push_back(std::move(report));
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
