#include "control/error_handlers.h"

#include <string_view>

#include "platform/console.h"
#include "run/run_end.h"

namespace vex {

namespace {

// 24 and 71: the drive may become ready; a stop key gives up, any other key
// only cuts the wait short and stays for the next poll.
Recovery waitForDrive(Program& program) {
  Console& console = program.console;
  console.printText("Disk not ready..........");
  console.tabTo(40);
  console.printLine("RETRYING...\a");
  console.printLine("Hit [Esc] to Abort    ");
  // Nobody can press Esc without a keyboard: a script would wait for ever.
  if (!program.dos.hasKeyboard()) {
    noteFailure(program, "Disk not ready");
    restoreAndExit(program);
  }
  const int key = program.dos.pollKey();
  if (key == kKeyCtrlC || key == kKeyEsc) {
    // The stop key only gave up waiting: the drive never became ready.
    noteFailure(program, "Disk not ready");
    restoreAndExit(program);
  }
  program.dos.waitSecondsOrKey(1);
  return Recovery::retry;
}

// The report on its own line, noted as the failure that ends the run.
void reportFailure(Program& program, std::string_view message) {
  program.console.printLine(message);
  noteFailure(program, message);
}

}  // namespace

Recovery handleFailure(Program& program, int number) {
  switch (program.trap.activeHandler) {
    case ActiveHandler::general:
      return errorHandlerGeneral(program, number);
    case ActiveHandler::chdirProbe:
      return errorHandlerChdirProbe(program, number);
    case ActiveHandler::walkEnter:
      return errorHandlerWalkEnter(program, number);
    case ActiveHandler::walkSearch:
      return errorHandlerWalkSearch(program, number);
  }
  return errorHandlerGeneral(program, number);
}

Recovery errorHandlerGeneral(Program& program, int number) {
  Console& console = program.console;
  console.setColor(kErrorColor);
  switch (number) {
    case 25:
      reportFailure(program, "Disk Drive Error\a");
      restoreAndExit(program);
    case 75:
      reportFailure(program, "Disk Access Error\a");
      restoreAndExit(program);
    case 76:
      // Only the home drive and its directory go back; the listed drive
      // keeps the directory it was in.
      reportFailure(program, "Invalided Pathway.......\a");
      program.dos.selectDrive(program.homeDrive);
      program.dos.changeDirectory(program.homeDir);
      exitProgram();
    case 24:
    case 71:
      return waitForDrive(program);
    case 72:
      reportFailure(program, "Check your disk!!!!  Media Error reported!");
      restoreAndExit(program);
  }
  reportFailure(program, kUnexpectedFailure);
  for (int bell = 0; bell < 5; ++bell) {
    console.printLine("\a");
  }
  restoreAndExit(program);
}

Recovery errorHandlerChdirProbe(Program& program, int number) {
  if (number == 76) {
    program.trap.chdirSucceeded = 0;
    return Recovery::resume;
  }
  return errorHandlerGeneral(program, number);
}

Recovery errorHandlerWalkEnter(Program& program, int number) {
  // One directory that may not be entered, or that a damaged disk puts where
  // the walk has been, must not hide the rest of the tree; one removed since
  // the search returned it is not there to show.
  switch (number) {
    case 75:
      program.trap.walkStep = WalkStep::skipped;
      return Recovery::resume;
    case 57:
      program.trap.walkStep = WalkStep::damaged;
      return Recovery::resume;
    case 76:
      program.trap.walkStep = WalkStep::gone;
      return Recovery::resume;
  }
  return errorHandlerGeneral(program, number);
}

Recovery errorHandlerWalkSearch(Program& program, int number) {
  // One directory that may not be read must not hide the rest of the tree.
  if (number == 75) {
    program.trap.walkStep = WalkStep::skipped;
    return Recovery::resume;
  }
  return errorHandlerGeneral(program, number);
}

}  // namespace vex
