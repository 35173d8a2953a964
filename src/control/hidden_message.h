#pragma once

#include <string>
#include <string_view>

#include "run/program.h"

namespace vex {

/// Every character code raised by the fixed amount.
std::string unscrambleText(std::string_view text);
/// Prints the hidden message.
void showHiddenMessage(Program& program);
/// The hidden keyword, unscrambled.
std::string hiddenKeyword();

}  // namespace vex
