#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "control/options.h"
#include "listing/listing_state.h"
#include "platform/console.h"
#include "platform/display_adapter.h"
#include "platform/dos_services.h"
#include "run/error_trap.h"

namespace vex {

/// One run of VEX: all of its state, passed by reference to every procedure.
struct Program {
  Program(DosServices& platform, Console& console, VideoProbe& video);
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  Console& console;
  DisplayAdapter adapter;
  ErrorTrap trap;
  DosServices& dos;  // every call goes through the trap

  Options options;
  ListingState listing;

  std::string commandTail;
  std::string driveSpec;
  std::string homeDrive;
  std::string homeDir;
  std::string startDir;
  std::string startDrive;  // the drive current when startDir was read
  std::string dirPath;
  std::string targetDrive;
  std::string volumeLabel;
  int targetDriveInvalid = 0;
  int brightColors = 0;

  // 0, or 1 once a failure was reported or a directory skipped.
  int exitStatus = 0;
  // Each failure report as one plain line, for the host's standard error.
  std::vector<std::string> failureReports;
};

/// Notes a failure report the console has shown: the run's exit status
/// becomes 1, and the message, without its trailing dots, bells and blanks,
/// is kept for the host to repeat on standard error.
void noteFailure(Program& program, std::string_view message);

/// The program entry: installs the general handler, runs the command, puts
/// the start state back. Returns the exit status (0, or 1 after a failure);
/// failureReports, when given, receives the failure reports as plain lines.
int runVex(DosServices& platform, Console& console, VideoProbe& video,
           std::vector<std::string>* failureReports = nullptr);

/// The main sequence of one run.
void runCommand(Program& program);
/// Puts back the start directory of the listed drive, the home drive and its
/// directory, then ends the run. Does not return.
[[noreturn]] void restoreAndExit(Program& program);
/// Ends the run with status 0. Does not return.
[[noreturn]] void exitProgram();

/// Every character code raised by the fixed amount.
std::string unscrambleText(std::string_view text);
/// Prints the hidden message.
void showHiddenMessage(Program& program);
/// The hidden keyword, unscrambled.
std::string hiddenKeyword();

}  // namespace vex
