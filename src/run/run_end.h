#pragma once

#include <string_view>

namespace vex {

struct Program;

/// Ends the run: unwinds to the entry, which returns the run's exit status.
struct RunEnded {};

/// Notes a failure report the console has shown: the run's exit status
/// becomes 1, and the message, without its trailing dots, bells and blanks,
/// is kept for the host to repeat on standard error; after it ": " and the
/// subject, when there is one (what failed, as the console named it).
void noteFailure(Program& program, std::string_view message, std::string_view subject = {});

/// Puts back the start directory of the listed drive, the home drive and its
/// directory, then ends the run. Does not return.
[[noreturn]] void restoreAndExit(Program& program);
/// Ends the run with status 0. Does not return.
[[noreturn]] void exitProgram();

}  // namespace vex
