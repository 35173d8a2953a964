#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vex::test {

/// A text as part of a parameterised test's name: letters and digits kept,
/// a blank made "_", every other character a word ("#" Hash, "*" Star, "?"
/// Any, ...), a run of one character counted ("Hash9"), so the name holds
/// only letters, digits and underscores; "Empty" for an empty text.
std::string nameFor(std::string_view text);

/// A number as part of a name: its digits, "Minus" before a negative one.
std::string nameFor(std::int64_t number);

}  // namespace vex::test
