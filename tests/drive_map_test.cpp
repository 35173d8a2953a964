// Drive mappings from --drive and VEX_DRIVES: the texts, and how the two
// places are merged.

#include "platform/drives/drive_map.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vex {
namespace {

TEST(DriveMap, OneMappingIsALetterThenColonEqualsThenAPath) {
  struct Case {
    std::string_view text;
    // With 0 the fields for a good mapping are not looked at, only the reason is.
    char letter;  // 0: wrong
    std::string path;
    // 0 means that the text has no partition suffix, and then beforePartition is the whole path.
    int partition;
    std::string_view beforePartition;
    std::string reason;
  };
  // A suffix counts as a partition only from #1 to #99, without a leading zero, sign or trailing
  // text, and with something before it. The last "#" decides, so "a#b#1" is partition 1 of "a#b",
  // while "#2" alone remains a path.
  const std::vector<Case> cases = {
      {"D:=/mnt/dos", 'D', "/mnt/dos", 0, "/mnt/dos", ""},
      {"d:=dos", 'D', "dos", 0, "dos", ""},
      {"z:=/", 'Z', "/", 0, "/", ""},
      {"A:=a b;c", 'A', "a b;c", 0, "a b;c", ""},
      // Only the first ":=" ends the letter.
      {"E:=x:=y", 'E', "x:=y", 0, "x:=y", ""},
      // PATH#N: both readings kept, the host decides.
      {"E:=disk.img#2", 'E', "disk.img#2", 2, "disk.img", ""},
      {"E:=disk.img#99", 'E', "disk.img#99", 99, "disk.img", ""},
      {"E:=a#b#1", 'E', "a#b#1", 1, "a#b", ""},
      {"E:=disk.img#0", 'E', "disk.img#0", 0, "disk.img#0", ""},
      {"E:=disk.img#100", 'E', "disk.img#100", 0, "disk.img#100", ""},
      {"E:=disk.img#07", 'E', "disk.img#07", 0, "disk.img#07", ""},
      {"E:=disk.img#", 'E', "disk.img#", 0, "disk.img#", ""},
      {"E:=disk.img#2x", 'E', "disk.img#2x", 0, "disk.img#2x", ""},
      {"E:=disk.img#-2", 'E', "disk.img#-2", 0, "disk.img#-2", ""},
      {"E:=#2", 'E', "#2", 0, "#2", ""},
      // Wrong ones.
      {"", 0, "", 0, "", "expected L:=PATH"},
      {"D", 0, "", 0, "", "expected L:=PATH"},
      {"D:", 0, "", 0, "", "expected L:=PATH"},
      {"D=/x", 0, "", 0, "", "expected L:=PATH"},
      {"D:/x", 0, "", 0, "", "expected L:=PATH"},
      {"/mnt/dos", 0, "", 0, "", "expected L:=PATH"},
      {":=/x", 0, "", 0, "", "expected L:=PATH"},
      {"1:=/x", 0, "", 0, "", "the drive letter must be A to Z"},
      {"@:=/x", 0, "", 0, "", "the drive letter must be A to Z"},
      {"[:=/x", 0, "", 0, "", "the drive letter must be A to Z"},
      {"DD:=/x", 0, "", 0, "", "the drive letter must be A to Z"},
      {" D:=/x", 0, "", 0, "", "the drive letter must be A to Z"},
      {"\xc3\x84:=/x", 0, "", 0, "", "the drive letter must be A to Z"},
      {"D:=", 0, "", 0, "", "the path is empty"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text));
    std::string reason;
    // The true marks the mapping as coming from the environment; it must come back in
    // fromEnvironment below.
    const std::optional<DriveMapping> mapping = parseDriveMapping(c.text, true, reason);
    if (c.letter == 0) {
      EXPECT_FALSE(mapping.has_value());
      EXPECT_EQ(reason, c.reason);
      // A refused text has no mapping, so the checks that read one must be passed over.
      continue;
    }
    // An assertion and not an expectation, since the lines below dereference the optional.
    ASSERT_TRUE(mapping.has_value()) << reason;
    EXPECT_EQ(mapping->letter, c.letter);
    EXPECT_EQ(mapping->path, c.path);
    EXPECT_EQ(mapping->partition, c.partition);
    EXPECT_EQ(mapping->pathBeforePartition(), c.beforePartition);
    // The source keeps the text as typed: "d:=dos" gives the letter D but the source "d:=dos".
    EXPECT_EQ(mapping->source, c.text);
    EXPECT_TRUE(mapping->fromEnvironment);
  }
}

// A merged map as "D=/x(env) E=/y", to compare at a glance.
std::string summary(const DriveMap& map) {
  std::string text;
  for (const DriveMapping& mapping : map.mappings) {
    // The blank goes before each item but the first, so an empty map gives an empty text and
    // nothing trails at the end.
    if (!text.empty()) text += ' ';
    text += mapping.letter;
    text += '=' + mapping.path;
    // Shows which place a mapping came from, so a case can tell whether the option or the variable
    // won.
    if (mapping.fromEnvironment) text += "(env)";
  }
  return text;
}

