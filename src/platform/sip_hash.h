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

/// sipHash24 of a message of exactly twelve bytes, given as its first eight
/// as a little-endian word and its last four as another: a short name in its
/// fixed buffer, hashed without a loop over its bytes.
std::uint64_t sipHash24Of12(const SipKey& key, std::uint64_t first, std::uint32_t last);

}  // namespace vex
