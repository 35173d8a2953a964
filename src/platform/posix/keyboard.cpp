#include <poll.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstddef>

#include "platform/dos_services.h"
#include "platform/posix/terminal_keyboard.h"
#include "platform/terminal/key_decoder.h"

namespace vex::posix {

namespace {

// Longest parameter text kept; longer sequences are still read to their end,
// then swallowed.
constexpr std::size_t kMaxParams = 16;

bool isParamByte(unsigned char byte) { return byte >= 0x30 && byte <= 0x3F; }
bool isIntermediateByte(unsigned char byte) { return byte >= 0x20 && byte <= 0x2F; }
bool isFinalByte(unsigned char byte) { return byte >= 0x40 && byte <= 0x7E; }

// Digits and ';' only: the form of every key sequence. Private markers
// ("?", ">") and intermediates belong to replies and mouse reports.
bool plainParams(const std::string& params) {
  return std::all_of(params.begin(), params.end(),
                     [](char c) { return (c >= '0' && c <= '9') || c == ';'; });
}

// The first number of the parameters; -1 when there is none.
int firstParam(const std::string& params) {
  if (params.empty() || params[0] < '0' || params[0] > '9') return -1;
  int value = 0;
  for (char c : params) {
    if (c < '0' || c > '9') break;
    value = std::min(value * 10 + (c - '0'), 10000);
  }
  return value;
}

// The keys of "ESC [ n ~" (xterm, vt220, Linux console; rxvt also ends them
// with '^', '$' or '@' for Ctrl, Shift and both). 0 for an unknown n.
int tildeKey(int n) {
  switch (n) {
    case 1:  // Linux console and vt220 (Find)
    case 7:  // rxvt
      return keys::kHome;
    case 2:
      return keys::kInsert;
    case 3:
      return keys::kDelete;
    case 4:  // Linux console and vt220 (Select)
    case 8:  // rxvt
      return keys::kEnd;
    case 5:
      return keys::kPageUp;
    case 6:
      return keys::kPageDown;
    case 11:
    case 12:
    case 13:
    case 14:
    case 15:  // F1-F5; xterm sends only F5 this way
      return keys::kF1 + (n - 11);
    case 17:
    case 18:
    case 19:
    case 20:
    case 21:  // F6-F10
      return keys::kF1 + 5 + (n - 17);
    case 23:
      return keys::kF11;
    case 24:
      return keys::kF12;
    default:
      return 0;
  }
}

// The keys that a final letter names in both CSI and SS3 forms, whatever the
// modifier parameters say. 0 for a letter that is no key of ours.
int letterKey(unsigned char final) {
  switch (final) {
    case 'A':
    case 'a':  // rxvt: Shift (CSI) or Ctrl (SS3)
      return keys::kUp;
    case 'B':
    case 'b':
      return keys::kDown;
    case 'C':
    case 'c':
      return keys::kRight;
    case 'D':
    case 'd':
      return keys::kLeft;
    case 'H':
      return keys::kHome;
    case 'F':
      return keys::kEnd;
    case 'P':
      return keys::kF1;
    case 'Q':
      return keys::kF1 + 1;
    case 'R':
      return keys::kF1 + 2;
    case 'S':
      return keys::kF1 + 3;
    default:
      return 0;
  }
}

}  // namespace

void KeyDecoder::push(unsigned char byte) {
  switch (state_) {
    case State::kGround:
      ground(byte);
      return;
    case State::kEscape:
    case State::kEscapeEscape:
      if (byte == '[' || byte == 'O') {
        // A second ESC before the sequence is Alt held down: still the key.
        state_ = byte == '[' ? State::kCsi : State::kSs3;
        params_.clear();
        return;
      }
      if (byte == 27) {
        if (state_ == State::kEscapeEscape) emit(27);
        state_ = State::kEscapeEscape;
        return;
      }
      // ESC and a key is that key with Alt held; ESC ESC and a key is Alt+Esc
      // followed by the key.
      if (state_ == State::kEscapeEscape) emit(27);
      state_ = State::kGround;
      ground(byte);
      return;
    case State::kLinuxFunction:
      state_ = State::kGround;
      if (byte >= 'A' && byte <= 'E') emit(keys::kF1 + (byte - 'A'));
      return;
    case State::kCsi:
      if (params_.empty() && byte == '[') {
        state_ = State::kLinuxFunction;
        return;
      }
      // rxvt ends Shift+key sequences with '$', otherwise an intermediate byte.
      if (byte == '$' && !params_.empty() && plainParams(params_)) {
        finishCsi(byte);
        return;
      }
      if (isParamByte(byte) || isIntermediateByte(byte)) {
        if (params_.size() < kMaxParams) {
          params_ += static_cast<char>(byte);
        } else {
          params_[0] = '?';  // too long for any key: swallow it at its end
        }
        return;
      }
      if (isFinalByte(byte)) {
        finishCsi(byte);
        return;
      }
      // A control byte cuts the sequence off; it counts on its own.
      state_ = State::kGround;
      ground(byte);
      return;
    case State::kSs3:
      if (isParamByte(byte)) {
        if (params_.size() < kMaxParams) params_ += static_cast<char>(byte);
        return;
      }
      if (isFinalByte(byte)) {
        finishSs3(byte);
        return;
      }
      state_ = State::kGround;
      ground(byte);
      return;
  }
}

void KeyDecoder::ground(unsigned char byte) {
  if (byte == 27) {
    state_ = State::kEscape;
    return;
  }
  // The NUL byte (Ctrl+@) cannot be a key code of its own: 0 means no key.
  emit(byte == 0 ? keys::kCtrlAt : byte);
}

void KeyDecoder::finishCsi(unsigned char final) {
  state_ = State::kGround;
  if (!plainParams(params_)) return;
  if (final == '~' || final == '^' || final == '$' || final == '@') {
    int key = tildeKey(firstParam(params_));
    if (key != 0) emit(key);
    return;
  }
  if (final == 'Z') {
    emit(keys::kShiftTab);
    return;
  }
  int key = letterKey(final);
  if (key != 0) emit(key);
}

void KeyDecoder::finishSs3(unsigned char final) {
  state_ = State::kGround;
  if (!plainParams(params_)) return;
  int key = letterKey(final);
  if (key != 0) emit(key);
}

int KeyDecoder::next() {
  if (keys_.empty()) return 0;
  int key = keys_.front();
  keys_.pop_front();
  return key;
}

void KeyDecoder::expire() {
  switch (state_) {
    case State::kEscape:
    case State::kEscapeEscape:
      emit(27);
      break;
    case State::kGround:
    case State::kCsi:
    case State::kLinuxFunction:
    case State::kSs3:
      break;
  }
  state_ = State::kGround;
  params_.clear();
}

// ---------------------------------------------------------------------------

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

void TerminalKeyboard::waitTicks(std::int64_t ticks) {
  using Clock = std::chrono::steady_clock;
  if (beforeWait_) beforeWait_();
  const bool limited = ticks > 0;
  const Clock::time_point deadline =
      Clock::now() + std::chrono::microseconds(static_cast<std::int64_t>(
                         static_cast<double>(limited ? ticks : 0) * 1e6 / 18.2));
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
