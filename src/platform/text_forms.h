#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vex {

/// A blank and the digits for a value >= 0, "-" and the digits otherwise.
std::string numberText(std::int64_t value);
/// Upper-case hexadecimal digits without leading zeros.
std::string hexText(std::int64_t value);
/// 17 characters, right-aligned; flags bit 0: ")" / "(" for negatives,
/// bit 1: "," every three digits.
std::string commaText(std::int64_t value, int flags);
/// The number at the start of the text (BASIC VAL rules); 0 when there is none.
double numberValue(std::string_view text);
/// numberValue taken as the nearest whole number; outside -32768..32767 throws
/// DosError 6.
int wholeNumberValue(std::string_view text);
/// The text centred in 79 columns; longer than 78 characters, it comes back unchanged.
std::string centerText(std::string_view text);

}  // namespace vex
