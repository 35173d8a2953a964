#include "platform/sip_hash.h"

#include <bit>
#include <cstring>

namespace vex {

namespace {

constexpr std::uint64_t rotl(std::uint64_t value, int bits) {
  return (value << bits) | (value >> (64 - bits));
}

struct SipState {
  std::uint64_t v0, v1, v2, v3;

  void round() {
    v0 += v1;
    v1 = rotl(v1, 13);
    v1 ^= v0;
    v0 = rotl(v0, 32);
    v2 += v3;
    v3 = rotl(v3, 16);
    v3 ^= v2;
    v0 += v3;
    v3 = rotl(v3, 21);
    v3 ^= v0;
    v2 += v1;
    v1 = rotl(v1, 17);
    v1 ^= v2;
    v2 = rotl(v2, 32);
  }

  // Two compression rounds per 64-bit word.
  void absorb(std::uint64_t word) {
    v3 ^= word;
    round();
    round();
    v0 ^= word;
  }
};

// Up to eight bytes as a little-endian word; on a little-endian machine one
// load (names are hashed a few times each while a directory is read).
std::uint64_t littleEndian(std::string_view bytes) {
  if constexpr (std::endian::native == std::endian::little) {
    std::uint64_t word = 0;
    std::memcpy(&word, bytes.data(), bytes.size());
    return word;
  }
  std::uint64_t word = 0;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    word |= static_cast<std::uint64_t>(static_cast<unsigned char>(bytes[i])) << (8 * i);
  }
  return word;
}

SipState started(const SipKey& key) {
  return {key.k0 ^ 0x736f6d6570736575ull, key.k1 ^ 0x646f72616e646f6dull,
          key.k0 ^ 0x6c7967656e657261ull, key.k1 ^ 0x7465646279746573ull};
}

// Four finalisation rounds.
std::uint64_t finished(SipState& s) {
  s.v2 ^= 0xff;
  s.round();
  s.round();
  s.round();
  s.round();
  return s.v0 ^ s.v1 ^ s.v2 ^ s.v3;
}

}  // namespace

std::uint64_t sipHash24(const SipKey& key, std::string_view bytes) {
  SipState s = started(key);
  const std::size_t whole = bytes.size() / 8 * 8;
  for (std::size_t at = 0; at < whole; at += 8) {
    s.absorb(littleEndian(bytes.substr(at, 8)));
  }
  // The last word: the bytes left over, and the length's low byte on top.
  s.absorb(littleEndian(bytes.substr(whole)) | (static_cast<std::uint64_t>(bytes.size()) << 56));
  return finished(s);
}

std::uint64_t sipHash24Of12(const SipKey& key, std::uint64_t first, std::uint32_t last) {
  SipState s = started(key);
  s.absorb(first);
  s.absorb(last | (std::uint64_t{12} << 56));
  return finished(s);
}

}  // namespace vex
