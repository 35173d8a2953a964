#include "platform/posix/terminal_session.h"

#include <fcntl.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <array>

#include "platform/posix/keyboard.h"

namespace vex::posix {

namespace {

// What the stop handlers see. A signal handler can reach nothing but
// file-scope data, so this is the one object of its kind: it is filled in
// before the handlers are installed, and afterwards only the handler writes
// stops.
struct SignalContext {
  volatile sig_atomic_t stops = 0;
  volatile sig_atomic_t modesSaved = 0;  // saved holds the modes to put back
  int ttyFd = -1;
  termios saved{};
  int stdoutIsTerminal = 0;
};

SignalContext signalContext;

constexpr std::array<int, 3> kStopSignals = {SIGINT, SIGTERM, SIGHUP};

// The first stop signal only asks the run to end: the host reports it as a
// Ctrl+C key and the run puts its directories back. A second one means the
// run did not get there; then only async-signal-safe calls put the terminal
// back before the process leaves.
void onStopSignal(int) {
  if (signalContext.stops == 0) {
    signalContext.stops = 1;
    return;
  }
  if (signalContext.modesSaved != 0) {
    ::tcsetattr(signalContext.ttyFd, TCSANOW, &signalContext.saved);
  }
  if (signalContext.stdoutIsTerminal != 0) {
    static const char kReset[] = "\x1b[0m";
    ssize_t ignored = ::write(STDOUT_FILENO, kReset, sizeof kReset - 1);
    (void)ignored;
  }
  ::_exit(0);
}

}  // namespace

bool stopSignalled() { return signalContext.stops != 0; }

TerminalSession::TerminalSession(bool stdoutIsTerminal, bool useKeyboard) {
  signalContext.stdoutIsTerminal = stdoutIsTerminal ? 1 : 0;

  // A reader that has gone away is a failed write, not the end of the process.
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  ::sigaction(SIGPIPE, &ignore, &previousPipe_);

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

  if (fd_ < 0) return;
  // Key by key, no echo; Ctrl+C, Ctrl+Z, Ctrl+S and the rest arrive as keys,
  // and Enter as 13. VMIN 1 with a non-blocking descriptor tells "nothing
  // waiting" (EAGAIN) apart from a hung-up terminal (end of file).
  termios keys = saved;
  keys.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ISIG | IEXTEN);
  keys.c_iflag &= ~static_cast<tcflag_t>(ICRNL | INLCR | IGNCR | IXON);
  // The console ends its lines with CR LF itself, so the terminal need not
  // process output; that processing costs a kernel write per line.
  keys.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  keys.c_cc[VMIN] = 1;
  keys.c_cc[VTIME] = 0;
  if (::tcsetattr(fd_, TCSANOW, &keys) == 0) modesSet_ = true;
}

TerminalSession::~TerminalSession() {
  restore();
  for (std::size_t i = 0; i < kStopSignals.size(); ++i) {
    ::sigaction(kStopSignals[i], &previousStop_[i], nullptr);
  }
  ::sigaction(SIGPIPE, &previousPipe_, nullptr);
  if (fd_ >= 0) ::close(fd_);
  signalContext.modesSaved = 0;
  signalContext.ttyFd = -1;
}

void TerminalSession::restore() {
  if (!modesSet_) return;
  modesSet_ = false;
  ::tcsetattr(fd_, TCSANOW, &signalContext.saved);
}

}  // namespace vex::posix
