#pragma once

#include <cstddef>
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
/// Where a text of this length begins in centerText's line (0 when it stays
/// unchanged), for a line put together in place.
std::size_t centeredLead(std::size_t length);
/// The length of centerText's line for a text of this length.
inline std::size_t centeredWidth(std::size_t length) { return length > 79 ? length : 79; }

}  // namespace vex
