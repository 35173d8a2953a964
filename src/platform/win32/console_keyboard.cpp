#include "platform/win32/console_keyboard.h"

#include <algorithm>
#include <chrono>

#include "platform/dos_services.h"
#include "platform/win32/key_records.h"

namespace vex::win32 {

namespace {

// The code of a record, 0 for one that is no key.
int codeOf(const INPUT_RECORD& record) {
  if (record.EventType != KEY_EVENT) return 0;
  return keyCodeOf(record.Event.KeyEvent);
}

}  // namespace

bool ConsoleKeyboard::keyWaiting() {
  if (repeats_ > 0) return true;
  while (!gone_) {
    INPUT_RECORD record{};
    DWORD count = 0;
    if (!PeekConsoleInputW(input_, &record, 1, &count)) {
      gone_ = true;
      break;
    }
    if (count == 0) return false;
    if (codeOf(record) != 0) return true;
    // Left in the buffer, it would keep the handle signalled and every wait short.
    if (!ReadConsoleInputW(input_, &record, 1, &count)) gone_ = true;
  }
  return false;
}

int ConsoleKeyboard::pollKey() {
  if (repeats_ > 0) {
    --repeats_;
    return repeatCode_;
  }
  if (!keyWaiting()) return gone_ ? kKeyCtrlC : 0;
  INPUT_RECORD record{};
  DWORD count = 0;
  if (!ReadConsoleInputW(input_, &record, 1, &count) || count == 0) {
    gone_ = true;
    return kKeyCtrlC;
  }
  const int code = codeOf(record);
  const WORD repeat = record.Event.KeyEvent.wRepeatCount;
  if (repeat > 1) {
    repeatCode_ = code;
    repeats_ = repeat - 1;
  }
  return code;
}

void ConsoleKeyboard::waitTicks(std::int64_t ticks) {
  using Clock = std::chrono::steady_clock;
  if (beforeWait_) beforeWait_();
  const bool limited = ticks > 0;
  const Clock::time_point deadline =
      Clock::now() + std::chrono::microseconds(static_cast<std::int64_t>(
                         static_cast<double>(limited ? ticks : 0) * 1e6 / 18.2));
  while (!keyWaiting() && !gone_) {
    DWORD timeoutMs = INFINITE;
    if (limited) {
      const auto left =
          std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left <= 0) return;
      timeoutMs = static_cast<DWORD>(std::min<std::int64_t>(left, INFINITE - 1));
    }
    const DWORD result = WaitForSingleObject(input_, timeoutMs);
    if (result == WAIT_TIMEOUT) return;
    if (result != WAIT_OBJECT_0) gone_ = true;
  }
}

}  // namespace vex::win32
