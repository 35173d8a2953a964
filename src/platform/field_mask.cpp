#include "platform/field_mask.h"

#include <algorithm>
#include <cstdint>

#include "platform/small_copy.h"

namespace vex {

FieldMask::FieldMask(std::string_view mask) {
  std::size_t start = mask.find('#');
  if (start == std::string_view::npos) {
    prefix_ = std::string(mask);
    return;
  }
  std::size_t end = start;
  while (end < mask.size() && (mask[end] == '#' || mask[end] == ',')) {
    if (mask[end] == ',') separators_ = true;
    ++end;
  }
  prefix_ = std::string(mask.substr(0, start));
  width_ = static_cast<int>(end - start);
  suffix_ = std::string(mask.substr(end));
}

std::string FieldMask::format(std::int64_t value) const {
  std::string text(maxLength(), ' ');
  text.resize(formatTo(text.data(), value));
  return text;
}

std::size_t FieldMask::formatTo(char* out, std::int64_t value) const {
  std::uint64_t rest =
      value < 0 ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
  // The field right to left at the end of the buffer: up to 20 digits, 6
  // separators and the sign.
  char digits[32];
  char* const end = digits + sizeof digits;
  char* start = end;
  int count = 0;
  do {
    if (separators_ && count > 0 && count % 3 == 0) *--start = ',';
    *--start = static_cast<char>('0' + rest % 10);
    rest /= 10;
    ++count;
  } while (rest != 0);
  if (value < 0) *--start = '-';
  const auto size = static_cast<int>(end - start);

  // The blanks may write 16 bytes: out has room for the prefix and 27 more.
  static_assert(kLongestField >= 16);
  char* at = copySmall(out, prefix_);
  if (size <= width_) {
    at = fillBlanks(at, static_cast<std::size_t>(width_ - size));
  } else {
    *at++ = '%';
  }
  at = copySmall(at, std::string_view(start, static_cast<std::size_t>(size)));
  at = copySmall(at, suffix_);
  return static_cast<std::size_t>(at - out);
}

}  // namespace vex
