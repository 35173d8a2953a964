#pragma once

#include <signal.h>
#include <termios.h>

#include <array>
#include <utility>
#include <vector>

namespace vex::posix {

/// The terminal for one run. At start it opens the controlling terminal,
/// saves its modes and switches it to key-by-key input without echo and
/// without signal keys (Ctrl+C then arrives as the key 3), and it installs
/// the signal handlers:
/// - SIGINT, SIGTERM and SIGHUP set the flag that stopSignalled() reads; a
///   second one restores the terminal and ends the process at once.
/// - SIGTSTP puts the saved modes back and stops the process; once it is
///   continued, takeContinue() tells the keyboard, which has takeModesAgain()
///   called and the page prompt drawn again. SIGCONT alone (after SIGSTOP)
///   does the same.
/// - Every other signal that ends a process (SIGQUIT, SIGUSR1, SIGALRM, a
///   crash ...) puts the saved modes back, then ends the process as that
///   signal does. A crash handler runs on a stack of its own, as a stack
///   overflow is one of the crashes.
/// Where standard output is a terminal, a stop and such an end also reset
/// the colour and leave the cursor at the start of an empty line, erasing a
/// page prompt on the screen (see notePagePrompt).
/// - SIGIO: the terminal sends it when input arrives (O_ASYNC), so that a
///   long wait on the file system learns from a flag (terminalInputMayWait)
///   when to look for a stop key; restore() turns it off.
/// - SIGPIPE from a write of ours to a closed pipe is only a failed write
///   (EPIPE); one sent by another process ends the run as above.
/// A signal ignored by whoever started VEX stays ignored, and one that the
/// process already handles (a sanitizer's crash report) is left to it.
/// The modes are put back by restore() and by the destructor.
class TerminalSession {
 public:
  /// stdoutIsTerminal: standard output is a terminal, so that a stop and a
  /// signal that ends the run leave its screen tidy too. useKeyboard false:
  /// the terminal is left alone (no keyboard), only the handlers are
  /// installed.
  TerminalSession(bool stdoutIsTerminal, bool useKeyboard);
  TerminalSession(const TerminalSession&) = delete;
  TerminalSession& operator=(const TerminalSession&) = delete;
  ~TerminalSession();

  /// The controlling terminal to read keys from; -1 when there is none (no
  /// terminal, not asked for, or the process runs in the background).
  int ttyFd() const { return fd_; }
  /// Puts the saved terminal modes back; later calls do nothing.
  void restore();
  /// Sets the run's modes again after the process was stopped and continued
  /// (the shell had the terminal meanwhile); nothing after restore().
  void takeModesAgain();

 private:
  int fd_ = -1;
  bool modesSet_ = false;
  termios keys_{};                                               // the run's modes
  std::array<struct sigaction, 3> previousStop_{};               // SIGINT, SIGTERM, SIGHUP
  std::array<struct sigaction, 2> previousJob_{};                // SIGTSTP, SIGCONT
  std::vector<std::pair<int, struct sigaction>> previousFatal_;  // the ones replaced
  bool ownAltStack_ = false;
  struct sigaction previousInput_ {};  // SIGIO's
  bool inputSignals_ = false;          // SIGIO is ours, and the terminal sends it

  /// Has the terminal send SIGIO for its input, when SIGIO may be had.
  void armInputSignal();
  void disarmInputSignal();
};

/// For a stop or a signal that ends the run: the page prompt is on the
/// screen up to column lastColumn of the cursor's row, to be erased there;
/// 0 when none shows (then an open line is ended). The terminal display
/// tells this once its output has gone out.
void notePagePrompt(int lastColumn);

/// The rows of the terminal on descriptor fd (TIOCGWINSZ); 0 when it cannot tell.
int terminalRows(int fd);

}  // namespace vex::posix
