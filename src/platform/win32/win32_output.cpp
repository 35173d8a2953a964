#include "platform/win32/win32_output.h"

#include <windows.h>

#include <algorithm>
#include <cerrno>

#include "platform/dos_error.h"

namespace vex::win32 {

Output::Output(void* handle, std::size_t capacity)
    : handle_(handle), capacity_(capacity == 0 ? 1 : capacity) {
  buffer_.reserve(capacity_);
}

Output::~Output() {
  try {
    flush();
  } catch (const OutputClosed&) {
    // Too late to tell anyone; whoever must know has flushed before.
  }
}

void Output::write(std::string_view bytes) {
  if (closed_) return;
  buffer_.append(bytes);
  if (buffer_.size() >= capacity_) flush();
}

void Output::flush() {
  if (closed_ || buffer_.empty()) return;
  writeAll(buffer_);
  buffer_.clear();
}

int Output::errnoOfWriteError(unsigned long error) {
  switch (error) {
    // The reading end of a pipe has been closed.
    case ERROR_BROKEN_PIPE:
    case ERROR_NO_DATA:
      return EPIPE;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return ENOSPC;
    default:
      return EIO;
  }
}

void Output::fail(int error) {
  closed_ = true;
  throw OutputClosed{error};
}

void Output::writeAll(std::string_view bytes) {
  if (readerGone_ || handle_ == nullptr || handle_ == INVALID_HANDLE_VALUE) fail(EPIPE);
  while (!bytes.empty()) {
    // A console takes at most some kilobytes in one call on older systems.
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1 << 20));
    DWORD written = 0;
    if (!WriteFile(handle_, bytes.data(), chunk, &written, nullptr)) {
      fail(errnoOfWriteError(GetLastError()));
    }
    // Nothing written and no error given: the device takes no more.
    if (written == 0) fail(EIO);
    bytes.remove_prefix(written);
  }
}

TextEncoding encodingOfCodePage(unsigned codePage) {
  switch (codePage) {
    case 437:
      return TextEncoding::cp437;
    case CP_UTF8:
      return TextEncoding::utf8;
    default:
      return TextEncoding::ascii;
  }
}

unsigned outputCodePage() {
  // 0 where there is no console to ask (a detached process, Wine without one).
  const UINT console = GetConsoleOutputCP();
  return console != 0 ? console : GetOEMCP();
}

}  // namespace vex::win32
