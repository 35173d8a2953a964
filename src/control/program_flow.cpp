/*
 * Carries one command from its raw text to an exit status. runVex builds the Program and calls
 * runCommand, which answers page requests first, then reads the switches, settles drive and
 * directory, and starts the listing. Each step shortens or completes the command tail and paths
 * held in the Program for the next one, so their order matters. Runs end by a thrown RunEnded,
 * which runVex catches before it flushes the console and returns the status.
 */
#include "control/program_flow.h"

#include <string>
#include <string_view>

#include "control/error_handlers.h"
#include "control/hidden_message.h"
#include "control/resolution.h"
#include "control/switches.h"
#include "listing/headers_summary.h"
#include "listing/listing.h"
#include "pages/pages.h"
#include "platform/dos_error.h"
#include "run/run_end.h"

namespace vex {

namespace {

std::string trimBlanks(std::string_view text) {
  const std::size_t first = text.find_first_not_of(' ');
  // Text that is empty or all blanks has no first character to keep; substr would throw on npos.
  if (first == std::string_view::npos) {
    return "";
  }
  return std::string(text.substr(first, text.find_last_not_of(' ') - first + 1));
}

bool contains(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

// The hidden message and the pages end the run before anything was changed:
// there is nothing to put back.
bool showPageOrMessage(Program& program) {
  const std::string& tail = program.commandTail;
  // The keyword must be the whole trimmed tail, while the page switches below match anywhere in
  // it.
  if (tail == hiddenKeyword()) {
    showHiddenMessage(program);
    return true;
  }
  // "/??" holds "/?", so the longer switches are tested first.
  if (contains(tail, "/INFO")) {
    showInfoPage(program.console);
    return true;
  }
  if (contains(tail, "/??")) {
    showHelpPage2(program.console);
    return true;
  }
  if (contains(tail, "/?")) {
    showHelpPage1(program.console);
    return true;
  }
  return false;
}

}  // namespace

int runVex(DosServices& platform, Console& console, VideoProbe& video,
           std::vector<std::string>* failureReports) {
  // The tries are nested because failUnexpectedly throws RunEnded from within the inner catch,
  // where a catch beside it could not take it.
  Program program(platform, console, video, handleFailure);
  try {
    try {
      runCommand(program);
      // The early returns of runCommand come here too, so they also end through the restoring
      // exit.
      restoreAndExit(program);
    } catch (const DosError& failure) {
      // A text or number operation failed: there is no operation to retry.
      program.trap.failUnexpectedly(failure.number);
    }
  } catch (const RunEnded&) {
  }
  console.flush();
  if (failureReports != nullptr) {
    *failureReports = std::move(program.failureReports);
  }
  return program.exitStatus;
}

void runCommand(Program& program) {
  DosServices& dos = program.dos;
  ListingState& listing = program.listing;

  int adapterCode = 0;
  program.adapter.detectDisplayAdapter(adapterCode);
  program.brightColors = brightColorsFor(adapterCode);

  program.commandTail = dos.getCommandTail();
  program.console.setColor(15);
  program.commandTail = trimBlanks(program.commandTail);

  if (showPageOrMessage(program)) {
    exitProgram();
  }

  // The switches are read while they still stand in the tail; the next step cuts them out.
  detectSwitches(program);
  program.commandTail = stripOptions(program, program.commandTail);

  program.driveSpec = dos.getCurrentDrive();
  // The home drive and directory are kept before any drive is selected, because error 76 sends the
  // run back to them.
  program.homeDrive = program.driveSpec;
  program.homeDir = dos.getCurrentDirectory("@");

  takeDrivePrefix(program);
  takeTargetDrive(program);
  if (program.targetDriveInvalid) {
    return;
  }

  // The totals are reset once per run, so a second listing adds to the first.
  listing.diskTotalBytes = 0;
  listing.diskFreeBytes = 0;
  listing.totalBytes = 0;
  listing.totalAllocated = 0;
  listing.foundFile = 0;

  int failed = 0;
  dos.getDiskSpace(program.targetDrive, listing.diskTotalBytes, listing.diskFreeBytes, failed);
  // This failure comes back as a flag, and it is tested before selectDrive, so a drive without an
  // answer is not selected.
  if (failed) {
    program.console.printLine("Invalided Driveway\a");
    noteFailure(program, "Invalided Driveway");
    return;
  }

  dos.selectDrive(program.driveSpec);
  program.startDrive = dos.getCurrentDrive();
  program.dirPath = dos.getCurrentDirectory("@");
  program.startDir = program.dirPath;

  if (program.options.barePaths || program.options.showSummary) {
    program.volumeLabel = readVolumeLabel(program);
  }
  listing.clusterBytes = readClusterBytes(program);

  splitPathSpec(program);
  if (program.commandTail.empty()) {
    program.commandTail = "*.*";
  }
  if (program.dirPath.empty()) {
    program.dirPath = program.startDir;
  }
  // An empty start directory gets past the fallback above and becomes "\" here; "A\B" becomes
  // "\A\B".
  if (program.dirPath.empty() || program.dirPath.front() != '\\') {
    program.dirPath.insert(0, "\\");
  }

  dos.changeDirectory(program.dirPath);
  runListing(program);
  if (listing.entryCount == 0 || listing.foundFile == 0) {
    retryAsDirectory(program);
  }
}

}  // namespace vex
