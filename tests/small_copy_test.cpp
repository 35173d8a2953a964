#include "platform/small_copy.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace vex {
namespace {

// Every length, each side of the fixed-size moves: the text and nothing
// past it.
TEST(SmallCopy, CopiesExactlyTheTextAtEveryLength) {
  std::string source;
  for (int i = 0; i < 40; ++i) source.push_back(static_cast<char>('A' + i % 26));
  for (std::size_t n = 0; n <= source.size(); ++n) {
    SCOPED_TRACE(n);
    std::string target(64, '#');
    char* end = copySmall(target.data(), std::string_view(source).substr(0, n));
    EXPECT_EQ(end, target.data() + n);
    EXPECT_EQ(target, source.substr(0, n) + std::string(64 - n, '#'));
  }
}

// A run of blanks at every length; below 16 the bytes up to 16 are the
// caller's room, which it writes over afterwards.
TEST(SmallCopy, FillsBlanksAtEveryLength) {
  for (std::size_t n = 0; n <= 40; ++n) {
    SCOPED_TRACE(n);
    std::string target(64, '#');
    char* end = fillBlanks(target.data(), n);
    EXPECT_EQ(end, target.data() + n);
    EXPECT_EQ(target.substr(0, n), std::string(n, ' '));
    const std::size_t written = n < 16 ? 16 : n;
    EXPECT_EQ(target.substr(written), std::string(64 - written, '#'));
  }
}

std::uint64_t wordOf(const unsigned char (&bytes)[8]) {
  std::uint64_t word = 0;
  std::memcpy(&word, bytes, 8);
  return word;
}

// Every byte value in every place, beside neighbours at both ends of the
// printable range, where a borrow or a carry could run into the next byte.
TEST(SmallCopy, PrintableAsciiWordAtEveryByteAndPlace) {
  for (const unsigned char neighbour : {0x20, 0x7E, 0x41}) {
    for (int value = 0; value < 256; ++value) {
      for (int place = 0; place < 8; ++place) {
        unsigned char bytes[8];
        std::memset(bytes, neighbour, 8);
        bytes[place] = static_cast<unsigned char>(value);
        SCOPED_TRACE(testing::Message()
                     << "value " << value << " place " << place << " neighbour " << int{neighbour});
        EXPECT_EQ(isPrintableAsciiWord(wordOf(bytes)), value >= 0x20 && value <= 0x7E);
      }
    }
  }
}

}  // namespace
}  // namespace vex
