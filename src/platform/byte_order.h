#pragma once

#include <bit>
#include <cstdint>

namespace vex {

/// The bytes of a word in reverse order. Written with shifts and masks, the
/// form GCC, Clang and MSVC each compile to one byte-swap instruction.
constexpr std::uint32_t byteSwap(std::uint32_t x) {
  return (x >> 24) | ((x >> 8) & 0x0000FF00u) | ((x << 8) & 0x00FF0000u) | (x << 24);
}
constexpr std::uint64_t byteSwap(std::uint64_t x) {
  return (static_cast<std::uint64_t>(byteSwap(static_cast<std::uint32_t>(x))) << 32) |
         byteSwap(static_cast<std::uint32_t>(x >> 32));
}

/// A word copied from memory as the number its bytes make with the first
/// byte the most significant: such numbers order as the bytes do.
template <typename Word>
constexpr Word fromBigEndian(Word x) {
  if constexpr (std::endian::native == std::endian::little) {
    return byteSwap(x);
  } else {
    return x;
  }
}

}  // namespace vex
