#include "platform/sip_hash.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace vex {
namespace {

// The published vectors of SipHash-2-4: key 00 01 .. 0F, message 00 01 ..
// of each length from 0 to 15, which covers every length of an 8.3 name and
// both sides of a whole word.
TEST(SipHash24, PublishedVectors) {
  const std::uint64_t expected[] = {
      0x726fdb47dd0e0e31, 0x74f839c593dc67fd, 0x0d6c8009d9a94f5a, 0x85676696d7fb7e2d,
      0xcf2794e0277187b7, 0x18765564cd99a68d, 0xcbc9466e58fee3ce, 0xab0200f58b01d137,
      0x93f5f5799a932462, 0x9e0082df0ba9e4b0, 0x7a5dbbc594ddb9f3, 0xf4b32f46226bada7,
      0x751e8fbc860ee5fb, 0x14ea5627c0843d90, 0xf723ca908e7af2ee, 0xa129ca6149be45e5,
  };
  const SipKey key{0x0706050403020100, 0x0f0e0d0c0b0a0908};
  std::string message;
  for (const std::uint64_t want : expected) {
    EXPECT_EQ(sipHash24(key, message), want) << message.size() << " bytes";
    message.push_back(static_cast<char>(message.size()));
  }
}

// A short name's fixed buffer of twelve bytes, hashed as two words, is the
// twelve-byte message: its published vector, and the general function on
// other keys and bytes.
TEST(SipHash24, TwelveBytesAsTwoWords) {
  const SipKey published{0x0706050403020100, 0x0f0e0d0c0b0a0908};
  EXPECT_EQ(sipHash24Of12(published, 0x0706050403020100, 0x0b0a0908), 0x751e8fbc860ee5fbu);
  const SipKey other{0x243f6a8885a308d3, 0x13198a2e03707344};
  for (const char* text : {"LONGNA~1.TXT", "A\0\0\0\0\0\0\0\0\0\0\0", "\xff\xfe\x80XYZ~12.C\x01"}) {
    const std::string bytes(text, 12);
    std::uint64_t first = 0;
    std::uint32_t last = 0;
    for (int i = 0; i < 8; ++i) {
      first |= std::uint64_t{static_cast<unsigned char>(bytes[i])} << (8 * i);
    }
    for (int i = 0; i < 4; ++i) {
      last |= std::uint32_t{static_cast<unsigned char>(bytes[8 + i])} << (8 * i);
    }
    EXPECT_EQ(sipHash24Of12(other, first, last), sipHash24(other, bytes)) << bytes;
  }
}

}  // namespace
}  // namespace vex
