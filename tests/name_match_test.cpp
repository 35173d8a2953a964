#include "platform/name_match.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "platform/find_record.h"
#include "support/test_names.h"

namespace vex {
namespace {

struct MatchCase {
  const char* pattern;
  const char* name;
  bool matches;
};

class PatternMatch : public ::testing::TestWithParam<MatchCase> {};

TEST_P(PatternMatch, FollowsTheRulesOfFindFirst) {
  const MatchCase& c = GetParam();
  EXPECT_EQ(matchesPattern(c.pattern, c.name), c.matches)
      << "pattern " << c.pattern << " name " << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Names, PatternMatch,
    ::testing::Values(
        // "*.*" covers a name without an extension too.
        MatchCase{"*.*", "README", true}, MatchCase{"*.*", "A.TXT", true},
        // A pattern without a dot matches only names without an extension.
        MatchCase{"*", "A.TXT", false}, MatchCase{"*", "README", true},
        MatchCase{"README", "README", true}, MatchCase{"README", "README.TXT", false},
        // "?" also matches the blanks a short name is padded with.
        MatchCase{"?????.???", "AB", true}, MatchCase{"?????.???", "ABCDEF", false},
        MatchCase{"A?.TXT", "AB.TXT", true}, MatchCase{"A?.TXT", "A.TXT", true},
        MatchCase{"A?.TXT", "ABC.TXT", false}, MatchCase{"A?.TXT", "B.TXT", false},
        // "*" turns the rest of its own part into "?" and no more.
        MatchCase{"*.EXE", "EDIT.EXE", true}, MatchCase{"*.EXE", "EDIT.COM", false},
        MatchCase{"ED*.COM", "EDLIN.COM", true}, MatchCase{"ED*.COM", "EXE2BIN.COM", false},
        MatchCase{"E*X.COM", "EDIT.COM", true},  // the X after "*" is never reached
        MatchCase{"*.C*", "MAIN.CPP", true}, MatchCase{"*.C*", "MAIN.H", false},
        MatchCase{"*.", "README", true}, MatchCase{"*.", "A.TXT", false},
        // Case does not matter on either side.
        MatchCase{"*.exe", "EDIT.EXE", true}, MatchCase{"readme", "ReadMe", true},
        MatchCase{"a?.txt", "ab.TXT", true},
        // "." and ".." are whole names.
        MatchCase{"*.*", ".", true}, MatchCase{"*.*", "..", true}, MatchCase{"*.EXE", ".", false},
        MatchCase{"*.EXE", "..", false}, MatchCase{"?", ".", true}, MatchCase{"??", "..", true},
        MatchCase{"?", "..", false},
        // Past 8 and 3 characters a part is cut, as DOS does.
        MatchCase{"LONGNAMES.TEXT", "LONGNAME.TEX", true}),
    [](const ::testing::TestParamInfo<MatchCase>& info) {
      return test::nameFor(info.param.pattern) + "_" + test::nameFor(info.param.name);
    });

TEST(Pattern11, PadsExpandsAndUpperCases) {
  EXPECT_EQ(toPattern11("*.*"), "???????????");
  EXPECT_EQ(toPattern11("a?.txt"), "A?      TXT");
  EXPECT_EQ(toPattern11("ED*.C*"), "ED??????C??");
  EXPECT_EQ(toPattern11("README"), "README     ");
  EXPECT_EQ(toPattern11(".."), "..         ");
  EXPECT_EQ(toPattern11("A.B.C"), "A       B  ");  // split at the first dot
  EXPECT_EQ(toPattern11(""), std::string(11, ' '));
}

struct AttributeCase {
  int mask;
  int attribute;
  bool allowed;
};

class AttributeFilter : public ::testing::TestWithParam<AttributeCase> {};

TEST_P(AttributeFilter, AllowsOnlyWhatTheMaskAsksFor) {
  const AttributeCase& c = GetParam();
  EXPECT_EQ(attributeAllowed(c.mask, c.attribute), c.allowed)
      << std::hex << "mask " << c.mask << " attribute " << c.attribute;
}

INSTANTIATE_TEST_SUITE_P(
    Masks, AttributeFilter,
    ::testing::Values(
        // Normal files, read-only and archive ones always match.
        AttributeCase{0x00, 0x00, true}, AttributeCase{0x00, kArchive, true},
        AttributeCase{0x00, kReadOnly | kArchive, true},
        // Hidden, system and directory entries need their bit.
        AttributeCase{0x00, kDirectory, false}, AttributeCase{kDirectory, kDirectory, true},
        AttributeCase{kDirectory, kHidden, false}, AttributeCase{kHidden, kHidden, true},
        AttributeCase{kHidden, kHidden | kSystem, false},
        AttributeCase{kHidden | kSystem, kHidden | kSystem | kReadOnly, true},
        AttributeCase{kSystem, kSystem, true}, AttributeCase{0x16, kDirectory | kHidden, true},
        AttributeCase{kDirectory, kDirectory | kHidden, false},
        // Exactly 8 finds the volume label and nothing else.
        AttributeCase{kVolumeLabel, kVolumeLabel, true},
        AttributeCase{kVolumeLabel, kVolumeLabel | kArchive, true},
        AttributeCase{kVolumeLabel, kArchive, false}, AttributeCase{kVolumeLabel, 0x00, false},
        AttributeCase{kVolumeLabel, kDirectory, false},
        // Otherwise the label needs bit 8 in the mask.
        AttributeCase{kDirectory, kVolumeLabel, false}, AttributeCase{0x3F, kVolumeLabel, true},
        AttributeCase{0x3F, kDirectory | kHidden, true}),
    [](const ::testing::TestParamInfo<AttributeCase>& info) {
      char name[32];
      std::snprintf(name, sizeof name, "Mask%02X_Attribute%02X", info.param.mask,
                    info.param.attribute);
      return std::string(name);
    });

}  // namespace
}  // namespace vex
