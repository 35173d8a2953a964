#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <utility>

#include "platform/posix/keyboard.h"
#include "platform/terminal/key_decoder.h"

namespace vex::posix {

/// The keyboard of the controlling terminal, read without blocking through
/// poll(2). The terminal itself (its modes and the descriptor) belongs to the
/// TerminalSession; this class only reads it.
class TerminalKeyboard final : public Keyboard {
 public:
  /// ttyFd: the open controlling terminal, left open at the end. beforeWait
  /// runs before every wait that may block, so that what the user is to
  /// answer (the page prompt) is on the screen: the host hands its buffered
  /// output on there. afterContinue runs at the first poll or wait after the
  /// process was stopped and continued (takeContinue()): the host takes the
  /// terminal's modes again and draws the page prompt again.
  explicit TerminalKeyboard(int ttyFd, std::function<void()> beforeWait = {},
                            std::function<void()> afterContinue = {})
      : fd_(ttyFd), beforeWait_(std::move(beforeWait)), afterContinue_(std::move(afterContinue)) {}

  /// 3 (Ctrl+C) once a stop signal has arrived; otherwise the next key or 0.
  /// Waits only the few milliseconds that tell a lone Esc from a sequence.
  int pollKey() override;
  /// Reads what arrives into the decoder without taking it, until a whole
  /// key is there, the ticks have passed (0: no limit) or a stop signal came.
  void waitTicks(std::int64_t ticks) override;
  /// Reads what the terminal sent into the decoder, waits for the rest of
  /// an Esc sequence, and tells whether Ctrl+C or Esc is among the keys; also
  /// true once a stop signal came or the terminal has gone.
  bool stopKeyWaiting() override;

 private:
  /// Reads every byte that is already waiting; false at end of file or error.
  bool readAvailable();
  /// Waits up to timeoutMs (-1: no limit) for a byte; true when one is there.
  /// False on timeout, on a signal and when the terminal has gone.
  bool waitReadable(int timeoutMs);
  /// Completes a pending Esc or sequence: waits briefly for more bytes, and
  /// expires the decoder when none come.
  void settlePending();
  /// Runs afterContinue when the process was continued; true when it was.
  bool resumeAfterStop();
  /// True when the terminal was last read at least kReadInterval ago. The
  /// listing polls before every entry; reading the terminal each time would
  /// cost a system call per entry, for keys that come at a human pace.
  bool readDue();

  static constexpr std::chrono::microseconds kReadInterval{1000};

  int fd_;
  std::function<void()> beforeWait_;
  std::function<void()> afterContinue_;
  bool gone_ = false;  // end of file or an error: nothing more will come
  KeyDecoder decoder_;
  std::chrono::steady_clock::time_point nextRead_{};  // the first poll reads
};

}  // namespace vex::posix
