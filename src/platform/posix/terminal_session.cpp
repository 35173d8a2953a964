#include "platform/posix/terminal_session.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstddef>

#include "platform/posix/keyboard.h"

namespace vex::posix {

namespace {

// What the handlers see. A signal handler can reach nothing but file-scope
// data, so this is the one object of its kind: it is filled in before the
// handlers are installed, and afterwards only the handlers write the flags.
struct SignalContext {
  volatile sig_atomic_t stops = 0;
  volatile sig_atomic_t continued = 0;     // stopped and continued since the last look
  volatile sig_atomic_t modesSaved = 0;    // saved holds the modes to put back
  volatile sig_atomic_t promptEnd = 0;     // last column of a page prompt on the screen
  volatile sig_atomic_t input = 1;         // the terminal sent input (SIGIO); at first, typed ahead
  volatile sig_atomic_t inputSignals = 0;  // the terminal sends SIGIO for its input
  int ttyFd = -1;
  termios saved{};
  int stdoutIsTerminal = 0;
};

SignalContext signalContext;

constexpr std::array<int, 3> kStopSignals = {SIGINT, SIGTERM, SIGHUP};

// Signals that do not end a process, that cannot be caught, or that have
// handlers of their own here.
bool handledApart(int signal) {
  switch (signal) {
    case SIGKILL:
    case SIGSTOP:
    case SIGCHLD:
    case SIGCONT:
    case SIGURG:
    case SIGWINCH:
    case SIGTSTP:
    case SIGTTIN:
    case SIGTTOU:
    case SIGINT:
    case SIGTERM:
    case SIGHUP:
      return true;
    default:
      return false;
  }
}

// Room for a crash handler when the stack itself has overflowed.
alignas(16) char alternateStack[64 * 1024];

void writeOut(const char* bytes, std::size_t count) {
  ssize_t ignored = ::write(STDOUT_FILENO, bytes, count);
  (void)ignored;
}

// Async-signal-safe calls only. The modes go back only while we are in the
// foreground: in the background the terminal, and its modes, are the shell's.
// The screen is left for the shell: no colour, the cursor at the start of an
// empty line. Output still buffered is not ours to hand on here, so the
// cursor stands where the last write left it; only at the page prompt,
// whose output has gone out, is that known exactly.
void putTerminalBack() {
  if (signalContext.modesSaved != 0 && ::tcgetpgrp(signalContext.ttyFd) == ::getpgrp()) {
    ::tcsetattr(signalContext.ttyFd, TCSANOW, &signalContext.saved);
  }
  if (signalContext.stdoutIsTerminal == 0) return;
  static const char kReset[] = "\x1b[0m";
  writeOut(kReset, sizeof kReset - 1);
  const int promptEnd = signalContext.promptEnd;
  if (promptEnd <= 0) {
    writeOut("\r\n", 2);
    return;
  }
  // Blanks erase on every terminal, also one without cursor codes.
  static const char kBlanks[] = "                ";
  writeOut("\r", 1);
  for (int left = std::min(promptEnd, 80); left > 0;) {
    const int count = std::min(left, static_cast<int>(sizeof kBlanks - 1));
    writeOut(kBlanks, static_cast<std::size_t>(count));
    left -= count;
  }
  writeOut("\r", 1);
}

// The signal's default action from now on; the action it had.
struct sigaction setDefaultAction(int signal) {
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  struct sigaction previous {};
  ::sigaction(signal, &fallback, &previous);
  return previous;
}

// The first stop signal only asks the run to end: the host reports it as a
// Ctrl+C key and the run puts its directories back. A second one means the
// run did not get there; then only async-signal-safe calls put the terminal
// back before the process leaves.
void onStopSignal(int) {
  if (signalContext.stops == 0) {
    signalContext.stops = 1;
    return;
  }
  putTerminalBack();
  ::_exit(0);
}

// The process ends as the signal ends it, so that whoever waits for it sees
// that signal. The signal is blocked while its handler runs: raised again
// under the default action, it strikes as soon as the handler returns (a
// fault would strike again anyway).
void onFatalSignal(int signal) {
  putTerminalBack();
  setDefaultAction(signal);
  ::raise(signal);
}

// The kernel sends the SIGPIPE of a write to a closed pipe or socket as if
// the writer had sent it to itself (SI_USER, its own pid), which VEX never
// does: that one is left to the failed write (EPIPE).
void onPipeSignal(int signal, siginfo_t* info, void*) {
  if (info != nullptr && info->si_code == SI_USER && info->si_pid == ::getpid()) return;
  onFatalSignal(signal);
}

// Stops as SIGTSTP does by default, with the shell's modes on the terminal.
// Once continued, the keyboard takes the run's modes again in the normal
// flow; the flag is set here too, as a stop that the kernel discards (an
// orphaned process group) brings no SIGCONT.
void onTerminalStop(int) {
  const int savedErrno = errno;
  putTerminalBack();
  const struct sigaction ours = setDefaultAction(SIGTSTP);
  sigset_t tstp;
  sigemptyset(&tstp);
  sigaddset(&tstp, SIGTSTP);
  ::raise(SIGTSTP);
  // The signal is pending while this handler runs; unblocked, it stops us.
  ::sigprocmask(SIG_UNBLOCK, &tstp, nullptr);
  ::sigaction(SIGTSTP, &ours, nullptr);
  signalContext.continued = 1;
  errno = savedErrno;
}

void onContinue(int) { signalContext.continued = 1; }

void onTerminalInput(int) { signalContext.input = 1; }

// Installs handler for signal unless the signal is ignored (nohup, a
// background job of a non-interactive shell) or already handled by the
// process itself; previous receives what was there. False when left alone.
bool installUnlessTaken(int signal, const struct sigaction& handler, struct sigaction& previous) {
  if (::sigaction(signal, nullptr, &previous) != 0) return false;
  const bool isDefault = (previous.sa_flags & SA_SIGINFO) == 0 && previous.sa_handler == SIG_DFL;
  if (!isDefault) return false;
  return ::sigaction(signal, &handler, nullptr) == 0;
}

}  // namespace

bool stopSignalled() { return signalContext.stops != 0; }

bool continuePending() { return signalContext.continued != 0; }

bool terminalInputMayWait() { return signalContext.inputSignals == 0 || signalContext.input != 0; }

bool takeTerminalInput() {
  if (signalContext.inputSignals == 0 || signalContext.input == 0) return false;
  signalContext.input = 0;
  return true;
}

bool takeContinue() {
  if (signalContext.continued == 0) return false;
  signalContext.continued = 0;
  return true;
}

void notePagePrompt(int lastColumn) { signalContext.promptEnd = lastColumn; }

int terminalRows(int fd) {
  winsize size{};
  if (::ioctl(fd, TIOCGWINSZ, &size) != 0) return 0;
  return size.ws_row;
}

TerminalSession::TerminalSession(bool stdoutIsTerminal, bool useKeyboard) {
  signalContext.stdoutIsTerminal = stdoutIsTerminal ? 1 : 0;

  if (useKeyboard) fd_ = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
  // A job in the background may not read the terminal nor change its modes
  // (it would be stopped by SIGTTIN/SIGTTOU): it runs without a keyboard.
  if (fd_ >= 0 && ::tcgetpgrp(fd_) != ::getpgrp()) {
    ::close(fd_);
    fd_ = -1;
  }
  termios saved{};
  if (fd_ >= 0 && ::tcgetattr(fd_, &saved) != 0) {
    ::close(fd_);
    fd_ = -1;
  }
  if (fd_ >= 0) {
    signalContext.saved = saved;
    signalContext.ttyFd = fd_;
    signalContext.modesSaved = 1;
  }

  // No SA_RESTART: a wait for a key must end when the signal comes.
  struct sigaction stop {};
  stop.sa_handler = onStopSignal;
  sigemptyset(&stop.sa_mask);
  for (std::size_t i = 0; i < kStopSignals.size(); ++i) {
    ::sigaction(kStopSignals[i], nullptr, &previousStop_[i]);
    // A signal ignored by whoever started us (nohup, a background job of a
    // non-interactive shell) stays ignored.
    if (previousStop_[i].sa_handler == SIG_IGN) continue;
    ::sigaction(kStopSignals[i], &stop, nullptr);
  }

  struct sigaction jobStop {};
  jobStop.sa_handler = onTerminalStop;
  sigemptyset(&jobStop.sa_mask);
  installUnlessTaken(SIGTSTP, jobStop, previousJob_[0]);
  struct sigaction jobContinue {};
  jobContinue.sa_handler = onContinue;
  sigemptyset(&jobContinue.sa_mask);
  installUnlessTaken(SIGCONT, jobContinue, previousJob_[1]);

  if (fd_ >= 0) armInputSignal();

  stack_t current{};
  if (::sigaltstack(nullptr, &current) == 0 && (current.ss_flags & SS_DISABLE) != 0) {
    stack_t own{};
    own.ss_sp = alternateStack;
    own.ss_size = sizeof alternateStack;
    ownAltStack_ = ::sigaltstack(&own, nullptr) == 0;
  }
  // Nothing else may run in between: the process is on its way out.
  struct sigaction fatal {};
  fatal.sa_handler = onFatalSignal;
  fatal.sa_flags = SA_ONSTACK;
  sigfillset(&fatal.sa_mask);
  struct sigaction pipeWrite = fatal;
  pipeWrite.sa_sigaction = onPipeSignal;
  pipeWrite.sa_flags = SA_ONSTACK | SA_SIGINFO;
  for (int signal = 1; signal < NSIG; ++signal) {
    if (handledApart(signal)) continue;
    if (signal == SIGIO && inputSignals_) continue;
    struct sigaction previous {};
    if (installUnlessTaken(signal, signal == SIGPIPE ? pipeWrite : fatal, previous)) {
      previousFatal_.emplace_back(signal, previous);
    }
  }

  if (fd_ < 0) return;
  // Key by key, no echo; Ctrl+C, Ctrl+Z, Ctrl+S and the rest arrive as keys,
  // and Enter as 13. VMIN 1 with a non-blocking descriptor tells "nothing
  // waiting" (EAGAIN) apart from a hung-up terminal (end of file).
  keys_ = saved;
  keys_.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ISIG | IEXTEN);
  keys_.c_iflag &= ~static_cast<tcflag_t>(ICRNL | INLCR | IGNCR | IXON);
  // The console ends its lines with CR LF itself, so the terminal need not
  // process output; that processing costs a kernel write per line.
  keys_.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  keys_.c_cc[VMIN] = 1;
  keys_.c_cc[VTIME] = 0;
  if (::tcsetattr(fd_, TCSANOW, &keys_) == 0) modesSet_ = true;
}

