#include "platform/field_mask.h"

#include <cstdint>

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
  std::uint64_t rest =
      value < 0 ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
  std::string field;  // right to left
  int count = 0;
  do {
    if (separators_ && count > 0 && count % 3 == 0) field.push_back(',');
    field.push_back(static_cast<char>('0' + rest % 10));
    rest /= 10;
    ++count;
  } while (rest != 0);
  if (value < 0) field.push_back('-');
  field = std::string(field.rbegin(), field.rend());

  const auto size = static_cast<int>(field.size());
  if (size <= width_) return prefix_ + std::string(width_ - size, ' ') + field + suffix_;
  return prefix_ + "%" + field + suffix_;
}

}  // namespace vex
