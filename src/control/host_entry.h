#pragma once

#include <cstddef>

#include "platform/console.h"
#include "platform/dos_error.h"

namespace vex {

// What the entries of both hosts say and return at the edges of a run.

/// The memory a run must be able to have at its start.
inline constexpr std::size_t kStartRoom = 1024 * 1024;

/// --help: help page 1 in its colour, as /? shows it, then the host options.
void showHelp(Console& console);
/// One line "vex: <what>" on standard error.
void complain(const char* what);
/// "vex: out of memory" on standard error; allocates nothing on the way.
void reportOutOfMemory();
/// The exit status once standard output can no longer be written: 0 when
/// nobody reads it any more (vex /E | head), else 1, with the reason told.
int statusForClosedOutput(const OutputClosed& closed);

}  // namespace vex
