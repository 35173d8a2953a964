#pragma once

#include <cstdint>

namespace vex::posix {

/// The keyboard of the controlling terminal, in the codes of pollKey: 0 for
/// none, 1-255 for characters, 256 + PC scan code for extended keys.
class Keyboard {
 public:
  virtual ~Keyboard() = default;
  /// The next key, taken; 0 when none is waiting. Never waits.
  virtual int pollKey() = 0;
  /// Waits up to ticks of the 18.2 Hz timer (0: no limit) or until a key is
  /// pressed or a stop signal arrives; the key is not taken. A job stop and
  /// continue in between does not end the wait.
  virtual void waitTicks(std::int64_t ticks) = 0;
};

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
