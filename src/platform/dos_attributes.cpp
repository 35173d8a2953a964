#include "platform/dos_attributes.h"

namespace vex {

namespace {

int hexDigitValue(char ch) {
  if (ch >= '0' && ch <= '9') return ch - '0';
  if (ch >= 'a' && ch <= 'f') return ch - 'a' + 10;
  if (ch >= 'A' && ch <= 'F') return ch - 'A' + 10;
  return -1;
}

}  // namespace

std::optional<std::uint8_t> parseDosAttributes(std::string_view value) {
  // Samba and Wine both write the prefix in lower case and only read it so.
  if (!value.starts_with("0x")) return std::nullopt;
  std::string_view text = value.substr(2);
  text = text.substr(0, text.find('\0'));
  if (text.empty()) return std::nullopt;
  unsigned byte = 0;
  for (const char ch : text) {
    const int digit = hexDigitValue(ch);
    // Text that is not hex up to the NUL is not a value that was written.
    if (digit < 0) return std::nullopt;
    // Only the low byte counts, so digits above it may go: a value of any
    // length neither overflows nor costs more than its reading.
    byte = ((byte << 4) | static_cast<unsigned>(digit)) & 0xFFu;
  }
  return static_cast<std::uint8_t>(byte);
}

}  // namespace vex
