#pragma once

#include <cstdint>
#include <string_view>

namespace vex {

/// The 128-bit key of SipHash, as two little-endian words.
struct SipKey {
  std::uint64_t k0 = 0;
  std::uint64_t k1 = 0;
};

/// SipHash-2-4 (Aumasson and Bernstein, 2012) of the bytes: a keyed hash
/// whose values nobody who does not know the key can steer, so a table
/// indexed by it costs the same whatever names it is given.
std::uint64_t sipHash24(const SipKey& key, std::string_view bytes);

}  // namespace vex
