#pragma once

#include <string>
#include <string_view>

namespace vex::win32 {

/// UTF-16 text of the Windows API as UTF-8, the text the rest of VEX holds
/// (names, the tail); a lone surrogate becomes U+FFFD.
std::string toUtf8(std::wstring_view text);

/// UTF-8 text as UTF-16 for the wide calls; bytes that are no UTF-8 become U+FFFD.
std::wstring toWide(std::string_view text);

}  // namespace vex::win32
