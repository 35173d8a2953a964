#pragma once

#include "platform/keyboard.h"

namespace vex::posix {

/// True once SIGINT, SIGTERM or SIGHUP has arrived; the host then reports a
/// Ctrl+C key so that the run ends through its usual restore.
bool stopSignalled();
/// True when the process has been stopped (SIGTSTP, SIGSTOP) and continued
/// since takeContinue() last returned true: the shell had the terminal
/// meanwhile.
bool continuePending();
/// continuePending(), and clears it.
bool takeContinue();

}  // namespace vex::posix
