/*
 * Turns console input records into a queue of key codes: pollKey takes from its front, waitTicks
 * only fills it. Both go through readAvailable, pollKey only with the queue empty and a read due,
 * waitTicks on each pass of its loop. A failed console call sets gone_ for good; keys already
 * queued are still handed out before pollKey reports Ctrl+C.
 */
#include "platform/win32/console_keyboard.h"

#include <algorithm>
#include <array>

#include "platform/dos_clock.h"
#include "platform/dos_services.h"
#include "platform/win32/key_records.h"

namespace vex::win32 {

void ConsoleKeyboard::readAvailable() {
  while (!gone_) {
    DWORD waiting = 0;
    if (!GetNumberOfConsoleInputEvents(input_, &waiting)) {
      gone_ = true;
      return;
    }
    if (waiting == 0) return;
    std::array<INPUT_RECORD, 64> records{};
    DWORD count = 0;
    const DWORD asked = std::min<DWORD>(waiting, records.size());
    // As many as are waiting: the read does not block.
    if (!ReadConsoleInputW(input_, records.data(), asked, &count)) {
      gone_ = true;
      return;
    }
    for (DWORD i = 0; i < count; ++i) {
      if (records[i].EventType != KEY_EVENT) continue;
      const KEY_EVENT_RECORD& key = records[i].Event.KeyEvent;
      const int code = keyCodeOf(key);
      if (code == 0) continue;
      // A repeat count of 3 queues the code three times; a count of 0 still gives one key.
      keys_.insert(keys_.end(), std::max<WORD>(key.wRepeatCount, 1), code);
    }
  }
}

bool ConsoleKeyboard::readDue() {
  const auto now = std::chrono::steady_clock::now();
  if (now < nextRead_) return false;
  nextRead_ = now + kReadInterval;
  return true;
}

int ConsoleKeyboard::pollKey() {
  if (keys_.empty() && readDue()) readAvailable();
  if (keys_.empty()) return gone_ ? kKeyCtrlC : 0;
  const int code = keys_.front();
  keys_.pop_front();
  return code;
}

void ConsoleKeyboard::waitTicks(std::int64_t ticks) {
  using Clock = std::chrono::steady_clock;
  if (beforeWait_) beforeWait_();
  const bool limited = ticks > 0;
  const Clock::time_point deadline = Clock::now() + tickDuration(limited ? ticks : 0);
  for (;;) {
    // Records that are no key are read away: left in the buffer, they would
    // keep the handle signalled and the wait short.
    readAvailable();
    if (!keys_.empty() || gone_) return;
    DWORD timeoutMs = INFINITE;
    if (limited) {
      // Rounded up: 0.4 ms left waits 1 ms, where rounding down would give 0 and return before the
      // deadline.
      const auto left =
          std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left <= 0) return;
      // Capped below INFINITE, so a very long limit cannot turn into a wait without end.
      timeoutMs = static_cast<DWORD>(std::min<std::int64_t>(left, INFINITE - 1));
    }
    const DWORD result = WaitForSingleObject(input_, timeoutMs);
    if (result == WAIT_TIMEOUT) return;
    // The next pass then reads nothing and returns.
    if (result != WAIT_OBJECT_0) gone_ = true;
  }
}

}  // namespace vex::win32
