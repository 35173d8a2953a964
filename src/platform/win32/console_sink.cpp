#include "platform/win32/console_sink.h"

#include <algorithm>

#include "platform/dos_error.h"
#include "platform/win32/win32_output.h"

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
      // The error numbers of the entry's report, as for standard output.
      throw OutputClosed{Output::errnoOfWriteError(GetLastError())};
    }
    text.remove_prefix(std::min<std::size_t>(written, text.size()));
  }
}

void ConsoleSink::write(std::string_view bytes) {
  pending_.append(bytes);
  if (pending_.size() >= kFlushAt) flush();
}

void ConsoleSink::flush() {
  if (pending_.empty()) return;
  // Taken first: after a failed write the text is not offered again.
  std::string bytes;
  bytes.swap(pending_);
  const int size = static_cast<int>(bytes.size());
  std::wstring text(bytes.size(), L'\0');
  const int count = MultiByteToWideChar(CP_UTF8, 0, bytes.data(), size, text.data(), size);
  text.resize(count > 0 ? static_cast<std::size_t>(count) : 0);
  writeConsole(console_, text);
}

}  // namespace vex::win32
