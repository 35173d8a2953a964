#pragma once

#include <signal.h>

#include <array>

namespace vex::posix {

/// The terminal for one run. At start it opens the controlling terminal,
/// saves its modes and switches it to key-by-key input without echo and
/// without signal keys (Ctrl+C then arrives as the key 3), and it installs
/// the stop handlers: SIGINT, SIGTERM and SIGHUP set the flag that
/// stopSignalled() reads; a second one restores the terminal and ends the
/// process at once. SIGPIPE is ignored, so a closed pipe is a failed write.
/// The modes are put back by restore() and by the destructor.
class TerminalSession {
 public:
  /// stdoutIsTerminal: standard output is a terminal, so that the last-resort
  /// exit of a second signal resets its colours too. useKeyboard false: the
  /// terminal is left alone (no keyboard), only the handlers are installed.
  TerminalSession(bool stdoutIsTerminal, bool useKeyboard);
  TerminalSession(const TerminalSession&) = delete;
  TerminalSession& operator=(const TerminalSession&) = delete;
  ~TerminalSession();

  /// The controlling terminal to read keys from; -1 when there is none (no
  /// terminal, not asked for, or the process runs in the background).
  int ttyFd() const { return fd_; }
  /// Puts the saved terminal modes back; later calls do nothing.
  void restore();

 private:
  int fd_ = -1;
  bool modesSet_ = false;
  std::array<struct sigaction, 3> previousStop_{};  // SIGINT, SIGTERM, SIGHUP
  struct sigaction previousPipe_ {};
};

}  // namespace vex::posix
