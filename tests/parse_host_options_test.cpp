/*
 * Checks how the program's arguments are split into host options and DOS tail text, and how that
 * tail is put back into one string. Most tests are tables: a loop hands each row's arguments to
 * parseHostOptions and compares the returned status, error, options and tailArguments with the
 * row. The parser works from the front, and the first argument that is no host option ends its
 * part, so order within a row matters as much as content. Accepted rows expect status 0 and an
 * empty error, refused ones status 2 and an exact message. The last test checks commandTailOf by
 * itself, on lists like those the parser leaves in tailArguments.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/host_options.h"

namespace vex {
namespace {

// One accepted command line and what it must yield. There is no field for an error, because the
// loop demands status 0 for each row; a refused line belongs in the table of wrong options.
struct OptionCase {
  std::vector<std::string_view> arguments;
  // Empty optional when no directory option was given, which differs from an empty string: the row
  // with -C and "" expects a present but empty value.
  std::optional<std::string> directory;
  ColourChoice colour;
  bool help;
  bool version;
  // The arguments left over, unchanged and in order, with empty ones kept as elements of their
  // own.
  std::vector<std::string> tail;
};

// Expected both when no colour option is given and after --color=auto. Only the row that sets
// never and then auto shows that auto really overrides an earlier choice.
constexpr ColourChoice kAuto = ColourChoice::automatic;

TEST(HostOptions, TakenFromTheFrontUntilTheTailStarts) {
  // Directories are joined as text and not resolved: a, then b, then ../c gives a/b/../c, while
  // the absolute /b replaces the a before it.
  const std::vector<OptionCase> cases = {
      {{}, std::nullopt, kAuto, false, false, {}},
      {{"/E", "/P"}, std::nullopt, kAuto, false, false, {"/E", "/P"}},
      {{"-C", "/etc", "*.conf"}, "/etc", kAuto, false, false, {"*.conf"}},
      {{"--directory=src", "/2"}, "src", kAuto, false, false, {"/2"}},
      {{"--directory", "src"}, "src", kAuto, false, false, {}},
      // A relative directory goes on from the one before, as make -C does.
      {{"-C", "a", "-C", "b", "--directory=../c"}, "a/b/../c", kAuto, false, false, {}},
      {{"-C", "a", "-C", "/b"}, "/b", kAuto, false, false, {}},
      {{"-C", ""}, "", kAuto, false, false, {}},
      {{"--color=always", "/E"}, std::nullopt, ColourChoice::always, false, false, {"/E"}},
      {{"--colour=never"}, std::nullopt, ColourChoice::never, false, false, {}},
      {{"--color=never", "--color=auto"}, std::nullopt, kAuto, false, false, {}},
      {{"--help"}, std::nullopt, kAuto, true, false, {}},
      {{"--version", "/2"}, std::nullopt, kAuto, false, true, {"/2"}},
      // DOS switches that begin with "-" are tail text, and so is what follows.
      {{"-L", "/E"}, std::nullopt, kAuto, false, false, {"-L", "/E"}},
      {{"-D", "--help"}, std::nullopt, kAuto, false, false, {"-D", "--help"}},
      {{"-A", "-C", "x"}, std::nullopt, kAuto, false, false, {"-A", "-C", "x"}},
      {{"-Cx"}, std::nullopt, kAuto, false, false, {"-Cx"}},
      {{"-"}, std::nullopt, kAuto, false, false, {"-"}},
      {{"", "--help"}, std::nullopt, kAuto, false, false, {"", "--help"}},
      {{"/?", "--version"}, std::nullopt, kAuto, false, false, {"/?", "--version"}},
      // "--" ends the host options and is not passed on itself.
      {{"--", "--help"}, std::nullopt, kAuto, false, false, {"--help"}},
      {{"-C", "d", "--", "--", "-C"}, "d", kAuto, false, false, {"--", "-C"}},
      // The value of -C is taken whatever it looks like.
      {{"-C", "--help"}, "--help", kAuto, false, false, {}},
  };
  for (const OptionCase& c : cases) {
    std::string name;
    // Brackets keep empty arguments visible in a failure message: "" followed by --help prints as
    // [] [--help].
    for (std::string_view argument : c.arguments) name += " [" + std::string(argument) + "]";
    const HostCommandLine command = parseHostOptions(c.arguments);
    EXPECT_EQ(command.status, 0) << name << ": " << command.error;
    EXPECT_EQ(command.error, "") << name;
    EXPECT_EQ(command.options.directory, c.directory) << name;
    EXPECT_EQ(command.options.colour, c.colour) << name;
    EXPECT_EQ(command.options.help, c.help) << name;
    EXPECT_EQ(command.options.version, c.version) << name;
    EXPECT_EQ(command.tailArguments, c.tail) << name;
  }
}

// Drive texts are compared exactly as given, without checking letter or path, so even an empty
// text or --help counts as a drive here.
TEST(HostOptions, DrivesAreKeptAsTypedInOrderBesideTheAttributesFlag) {
  struct DriveCase {
    std::vector<std::string_view> arguments;
    std::vector<std::string> drives;
    bool dosAttributes;
    std::vector<std::string> tail;
  };
  const std::vector<DriveCase> cases = {
      {{"--drive", "D:=/mnt/dos", "/E"}, {"D:=/mnt/dos"}, false, {"/E"}},
      {{"--drive=e:=disk.img#2"}, {"e:=disk.img#2"}, false, {}},
      // Repeated, in the order typed, the same letter too: the drive layer
      // judges the texts.
      {{"--drive", "E:=/e", "--drive=D:=/d", "--drive", "E:=/f"},
       {"E:=/e", "D:=/d", "E:=/f"},
       false,
       {}},
      // The separate value is taken whatever it looks like.
      {{"--drive", "--help"}, {"--help"}, false, {}},
      {{"--drive", ""}, {""}, false, {}},
      {{"--drive="}, {""}, false, {}},
      {{"--dos-attributes", "-C", "d", "*.TXT"}, {}, true, {"*.TXT"}},
      {{"--drive=D:=/d", "--dos-attributes", "--", "--drive", "E:=/e"},
       {"D:=/d"},
       true,
       {"--drive", "E:=/e"}},
      // After the tail has begun they are tail text.
      {{"/E", "--drive", "D:=/d", "--dos-attributes"},
       {},
       false,
       {"/E", "--drive", "D:=/d", "--dos-attributes"}},
  };
  for (const DriveCase& c : cases) {
    std::string name;
    for (std::string_view argument : c.arguments) name += " [" + std::string(argument) + "]";
    const HostCommandLine command = parseHostOptions(c.arguments);
    EXPECT_EQ(command.status, 0) << name << ": " << command.error;
    EXPECT_EQ(command.options.drives, c.drives) << name;
    EXPECT_EQ(command.options.dosAttributes, c.dosAttributes) << name;
    EXPECT_EQ(command.tailArguments, c.tail) << name;
  }
}

// The expected 0 means that no --jobs was given. It cannot be confused with a typed number, since
// --jobs=0 is refused; 1 and 64 are the accepted ends of the range, and a repeated option takes
// the last value.
TEST(HostOptions, JobsAreANumberOfThreads) {
  const std::pair<std::vector<std::string_view>, int> cases[] = {
      {{}, 0},
      {{"--jobs=1"}, 1},
      {{"--jobs", "8", "/E"}, 8},
      {{"--jobs=64"}, 64},
      {{"--jobs=2", "--jobs=3"}, 3},
  };
  for (const auto& [arguments, jobs] : cases) {
    const HostCommandLine command = parseHostOptions(arguments);
    EXPECT_EQ(command.status, 0) << command.error;
    EXPECT_EQ(command.options.jobs, jobs);
  }
}

TEST(HostOptions, AWrongOptionIsStatusTwoWithItsMessage) {
  struct WrongCase {
    std::vector<std::string_view> arguments;
    std::string error;
  };
  // Messages for known options quote the name as spelled, so --color and --colour differ, and
  // leave out the value; an unknown option is quoted whole, with its =value. --job=4 shows that a
  // shortened name is not accepted, and --jobs=04 that a leading zero is refused.
  const std::vector<WrongCase> cases = {
      {{"--foo"}, "unknown option '--foo' (vex --help lists them)"},
      {{"--foo=bar", "/E"}, "unknown option '--foo=bar' (vex --help lists them)"},
      {{"-C", "d", "--job=4"}, "unknown option '--job=4' (vex --help lists them)"},
      {{"--jobs"}, "option '--jobs' needs a number from 1 to 64"},
      {{"--jobs=0"}, "option '--jobs' needs a number from 1 to 64"},
      {{"--jobs=65"}, "option '--jobs' needs a number from 1 to 64"},
      {{"--jobs=04"}, "option '--jobs' needs a number from 1 to 64"},
      {{"--jobs=x"}, "option '--jobs' needs a number from 1 to 64"},
      {{"--jobs="}, "option '--jobs' needs a number from 1 to 64"},
      {{"--drives=D:=/mnt"}, "unknown option '--drives=D:=/mnt' (vex --help lists them)"},
      {{"--drive"}, "option '--drive' needs L:=PATH"},
      {{"--drive=D:=/a", "--drive"}, "option '--drive' needs L:=PATH"},
      {{"--dos-attributes=yes"}, "option '--dos-attributes' takes no value"},
      {{"--dos-attributes="}, "option '--dos-attributes' takes no value"},
      {{"--HELP"}, "unknown option '--HELP' (vex --help lists them)"},
      {{"---"}, "unknown option '---' (vex --help lists them)"},
      {{"-C"}, "option '-C' needs a directory"},
      {{"/2", "-C"}, ""},  // tail text: no error
      {{"--directory"}, "option '--directory' needs a directory"},
      {{"--color"}, "option '--color' needs auto, always or never"},
      {{"--colour=yes"}, "option '--colour' needs auto, always or never"},
      {{"--color="}, "option '--color' needs auto, always or never"},
      {{"--help=all"}, "option '--help' takes no value"},
      {{"--version="}, "option '--version' takes no value"},
  };
  for (const WrongCase& c : cases) {
    // Each row needs at least one argument, since the first one labels its failures.
    const std::string name(c.arguments[0]);
    const HostCommandLine command = parseHostOptions(c.arguments);
    EXPECT_EQ(command.error, c.error) << name;
    EXPECT_EQ(command.status, c.error.empty() ? 0 : 2) << name;
    // On an error even a valid tail argument is not handed back: --foo=bar before /E leaves the
    // tail empty. The row without an error is exempt, as its /2 and -C are both tail text.
    if (!c.error.empty()) {
      EXPECT_TRUE(command.tailArguments.empty()) << name;
    }
  }
}

TEST(HostOptions, TheTailIsTheArgumentsJoinedBySingleBlanks) {
  EXPECT_EQ(commandTailOf({}), "");
  EXPECT_EQ(commandTailOf({"*.txt"}), "*.txt");
  EXPECT_EQ(commandTailOf({"*.txt", "/L", "}d:"}), "*.txt /L }d:");
  // Empty arguments keep their blanks, as a typed tail would.
  EXPECT_EQ(commandTailOf({"", "/E", ""}), " /E ");
  // No quoting is added, so the border between arguments is lost: "a b" and "c" give the same tail
  // as three separate arguments.
  EXPECT_EQ(commandTailOf({"a b", "c"}), "a b c");
}

}  // namespace
}  // namespace vex
