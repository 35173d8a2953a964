#pragma once

#include <array>
#include <string>
#include <string_view>

namespace vex {

/// The Unicode character the PC screen draws for each code page 437 byte:
/// 00h as a blank, 01h-1Fh and 7Fh as the PC glyphs, 80h-FFh as code page 437.
extern const std::array<char32_t, 256> kCp437ToUnicode;

/// How code page 437 text is written out, decided once from the locale.
enum class TextEncoding {
  utf8,   // each character as UTF-8 of the Unicode character the PC screen draws
  cp437,  // the code page 437 bytes themselves
  ascii,  // ASCII stand-ins: 179 as "|", every other code above 127 as "?"
};

/// The encoding for a character set name as nl_langinfo(CODESET) or a locale
/// name spells it: UTF-8 for "UTF-8" or "utf8", the raw bytes for "IBM437",
/// "CP437", "IBM-437" or "437", ASCII stand-ins for every other one (C, POSIX,
/// ISO-8859-x ...), whose terminals may read bytes 80h-9Fh as control codes.
TextEncoding encodingForCharset(std::string_view charset);

/// Appends one code page 437 character in the encoding. 00h becomes a blank;
/// the control bytes 01h-1Fh and 7Fh become their PC glyphs in UTF-8 and "?"
/// otherwise, so that no control character from a text ever reaches a
/// terminal or a file.
void appendCp437(std::string& out, unsigned char ch, TextEncoding encoding);

/// appendCp437 for every byte of a text.
std::string encodeCp437(std::string_view text, TextEncoding encoding);

/// Appends a Unicode character in UTF-8.
void appendUtf8(std::string& out, char32_t code);

}  // namespace vex
