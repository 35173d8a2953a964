/*
 * Wires up one run: the trap wraps the platform, and dos names that trap.
 */
#include "run/program.h"

namespace vex {

Program::Program(DosServices& platform, Console& console_, VideoProbe& video,
                 FailureHandler handler)
    : console(console_), adapter(video), trap(*this, platform, handler), dos(trap) {}

}  // namespace vex
