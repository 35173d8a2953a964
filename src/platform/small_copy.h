#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace vex {

/// Copies the text to `to` and returns the end of the copy. The pieces of a
/// listing's line are a few characters each: up to 16 of them are moved with
/// two overlapping loads and stores of fixed size instead of a call.
inline char* copySmall(char* to, std::string_view text) {
  const std::size_t n = text.size();
  const char* from = text.data();
  if (n >= 8 && n <= 16) {
    std::uint64_t head = 0;
    std::uint64_t tail = 0;
    std::memcpy(&head, from, 8);
    std::memcpy(&tail, from + n - 8, 8);
    std::memcpy(to, &head, 8);
    std::memcpy(to + n - 8, &tail, 8);
  } else if (n >= 4 && n < 8) {
    std::uint32_t head = 0;
    std::uint32_t tail = 0;
    std::memcpy(&head, from, 4);
    std::memcpy(&tail, from + n - 4, 4);
    std::memcpy(to, &head, 4);
    std::memcpy(to + n - 4, &tail, 4);
  } else if (n < 4) {
    if (n > 0) to[0] = from[0];
    if (n > 1) to[1] = from[1];
    if (n > 2) to[2] = from[2];
  } else {
    std::memcpy(to, from, n);
  }
  return to + n;
}

/// The high bit of every byte of the word below `bound` (1 to 128), and
/// perhaps of bytes above such a byte, where the borrow runs on: 0 exactly
/// when no byte is below the bound, and the lowest bit set marks the lowest
/// byte that is. Text is looked at eight characters at a time with it.
constexpr std::uint64_t bytesBelow(std::uint64_t word, unsigned bound) {
  return (word - 0x0101010101010101u * bound) & ~word & 0x8080808080808080u;
}

/// True when every byte of the word is printable ASCII (0x20-0x7E): none is
/// below 0x20, and none is 0x7F or above (adding 1 to each byte carries out
/// of one only where its high bit is set already).
constexpr bool isPrintableAsciiWord(std::uint64_t word) {
  const std::uint64_t above = ((word + 0x0101010101010101u) | word) & 0x8080808080808080u;
  return (bytesBelow(word, 0x20) | above) == 0;
}

/// Sixteen blanks, for fillBlanks.
inline constexpr char kSixteenBlanks[] = "                ";

/// Writes `count` blanks at `to` and returns their end. Where count is below
/// 16, up to 16 bytes are written: `to` must have room for max(count, 16).
inline char* fillBlanks(char* to, std::size_t count) {
  if (count <= 16) {
    std::memcpy(to, kSixteenBlanks, 16);
  } else {
    std::memset(to, ' ', count);
  }
  return to + count;
}

}  // namespace vex
