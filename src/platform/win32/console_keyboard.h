#pragma once

#include <windows.h>

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <utility>

#include "platform/keyboard.h"

namespace vex::win32 {

/// The keyboard of a console input buffer, read through ReadConsoleInputW:
/// key-down records become codes (keyCodeOf), a record held down for several
/// repeats gives that many keys, and everything else in the buffer (key-up,
/// modifiers alone, mouse, focus, size and menu records) is read and dropped.
/// The buffer's modes belong to the ConsoleSession; this class only reads.
class ConsoleKeyboard final : public Keyboard {
 public:
  /// beforeWait runs before every wait that may block, so that what the user
  /// is to answer (the page prompt) is on the screen.
  explicit ConsoleKeyboard(HANDLE input, std::function<void()> beforeWait = {})
      : input_(input), beforeWait_(std::move(beforeWait)) {}

  /// The next key, or 0 when none is waiting; never waits. 3 (Ctrl+C) once
  /// the input buffer can no longer be read, which stops the run as a
  /// terminal that hangs up does.
  int pollKey() override;
  /// Waits on the input buffer until a key is waiting (not taken), the ticks
  /// of the 18.2 Hz timer have passed (0: no limit) or the buffer fails.
  void waitTicks(std::int64_t ticks) override;

 private:
  /// Reads every record waiting in the buffer, keeping the keys' codes.
  void readAvailable();
  /// True when the buffer was last read at least kReadInterval ago. The
  /// listing polls before every entry; asking the console each time costs a
  /// call into it per entry (a slow one under Wine), for keys that come at a
  /// human pace.
  bool readDue();

  static constexpr std::chrono::microseconds kReadInterval{1000};

  HANDLE input_;
  std::function<void()> beforeWait_;
  bool gone_ = false;  // the buffer failed: nothing more will come
  std::deque<int> keys_;
  std::chrono::steady_clock::time_point nextRead_{};  // the first poll reads
};

}  // namespace vex::win32
