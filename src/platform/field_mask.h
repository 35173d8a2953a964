#pragma once

#include <cstddef>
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
  /// The longest text format gives: the field's width or a 64-bit value with
  /// separators, sign and "%", whichever is longer, with prefix and suffix.
  std::size_t maxLength() const {
    const auto width = static_cast<std::size_t>(width_);
    return prefix_.size() + (width > kLongestField ? width : kLongestField) + suffix_.size();
  }
  /// format's text written to out, which has room for maxLength(); its length.
  std::size_t formatTo(char* out, std::int64_t value) const;

  const std::string& prefix() const { return prefix_; }
  const std::string& suffix() const { return suffix_; }
  int width() const { return width_; }
  bool separators() const { return separators_; }

 private:
  // 19 digits, 6 separators, the sign and the "%".
  static constexpr std::size_t kLongestField = 27;

  std::string prefix_;
  std::string suffix_;
  int width_ = 0;
  bool separators_ = false;
};

}  // namespace vex
