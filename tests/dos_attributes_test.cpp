// The attribute byte Samba and Wine keep in user.DOSATTRIB, and how it
// replaces the guessed bits.

#include "platform/dos_attributes.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/find_record.h"

namespace vex {
namespace {

using namespace std::string_literals;

TEST(DosAttributes, TheStoredValueIsHexTextUpToANulOrTheEnd) {
  struct Case {
    std::string value;
    std::optional<std::uint8_t> byte;
  };
  const std::vector<Case> cases = {
      // Samba: the text, a NUL, then its binary blob (version, flags, times).
      {"0x22\0\x04\0\x04\0\0\0\x22\0\0\0\xff\x01"s, 0x22},
      {"0x20\0"s, 0x20},
      // Wine: the text alone.
      {"0x2", 0x02},
      {"0x0", 0x00},
      {"0x27", 0x27},
      {"0xaB", 0xAB},
      // Attributes beyond the byte (0x800 compressed, 0x2000 not indexed):
      // the low byte is the DOS attribute, however long the number.
      {"0x820", 0x20},
      {"0x2021", 0x21},
      {"0x00000000000000000000000000000000000000000023", 0x23},
      {"0xffffffffffffffffffffffffffffffffffff01", 0x01},
      // Not the stored form: no value.
      {"", std::nullopt},
      {"0", std::nullopt},
      {"0x", std::nullopt},
      {"0x\0"s
       "22"s,
       std::nullopt},
      {"0xzz", std::nullopt},
      {"0X22", std::nullopt},
      {"22", std::nullopt},
      {"x22", std::nullopt},
      {" 0x22", std::nullopt},
      {"0x-2", std::nullopt},
      {"0x22 ", std::nullopt},
      {"0x22junk", std::nullopt},
      {"\0"s
       "0x22"s,
       std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.value));
    EXPECT_EQ(parseDosAttributes(c.value), c.byte);
  }
}

TEST(DosAttributes, StoredBitsReplaceTheGuessedReadOnlyHiddenSystemAndArchive) {
  struct Case {
    int guessed;
    std::optional<std::uint8_t> stored;
    int attribute;
  };
  const std::vector<Case> cases = {
      // Nothing stored: the guess stands.
      {kArchive | kReadOnly, std::nullopt, kArchive | kReadOnly},
      // Set and cleared alike: a hidden dot file Windows made visible again.
      {kArchive | kHidden, 0x20, kArchive},
      {kArchive, 0x27, kArchive | kReadOnly | kHidden | kSystem},
      {kArchive | kReadOnly, 0x00, 0},
      // The directory and volume bits come from the file type, never from it.
      {kDirectory, 0x12, kDirectory | kHidden},
      {kDirectory, 0x02, kDirectory | kHidden},
      {kArchive, 0x10, 0},
      {kArchive, 0x08, 0},
      {kArchive, 0xFF, kArchive | kReadOnly | kHidden | kSystem},
      // Bit 40h is never taken from the stored byte, nor touched in the guessed one.
      {kDirectory | 0x40, 0x01, kDirectory | 0x40 | kReadOnly},
      {kArchive, 0x40, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << "guessed " << c.guessed << " stored " << (c.stored ? int{*c.stored} : -1));
    EXPECT_EQ(applyDosAttributes(c.guessed, c.stored), c.attribute);
  }
}

}  // namespace
}  // namespace vex
