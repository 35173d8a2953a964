#pragma once

#include <array>
#include <string>
#include <string_view>

namespace vex {

/// The Unicode character the PC screen draws for each code page 437 byte:
/// 00h as a blank, 01h-1Fh and 7Fh as the PC glyphs, 80h-FFh as code page 437.
extern const std::array<char32_t, 256> kCp437ToUnicode;

/// Appends one code page 437 character. In UTF-8 mode its Unicode character in
/// UTF-8; otherwise the byte itself, except that 00h becomes a blank and the
/// control bytes 01h-1Fh and 7Fh become "?", so that no control character from
/// a text ever reaches a terminal or a file.
void appendCp437(std::string& out, unsigned char ch, bool utf8);

/// appendCp437 for every byte of a text.
std::string encodeCp437(std::string_view text, bool utf8);

/// Appends a Unicode character in UTF-8.
void appendUtf8(std::string& out, char32_t code);

}  // namespace vex
