#include "run/program.h"

namespace vex {

Program::Program(DosServices& platform, Console& console_, VideoProbe& video)
    : console(console_), adapter(video), trap(*this, platform), dos(trap) {}

}  // namespace vex
