#pragma once

#include <string>
#include <vector>

#include "platform/console.h"
#include "platform/display_adapter.h"
#include "platform/dos_services.h"
#include "run/program.h"

namespace vex {

/// The program entry: installs the general handler, runs the command, puts
/// the start state back. Returns the exit status (0, or 1 after a failure);
/// failureReports, when given, receives the failure reports as plain lines.
int runVex(DosServices& platform, Console& console, VideoProbe& video,
           std::vector<std::string>* failureReports = nullptr);

/// The main sequence of one run.
void runCommand(Program& program);

}  // namespace vex
