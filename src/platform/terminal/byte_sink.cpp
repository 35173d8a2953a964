#include "platform/terminal/byte_sink.h"

#include <cstdint>
#include <cstring>
#include <string>

#include "platform/small_copy.h"

namespace vex {

namespace {

// Printable ASCII is the same byte in every encoding.
bool isPrintableAscii(unsigned char ch) { return ch >= 0x20 && ch < 0x7F; }

}  // namespace

// Tested eight characters at a time: a listing's lines are all printable
// ASCII, and this test is in front of each.
bool isPrintableAsciiText(std::string_view text) {
  constexpr std::uint64_t kOnes = 0x0101010101010101u;
  constexpr std::uint64_t kHighBits = 0x8080808080808080u;
  std::size_t at = 0;
  for (; at + 8 <= text.size(); at += 8) {
    std::uint64_t word = 0;
    std::memcpy(&word, text.data() + at, 8);
    // Some byte below 0x20; some byte 0x7F or above (a carry out of a byte
    // from 0xFF comes only where a high bit is set already).
    const std::uint64_t below = bytesBelow(word, 0x20);
    const std::uint64_t above = ((word + kOnes) | word) & kHighBits;
    if ((below | above) != 0) return false;
  }
  for (; at < text.size(); ++at) {
    if (!isPrintableAscii(static_cast<unsigned char>(text[at]))) return false;
  }
  return true;
}

void putCp437(ByteSink& sink, unsigned char ch, TextEncoding encoding) {
  if (isPrintableAscii(ch)) {
    const char byte = static_cast<char>(ch);
    sink.write(std::string_view(&byte, 1));
    return;
  }
  std::string encoded;
  appendCp437(encoded, ch, encoding);
  sink.write(encoded);
}

void writeCp437(ByteSink& sink, std::string_view text, TextEncoding encoding) {
  if (isPrintableAsciiText(text)) {
    sink.write(text);
    return;
  }
  // One character at a time, so that the bytes reach the sink in the same
  // pieces as from putCp437.
  for (char each : text) putCp437(sink, static_cast<unsigned char>(each), encoding);
}

}  // namespace vex
