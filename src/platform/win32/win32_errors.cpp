/*
 * Translates Win32 error numbers into the DOS numbers the drive code works with and into text for
 * messages.
 */
#include "platform/win32/win32_errors.h"

#include <windows.h>

#include <string>

#include "platform/win32/wide_text.h"

namespace vex::win32 {

int dosErrorOf(std::uint32_t error) {
  switch (error) {
    case ERROR_NOT_READY:
    case ERROR_NO_MEDIA_IN_DRIVE:
      return 71;
    case ERROR_ACCESS_DENIED:
      return 75;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_DIRECTORY:
    case ERROR_INVALID_DRIVE:
      return 76;
    default:
      return 57;
  }
}

std::string systemMessage(std::uint32_t error) {
  wchar_t text[512] = {};
  // No arguments are passed for inserts, so a placeholder such as %1 must stay in the text as it
  // is.
  const DWORD length =
      FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0,
                     text, sizeof text / sizeof text[0], nullptr);
  std::wstring message(text, length);
  // "Access is denied." with its line break becomes "Access is denied".
  while (!message.empty() && (message.back() == L'\n' || message.back() == L'\r' ||
                              message.back() == L' ' || message.back() == L'.')) {
    message.pop_back();
  }
  // An error the system has no text for leaves length 0, and its number stands in.
  if (message.empty()) return "error " + std::to_string(error);
  return toUtf8(message);
}

}  // namespace vex::win32