TerminalSession::~TerminalSession() {
  restore();
  if (inputSignals_) ::sigaction(SIGIO, &previousInput_, nullptr);
  for (std::size_t i = 0; i < kStopSignals.size(); ++i) {
    ::sigaction(kStopSignals[i], &previousStop_[i], nullptr);
  }
  ::sigaction(SIGTSTP, &previousJob_[0], nullptr);
  ::sigaction(SIGCONT, &previousJob_[1], nullptr);
  for (const auto& [signal, previous] : previousFatal_) ::sigaction(signal, &previous, nullptr);
  if (ownAltStack_) {
    stack_t off{};
    off.ss_flags = SS_DISABLE;
    ::sigaltstack(&off, nullptr);
  }
  if (fd_ >= 0) ::close(fd_);
  signalContext.modesSaved = 0;
  signalContext.ttyFd = -1;
  signalContext.promptEnd = 0;
}

void TerminalSession::armInputSignal() {
  // Without a handler SIGIO would end the process.
  struct sigaction input {};
  input.sa_handler = onTerminalInput;
  input.sa_flags = SA_RESTART;
  sigemptyset(&input.sa_mask);
  if (!installUnlessTaken(SIGIO, input, previousInput_)) return;
  const int flags = ::fcntl(fd_, F_GETFL);
  if (flags < 0 || ::fcntl(fd_, F_SETOWN, ::getpid()) != 0 ||
      ::fcntl(fd_, F_SETFL, flags | O_ASYNC) != 0) {
    ::sigaction(SIGIO, &previousInput_, nullptr);
    return;
  }
  inputSignals_ = true;
  signalContext.input = 1;
  signalContext.inputSignals = 1;
}

void TerminalSession::disarmInputSignal() {
  if (!inputSignals_ || signalContext.inputSignals == 0) return;
  // From now on a look at the keys reads the terminal, as without the signal.
  signalContext.inputSignals = 0;
  const int flags = ::fcntl(fd_, F_GETFL);
  if (flags >= 0) ::fcntl(fd_, F_SETFL, flags & ~O_ASYNC);
}

void TerminalSession::restore() {
  disarmInputSignal();
  if (!modesSet_) return;
  modesSet_ = false;
  ::tcsetattr(fd_, TCSANOW, &signalContext.saved);
}

void TerminalSession::takeModesAgain() {
  if (!modesSet_) return;
  ::tcsetattr(fd_, TCSANOW, &keys_);
}

}  // namespace vex::posix
