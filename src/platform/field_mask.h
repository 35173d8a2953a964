#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vex {

/// A numeric mask: a literal prefix, a field of "#" and "," starting with "#"
/// (its length is the width; a "," switches on thousands separators), and a
/// literal suffix.
class FieldMask {
 public:
  explicit FieldMask(std::string_view mask);
  FieldMask(const char* mask) : FieldMask(std::string_view(mask)) {}

  /// Prefix, the value right-justified in the field ("%" and the whole value
  /// when it does not fit), suffix.
  std::string format(std::int64_t value) const;

  const std::string& prefix() const { return prefix_; }
  const std::string& suffix() const { return suffix_; }
  int width() const { return width_; }
  bool separators() const { return separators_; }

 private:
  std::string prefix_;
  std::string suffix_;
  int width_ = 0;
  bool separators_ = false;
};

}  // namespace vex
