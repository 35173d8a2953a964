/*
 * Checks the conversions between numbers and text: masks with digit positions, signed and
 * hexadecimal numbers, comma grouping in a fixed width, reading a number from the start of a text,
 * rounding to a 16-bit whole number and centring a line. Most of it is tables of input and
 * expected output, run as parameterised tests whose names come from nameFor. The limits, such as
 * values too wide for their field or out of range, have cases of their own.
 */
#include "platform/text_forms.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "platform/dos_error.h"
#include "platform/field_mask.h"
#include "support/test_names.h"

namespace vex {
namespace {

// The tables write a blank as a middle dot, as the worked examples do.
std::string blanks(std::string text) {
  // The middle dot is two bytes in UTF-8 and is replaced by one blank, so the expected text has
  // its true width only after this step.
  const std::string dot = "\xc2\xb7";
  // The next search may start at the same place, since a blank now stands there and cannot match
  // again.
  for (std::size_t at = text.find(dot); at != std::string::npos; at = text.find(dot, at))
    text.replace(at, dot.size(), " ");
  return text;
}

struct MaskCase {
  const char* mask;
  std::int64_t value;
  const char* expected;
};

class FieldMaskTest : public testing::TestWithParam<MaskCase> {};

std::string maskCaseName(const testing::TestParamInfo<MaskCase>& info) {
  // Mask and value together make the name, as one mask serves several values: "##" with -5 gives
  // "Hash2_Minus5".
  return test::nameFor(info.param.mask) + "_" + test::nameFor(info.param.value);
}

TEST_P(FieldMaskTest, FormatsTheValue) {
  const MaskCase& c = GetParam();
  EXPECT_EQ(FieldMask(c.mask).format(c.value), blanks(c.expected))
      << "mask \"" << c.mask << "\" value " << c.value;
}

// The comma after the signs asks for grouping and adds a position of its own: "#########," is 10
// wide, so 1457664 becomes "1,457,664" with one blank before it. A value too wide is not cut but
// marked with "%": "########," has 9 positions, and "10,000,000" needs 10.
INSTANTIATE_TEST_SUITE_P(
    WorkedExamples, FieldMaskTest,
    testing::Values(
        MaskCase{"#########", 123456789, "123456789"}, MaskCase{"#########", 10000000, "·10000000"},
        MaskCase{"#########", 1234567890, "%1234567890"}, MaskCase{"#########", -5, "·······-5"},
        MaskCase{"#########,", 1457664, "·1,457,664"}, MaskCase{"#########,", 0, "·········0"},
        MaskCase{"##########", 512, "·······512"}, MaskCase{"##########,", 21309440, "·21,309,440"},
        MaskCase{"########,", 584192, "··584,192"}, MaskCase{"########,", 10000000, "%10,000,000"},
        MaskCase{"#########, disk bytes total ", 21309440, "21,309,440 disk bytes total·"},
        MaskCase{"###############, disk bytes ", 123456789, "·····123,456,789 disk bytes·"},
        MaskCase{"#########, disk bytes free ", 730112, "···730,112 disk bytes free·"},
        MaskCase{"##############, bytes free ", 104857600, "····104,857,600 bytes free·"},
        MaskCase{"##", 5, "·5"}, MaskCase{"##", 12, "12"}, MaskCase{"##", 123, "%123"},
        MaskCase{"##", 0, "·0"}, MaskCase{" ##:", 9, "··9:"}, MaskCase{" ##:", 23, "·23:"},
        MaskCase{"###", 7, "··7"}, MaskCase{"###", 255, "255"}, MaskCase{" ###", 65, "··65"},
        MaskCase{"  ##", 9, "···9"}, MaskCase{"  ##", 31, "··31"}),
    maskCaseName);

// The minus counts towards the width: -5 fits "##" exactly, while -12 needs three positions and
// gives "%-12". The smallest 64-bit value has no positive counterpart, so its digits cannot come
// from simply negating it.
INSTANTIATE_TEST_SUITE_P(
    SignsAndWideValues, FieldMaskTest,
    testing::Values(
        // The sign takes a position of the field, and a separator never stands first.
        MaskCase{"#########,", -1234567, "-1,234,567"}, MaskCase{"##", -5, "-5"},
        MaskCase{"##", -12, "%-12"}, MaskCase{"######,", 123456, "123,456"},
        MaskCase{"#######,", -123456, "-123,456"},
        // Sizes beyond 32 bits still show every digit.
        MaskCase{"##############, bytes free ", 5000000000000, "%5,000,000,000,000 bytes free·"},
        MaskCase{"#########", INT64_MIN, "%-9223372036854775808"}),
    maskCaseName);

TEST(FieldMask, SplitsPrefixFieldAndSuffix) {
  // Blanks before the first "#" are the prefix and are not part of the width.
  FieldMask time(" ##:");
  EXPECT_EQ(time.prefix(), " ");
  EXPECT_EQ(time.width(), 2);
  EXPECT_FALSE(time.separators());
  EXPECT_EQ(time.suffix(), ":");

  FieldMask total("#########, disk bytes total ");
  EXPECT_EQ(total.prefix(), "");
  // Nine signs and the comma.
  EXPECT_EQ(total.width(), 10);
  EXPECT_TRUE(total.separators());
  EXPECT_EQ(total.suffix(), " disk bytes total ");
}

TEST(NumberText, SignPositionOrBlank) {
  EXPECT_EQ(numberText(5), " 5");
  EXPECT_EQ(numberText(-12), "-12");
  EXPECT_EQ(numberText(0), " 0");
  EXPECT_EQ(numberText(5000000000), " 5000000000");
  // Negating this value would overflow, so the case guards the way the digits are made.
  EXPECT_EQ(numberText(INT64_MIN), "-9223372036854775808");
}

TEST(HexText, UpperCaseWithoutLeadingZeros) {
  EXPECT_EQ(hexText(0), "0");
  EXPECT_EQ(hexText(10), "A");
  EXPECT_EQ(hexText(255), "FF");
  EXPECT_EQ(hexText(0x1F00), "1F00");
  // A negative value shows as its 32-bit two's complement, eight digits, whereas the positive one
  // below goes beyond 32 bits and keeps all its digits.
  EXPECT_EQ(hexText(-1), "FFFFFFFF");
  EXPECT_EQ(hexText(0x123456789A), "123456789A");
}

struct CommaCase {
  std::int64_t value;
  // Bit 2 groups the digits with commas. Bit 1 puts negative numbers in parentheses and gives the
  // others a blank at the end, so that the digits line up: with 3, -1234567 is "(1,234,567)" and
  // 1234567 is "1,234,567 ". With 0 there is only a minus.
  int flags;
  const char* expected;  // right-aligned in 17 characters
};

class CommaTextTest : public testing::TestWithParam<CommaCase> {};

TEST_P(CommaTextTest, SeventeenCharacters) {
  const CommaCase& c = GetParam();
  std::string expected = c.expected;
  // The table holds the text without its padding. It must not be longer than 17, since the
  // subtraction is unsigned and would wrap; "9,999,999,999,999" fills the width exactly.
  expected.insert(0, 17 - expected.size(), ' ');
  EXPECT_EQ(commaText(c.value, c.flags), expected) << c.value << " flags " << c.flags;
}

INSTANTIATE_TEST_SUITE_P(
    Flags, CommaTextTest,
    testing::Values(CommaCase{999, 2, "999"}, CommaCase{1000, 2, "1,000"},
                    CommaCase{1234567, 2, "1,234,567"}, CommaCase{0, 2, "0"},
                    CommaCase{-1234, 2, "-1,234"}, CommaCase{1234567, 0, "1234567"},
                    CommaCase{-1234, 0, "-1234"}, CommaCase{1234, 1, "1234 "},
                    CommaCase{-1234, 1, "(1234)"}, CommaCase{-1234567, 3, "(1,234,567)"},
                    CommaCase{1234567, 3, "1,234,567 "}, CommaCase{-999, 3, "(999)"},
                    CommaCase{9999999999999, 2, "9,999,999,999,999"}),
    [](const testing::TestParamInfo<CommaCase>& info) {
      // The flags belong in the name because the same value appears with different flags, as in
      // "1234567_Flags2" and "1234567_Flags0".
      return test::nameFor(info.param.value) + "_Flags" + test::nameFor(info.param.flags);
    });

TEST(CommaText, WiderThanSeventeenKeepsEveryDigit) {
  // 14 digits and 4 commas make 18 characters, one more than the table test above can pad.
  EXPECT_EQ(commaText(12345678901234, 2), "12,345,678,901,234");
}

struct ValueCase {
  const char* text;
  double expected;
};

class NumberValueTest : public testing::TestWithParam<ValueCase> {};

TEST_P(NumberValueTest, ReadsTheLeadingNumber) {
  const ValueCase& c = GetParam();
  EXPECT_DOUBLE_EQ(numberValue(c.text), c.expected) << "\"" << c.text << "\"";
}

// Reading stops at the first character that does not fit, so "12-25-1992" is 12 and "1.2.3" is
// 1.2; with no number at the start the value is 0. Blanks, tabs and line ends are skipped even
// between digits, so "1 2" is 12, but not after "&H", where "&H F" is 0. E and D both start an
// exponent, and an incomplete one is ignored. "&H" reads hexadecimal, "&O" or "&" alone octal, so
// "&18" stops before the 8 and gives 1.
INSTANTIATE_TEST_SUITE_P(
    BasicVal, NumberValueTest,
    testing::Values(ValueCase{"05", 5}, ValueCase{"5-", 5}, ValueCase{" 7", 7},
                    ValueCase{"1992", 1992}, ValueCase{"-3", -3}, ValueCase{"AB", 0},
                    ValueCase{"", 0}, ValueCase{"**", 0}, ValueCase{"****", 0},
                    ValueCase{"1 2", 12}, ValueCase{"\t1\r\n2 ", 12}, ValueCase{"- 3", -3},
                    ValueCase{"+4", 4}, ValueCase{"12-25-1992", 12}, ValueCase{"10:30", 10},
                    ValueCase{"1.5", 1.5}, ValueCase{".25", 0.25}, ValueCase{"1.2.3", 1.2},
                    ValueCase{"1E3", 1000}, ValueCase{"2d2", 200}, ValueCase{"5e-1", 0.5},
                    ValueCase{"1 E 2", 100}, ValueCase{"3E", 3}, ValueCase{"3E+", 3},
                    ValueCase{"7x9", 7}, ValueCase{"-", 0}, ValueCase{".", 0},
                    ValueCase{"&HFF", 255}, ValueCase{"&hff", 255}, ValueCase{"&H1G", 1},
                    ValueCase{"&O17", 15}, ValueCase{"&17", 15}, ValueCase{"&18", 1},
                    ValueCase{"&H F", 0}, ValueCase{"  &H10", 16}, ValueCase{"&", 0},
                    ValueCase{"&X1", 0}, ValueCase{"9E99", 9e99}),
    [](const testing::TestParamInfo<ValueCase>& info) { return test::nameFor(info.param.text); });

struct WholeCase {
  const char* text;
  int expected;
};

class WholeNumberValueTest : public testing::TestWithParam<WholeCase> {};

TEST_P(WholeNumberValueTest, NearestWholeHalfToEven) {
  const WholeCase& c = GetParam();
  EXPECT_EQ(wholeNumberValue(c.text), c.expected) << "\"" << c.text << "\"";
}

// A half goes to the even neighbour: 2.5 gives 2 and 3.5 gives 4. The range is judged after
// rounding, so 32767.4 and -32768.5 still fit, as 32767 and -32768.
INSTANTIATE_TEST_SUITE_P(
    Rounding, WholeNumberValueTest,
    testing::Values(WholeCase{"05", 5}, WholeCase{"1992", 1992}, WholeCase{"-3", -3},
                    WholeCase{"AB", 0}, WholeCase{"2.5", 2}, WholeCase{"3.5", 4},
                    WholeCase{"2.51", 3}, WholeCase{"-2.5", -2}, WholeCase{"-3.5", -4},
                    WholeCase{"-2.6", -3}, WholeCase{"0.4", 0}, WholeCase{"32767", 32767},
                    WholeCase{"-32768", -32768}, WholeCase{"32767.4", 32767},
                    WholeCase{"-32768.5", -32768}, WholeCase{"&HFF", 255}),
    [](const testing::TestParamInfo<WholeCase>& info) { return test::nameFor(info.param.text); });

TEST(WholeNumberValue, OutOfRangeIsErrorSix) {
  // 32767.5 rounds to the even 32768 and -32768.6 to -32769, both just outside 16 bits. 1E400 is
  // too large even for a double, and &HFFFF counts as 65535, not as -1.
  for (const char* text : {"9E99", "32768", "32767.5", "-32769", "-32768.6", "1E400", "&HFFFF"}) {
    try {
      wholeNumberValue(text);
      ADD_FAILURE() << "\"" << text << "\" gave no error";
    } catch (const DosError& error) {
      EXPECT_EQ(error.number, 6) << text;
    }
  }
}

TEST(CenterText, PlacesTheTextInSeventyNineColumns) {
  // An empty text still gives a full line of blanks.
  EXPECT_EQ(centerText(""), std::string(79, ' '));

  std::string centred = centerText("No Matching Files Found");
  ASSERT_EQ(centred.size(), 79u);
  // The 23 characters count as 24, and (80 - 24) / 2 leaves 28 blanks before the text; 28 + 23 +
  // 28 is 79.
  EXPECT_EQ(centred.find('N'), 28u);  // column 29
  EXPECT_EQ(centred, std::string(28, ' ') + "No Matching Files Found" + std::string(28, ' '));

  // An even length has one blank fewer after the text than before it: 39 + 2 + 38.
  EXPECT_EQ(centerText("ab"), std::string(39, ' ') + "ab" + std::string(38, ' '));
  for (std::size_t length : {1u, 2u, 77u, 78u}) {
    std::string text(length, 'x');
    EXPECT_EQ(centerText(text).size(), 79u) << length;
    // An odd length is rounded up to even before halving: 77 and 78 both start after 1 blank, 1
    // and 2 after 39.
    EXPECT_EQ(centerText(text).find('x'), (80 - (length + length % 2)) / 2) << length;
  }
}

TEST(CenterText, LongerThanSeventyEightComesBackUnchanged) {
  // 79 is the first length that is left alone; 78 above still gets its one blank in front.
  for (std::size_t length : {79u, 80u, 81u, 120u}) {
    std::string text(length, 'x');
    // A different first character would show a text that was shifted or cut at the front.
    text.front() = 'a';
    EXPECT_EQ(centerText(text), text) << length;
  }
}

}  // namespace
}  // namespace vex
