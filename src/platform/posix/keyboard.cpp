#include <poll.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstddef>

#include "platform/dos_clock.h"
#include "platform/dos_services.h"
#include "platform/posix/outside_exchanges.h"
#include "platform/posix/terminal_keyboard.h"
#include "platform/terminal/key_decoder.h"

namespace vex::posix {

namespace {

enum class Readiness { kReadable, kTimedOut, kInterrupted, kGone };

// The signals a wait must notice are blocked from the look at their flags
// until ppoll unblocks them, so that one arriving in between still ends the
// wait (a continue would otherwise wait for a key before the prompt is back).
Readiness pollTerminal(int fd, int timeoutMs) {
  sigset_t watched;
  sigemptyset(&watched);
  for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGTSTP, SIGCONT}) sigaddset(&watched, signal);
  sigset_t previous;
  ::pthread_sigmask(SIG_BLOCK, &watched, &previous);
  int result = -1;
  int error = EINTR;
  pollfd entry{fd, POLLIN, 0};
  if (!stopSignalled() && !continuePending()) {
    const timespec limit{timeoutMs / 1000, static_cast<long>(timeoutMs % 1000) * 1000000};
    result = ::ppoll(&entry, 1, timeoutMs < 0 ? nullptr : &limit, &previous);
    error = errno;
  }
  ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  if (result < 0) return error == EINTR ? Readiness::kInterrupted : Readiness::kGone;
  if (result == 0) return Readiness::kTimedOut;
  if ((entry.revents & POLLIN) != 0) return Readiness::kReadable;
  return Readiness::kGone;
}

}  // namespace

bool TerminalKeyboard::readAvailable() {
  unsigned char bytes[256];
  for (;;) {
    ssize_t count = ::read(fd_, bytes, sizeof bytes);
    if (count > 0) {
      for (ssize_t i = 0; i < count; ++i) decoder_.push(bytes[i]);
      if (static_cast<std::size_t>(count) < sizeof bytes) return true;
      continue;
    }
    if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return true;
    // End of file (a hung-up terminal) or a failure: no key will come again.
    gone_ = true;
    return false;
  }
}

bool TerminalKeyboard::readDue() {
  const auto now = std::chrono::steady_clock::now();
  if (now < nextRead_) return false;
  nextRead_ = now + kReadInterval;
  return true;
}

bool TerminalKeyboard::waitReadable(int timeoutMs) {
  Readiness readiness = pollTerminal(fd_, timeoutMs);
  if (readiness == Readiness::kGone) gone_ = true;
  return readiness == Readiness::kReadable;
}

void TerminalKeyboard::settlePending() {
  while (decoder_.pending() && !decoder_.hasKey() && !gone_ && !stopSignalled()) {
    if (!waitReadable(KeyDecoder::kWaitMilliseconds) || !readAvailable()) decoder_.expire();
  }
  if (decoder_.pending() && !decoder_.hasKey()) decoder_.expire();
}

bool TerminalKeyboard::resumeAfterStop() {
  if (!takeContinue()) return false;
  // The terminal was the shell's meanwhile.
  noteOutsideWait();
  if (afterContinue_) afterContinue_();
  return true;
}

int TerminalKeyboard::pollKey() {
  if (stopSignalled()) return kKeyCtrlC;
  resumeAfterStop();
  if (!gone_ && (decoder_.pending() || readDue())) readAvailable();
  if (!decoder_.hasKey() && decoder_.pending()) settlePending();
  if (decoder_.hasKey()) return decoder_.next();
  // A terminal that has hung up stops the run as its hangup signal would.
  return gone_ ? kKeyCtrlC : 0;
}

bool TerminalKeyboard::stopKeyWaiting() {
  if (stopSignalled()) return true;
  // Input that comes after this look says so again.
  const bool said = takeTerminalInput();
  if (!gone_ && (said || readDue())) readAvailable();
  // The bytes after an Esc tell the Esc key from an arrow.
  while (decoder_.pending() && !gone_ && !stopSignalled()) {
    if (!waitReadable(KeyDecoder::kWaitMilliseconds) || !readAvailable()) decoder_.expire();
  }
  return gone_ || stopSignalled() || decoder_.holds(kKeyCtrlC) || decoder_.holds(kKeyEsc);
}

void TerminalKeyboard::waitTicks(std::int64_t ticks) {
  using Clock = std::chrono::steady_clock;
  if (beforeWait_) beforeWait_();
  const bool limited = ticks > 0;
  const Clock::time_point deadline = Clock::now() + tickDuration(limited ? ticks : 0);
  for (;;) {
    if (stopSignalled() || gone_ || decoder_.hasKey()) return;
    // What was drawn again must reach the screen before the wait goes on.
    if (resumeAfterStop() && beforeWait_) beforeWait_();
    int timeoutMs = -1;
    if (limited) {
      auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left <= 0) return;
      timeoutMs = static_cast<int>(std::min<std::int64_t>(left, 1 << 30));
    }
    // While an Esc may still be the start of a sequence, wait only as long as
    // the bytes of a sequence take to follow it.
    bool escapeWait = false;
    if (decoder_.pending() && (timeoutMs < 0 || timeoutMs >= KeyDecoder::kWaitMilliseconds)) {
      timeoutMs = KeyDecoder::kWaitMilliseconds;
      escapeWait = true;
    }
    switch (pollTerminal(fd_, timeoutMs)) {
      case Readiness::kReadable:
        readAvailable();
        break;
      case Readiness::kTimedOut:
        // Nothing followed the Esc in time: it was the Esc key, which ends the wait.
        if (escapeWait) decoder_.expire();
        break;
      case Readiness::kInterrupted:
        break;
      case Readiness::kGone:
        gone_ = true;
        break;
    }
  }
}

}  // namespace vex::posix
