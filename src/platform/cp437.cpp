/*
 * Turns code page 437 bytes into output text by way of one 256-entry table that is constant once
 * built. A charset name is first reduced to one of three encodings. encodeCp437 then hands that
 * choice with each byte to appendCp437, which either looks the byte up and passes the code point
 * to appendUtf8, or emits exactly one byte. The functions keep no state between calls.
 */
#include "platform/cp437.h"

#include <cctype>

namespace vex {

namespace {

constexpr std::array<char32_t, 256> makeTable() {
  std::array<char32_t, 256> table{};
  constexpr char32_t low[32] = {
      0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,  // 00-07
      0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,  // 08-0F
      0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,  // 10-17
      0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,  // 18-1F
  };
  constexpr char32_t high[128] = {
      0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  // 80-87
      0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,  // 88-8F
      0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  // 90-97
      0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,  // 98-9F
      0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  // A0-A7
      0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,  // A8-AF
      0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  // B0-B7
      0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,  // B8-BF
      0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  // C0-C7
      0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,  // C8-CF
      0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  // D0-D7
      0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,  // D8-DF
      0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,  // E0-E7
      0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,  // E8-EF
      0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,  // F0-F7
      0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,  // F8-FF
  };
  // Four steps fill all 256 entries: 0-31, 32-126, 127 and 128-255. The ASCII loop stops before
  // 7Fh because that byte has a glyph of its own. Byte B3h (179) takes high[51], which is 2502h.
  for (int i = 0; i < 32; ++i) table[i] = low[i];
  for (int i = 32; i < 127; ++i) table[i] = static_cast<char32_t>(i);
  table[0x7F] = 0x2302;
  for (int i = 0; i < 128; ++i) table[128 + i] = high[i];
  return table;
}

}  // namespace

const std::array<char32_t, 256> kCp437ToUnicode = makeTable();

void appendUtf8(std::string& out, char32_t code) {
  if (code < 0x80) {
    out.push_back(static_cast<char>(code));
    return;
  }
  // Two bytes carry 11 bits: E9h becomes C3 A9.
  if (code < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (code >> 6)));
    out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    return;
  }
  // Three bytes carry 16 bits: 2502h becomes E2 94 82.
  if (code < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (code >> 12)));
    out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    return;
  }
  // No table entry gets this far, the highest being 266Bh, so a code page 437 character takes at
  // most three bytes.
  out.push_back(static_cast<char>(0xF0 | (code >> 18)));
  out.push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
  out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
  out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
}

TextEncoding encodingForCharset(std::string_view charset) {
  // Spellings differ in case and in their separators: "UTF-8", "utf8", "IBM-437".
  std::string folded;
  // The cast matters: tolower is undefined for a negative char other than EOF.
  for (char c : charset) {
    if (c == '-' || c == '_') continue;
    folded.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
  }
  // The whole folded name must match, so pass the charset alone: "en_US.UTF-8" folds to
  // "enus.utf8" and ends up as ASCII, as an empty name does.
  if (folded == "utf8") return TextEncoding::utf8;
  if (folded == "ibm437" || folded == "cp437" || folded == "437") return TextEncoding::cp437;
  return TextEncoding::ascii;
}

void appendCp437(std::string& out, unsigned char ch, TextEncoding encoding) {
  if (encoding == TextEncoding::utf8) {
    appendUtf8(out, kCp437ToUnicode[ch]);
    return;
  }
  // This test and the next must stay ahead of the raw-byte case, or with cp437 a byte such as 1Bh
  // would go out as an escape.
  if (ch == 0) {
    out.push_back(' ');
    return;
  }
  if (ch < 0x20 || ch == 0x7F) {
    out.push_back('?');
    return;
  }
  if (ch < 0x80 || encoding == TextEncoding::cp437) {
    out.push_back(static_cast<char>(ch));
    return;
  }
  // Other character sets draw these bytes as other characters, and read
  // 80h-9Fh as the C1 control codes.
  out.push_back(ch == 0xB3 ? '|' : '?');
}

std::string encodeCp437(std::string_view text, TextEncoding encoding) {
  std::string out;
  // Exact for the one-byte encodings; UTF-8 output may grow past it.
  out.reserve(text.size());
  for (char c : text) appendCp437(out, static_cast<unsigned char>(c), encoding);
  return out;
}

}  // namespace vex
