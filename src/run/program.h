#pragma once

#include <string>
#include <vector>

#include "control/options.h"
#include "listing/listing_state.h"
#include "platform/console.h"
#include "platform/display_adapter.h"
#include "platform/dos_services.h"
#include "run/error_trap.h"

namespace vex {

/// One run of VEX: all of its state, passed by reference to every procedure.
/// It holds the switches and the listing's state, whose headers are the only
/// ones of control/ and listing/ that run/ includes: plain data that includes
/// no other part of the program.
struct Program {
  /// handler answers the failures the trap catches (control/ has them).
  Program(DosServices& platform, Console& console, VideoProbe& video, FailureHandler handler);
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  Console& console;
  DisplayAdapter adapter;
  ErrorTrap trap;
  // Every call goes through the trap; its own type, so that the calls made for
  // every entry go straight to the trap's inline forwarding.
  ErrorTrap& dos;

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

}  // namespace vex
