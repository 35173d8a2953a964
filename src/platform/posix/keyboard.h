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
/// Whether the terminal may have sent input that has not been read: it said
/// so (SIGIO) since takeTerminalInput() last looked, or it tells nothing of
/// its input, so that only a read can tell.
bool terminalInputMayWait();
/// Whether the terminal said it sent input since the last call, which
/// clears it; false when it tells nothing of its input.
bool takeTerminalInput();

}  // namespace vex::posix
