#include "platform/win32/console_sink.h"

#include <algorithm>

#include "platform/cp437.h"
#include "platform/dos_error.h"

namespace vex::win32 {

namespace {

// Enough for a screenful of a listing between two flushes, few enough that a
// single write stays short.
constexpr std::size_t kFlushAt = 8192;

}  // namespace

void writeConsole(HANDLE console, std::wstring_view text) {
  while (!text.empty()) {
    const DWORD count = static_cast<DWORD>(std::min<std::size_t>(text.size(), 16384));
    DWORD written = 0;
    if (!WriteConsoleW(console, text.data(), count, &written, nullptr) || written == 0) {
      throw OutputClosed{static_cast<int>(GetLastError())};
    }
    text.remove_prefix(std::min<std::size_t>(written, text.size()));
  }
}

void ConsoleSink::write(std::string_view bytes) {
  for (const char byte : bytes) {
    const auto code = static_cast<unsigned char>(byte);
    // Below 80h are ASCII and the display's own control bytes (ESC, CR, LF,
    // BEL), which the console must see as such.
    pending_.push_back(code < 0x80 ? static_cast<wchar_t>(code)
                                   : static_cast<wchar_t>(kCp437ToUnicode[code]));
  }
  if (pending_.size() >= kFlushAt) flush();
}

void ConsoleSink::flush() {
  if (pending_.empty()) return;
  // Taken first: after a failed write the text is not offered again.
  std::wstring text;
  text.swap(pending_);
  writeConsole(console_, text);
}

}  // namespace vex::win32