TEST(DriveMap, AnOptionWinsOverTheVariableAndALetterTwiceInOnePlaceIsWrong) {
  struct Case {
    std::vector<std::string> options;
    // nullopt is a variable that is not set, as opposed to one set to an empty text; both must
    // give an empty map without an error.
    std::optional<std::string_view> variable;
    // Empty whenever an error is expected: one wrong item drops the good ones too, so "D:=/a" and
    // "E:=/e" vanish when a second D: follows them.
    std::string mappings;
    std::string error;
  };
  // The same letter is an error only within one place. Across the two, the option replaces just
  // its own letter: with "D:=/opt" against "D:=/env;E:=/e", D: comes from the option and E: still
  // from the variable.
  const std::vector<Case> cases = {
      {{}, std::nullopt, "", ""},
      {{}, "", "", ""},
      {{}, ";;", "", ""},
      // In the order of the letters, whatever the order typed.
      {{"E:=/e", "d:=/d"}, std::nullopt, "D=/d E=/e", ""},
      {{}, "E:=/e;D:=/d;", "D=/d(env) E=/e(env)", ""},
      {{}, ";D:=/d;;E:=/e", "D=/d(env) E=/e(env)", ""},
      {{"D:=/opt"}, "D:=/env;E:=/e", "D=/opt E=/e(env)", ""},
      {{"d:=/opt"}, "D:=/env", "D=/opt", ""},
      // A ";" belongs to the path in an option; it parts the variable's items.
      {{"D:=a;b"}, std::nullopt, "D=a;b", ""},
      // Twice in one place.
      {{"D:=/a", "E:=/e", "d:=/b"}, std::nullopt, "", "--drive d:=/b: drive D: is mapped twice"},
      {{}, "D:=/a;d:=/b", "", "VEX_DRIVES: d:=/b: drive D: is mapped twice"},
      {{"D:=/a"}, "E:=/e;E:=/f", "", "VEX_DRIVES: E:=/f: drive E: is mapped twice"},
      // Wrong texts, as typed after --drive or as the variable's item.
      {{"D:=/a", "D=/b"}, std::nullopt, "", "--drive D=/b: expected L:=PATH"},
      {{""}, std::nullopt, "", "--drive : expected L:=PATH"},
      {{"1:=/x"}, std::nullopt, "", "--drive 1:=/x: the drive letter must be A to Z"},
      {{}, "D:=/a; E:=/e", "", "VEX_DRIVES:  E:=/e: the drive letter must be A to Z"},
      {{}, "D:=;E:=/e", "", "VEX_DRIVES: D:=: the path is empty"},
      // The options are checked first; a wrong item is wrong even for a
      // letter an option maps.
      {{"D:="}, "D:=", "", "--drive D:=: the path is empty"},
      {{"D:=/a"}, "D:", "", "VEX_DRIVES: D:: expected L:=PATH"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.options) + " " +
                 std::string(c.variable.value_or("(unset)")));
    // Both results are compared in each case, so an error beside leftover mappings would fail, as
    // would a missing mapping without an error.
    const DriveMap map = mergeDriveMaps(c.options, c.variable);
    EXPECT_EQ(map.error, c.error);
    EXPECT_EQ(summary(map), c.mappings);
  }
}

TEST(DriveMap, EachMappingKeepsItsSourceForTheMessages) {
  // The option is given for E: and the variable for D:, so after sorting the variable's mapping is
  // at index 0 and the option's at index 1.
  const DriveMap map = mergeDriveMaps(std::vector<std::string>{"e:=/img#3"}, "D:=/d");
  ASSERT_EQ(map.mappings.size(), 2u) << map.error;
  EXPECT_EQ(map.mappings[0].source, "D:=/d");
  EXPECT_TRUE(map.mappings[0].fromEnvironment);
  EXPECT_EQ(map.mappings[1].source, "e:=/img#3");
  EXPECT_FALSE(map.mappings[1].fromEnvironment);
  // The number is split off for the partition, while the source above still ends in "#3" for use
  // in messages.
  EXPECT_EQ(map.mappings[1].partition, 3);
  // The flag picks the prefix, "--drive " for false and "VEX_DRIVES: " for true, and the source
  // follows as typed.
  EXPECT_EQ(driveMappingMessage(map.mappings[1].source, false, "No such file or directory"),
            "--drive e:=/img#3: No such file or directory");
  EXPECT_EQ(driveMappingMessage(map.mappings[0].source, true, "No such file or directory"),
            "VEX_DRIVES: D:=/d: No such file or directory");
}

}  // namespace
}  // namespace vex
