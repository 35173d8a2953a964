#pragma once

#include "run/error_trap.h"
#include "run/program.h"

namespace vex {

/// The handler the run's trap is given: the answer of the active handler.
Recovery handleFailure(Program& program, int number);

/// Reports a failure in colour 4; returns Recovery::retry after the wait for
/// 24 and 71, otherwise ends the run.
Recovery errorHandlerGeneral(Program& program, int number);
/// Inside a probe: 76 is an answer (chdirSucceeded 0, Recovery::resume); every
/// other number as errorHandlerGeneral.
Recovery errorHandlerChdirProbe(Program& program, int number);
/// Inside a step of the walk below the listed directory: 75 (the directory
/// may not be entered or read) is an answer (walkStepSucceeded 0,
/// Recovery::resume), nothing is printed; every other number as
/// errorHandlerGeneral.
Recovery errorHandlerWalk(Program& program, int number);

}  // namespace vex
