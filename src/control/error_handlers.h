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
/// Inside the walk's step into a subdirectory below the listed directory, these are answers
/// (walkStep, Recovery::resume) and nothing is printed: 75, it may not be entered (skipped);
/// 57, the disk gives it a place the walk has entered already (damaged); 76, it is gone.
/// Every other number as errorHandlerGeneral.
Recovery errorHandlerWalkEnter(Program& program, int number);
/// Inside the walk's search of such a subdirectory: 75 (it may not be read) is an answer
/// (walkStep skipped, Recovery::resume), nothing is printed; every other number as
/// errorHandlerGeneral.
Recovery errorHandlerWalkSearch(Program& program, int number);

}  // namespace vex
