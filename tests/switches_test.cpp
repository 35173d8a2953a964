/*
 * Checks how switches are found in a command tail, which flags they set and what text is left once
 * they are cut out. Most cases call detectSwitches and then stripOptions on a fresh bench and
 * compare the remaining text and the flags. Others test the cut of a single switch and the list of
 * switches a text holds, and the last one runs the whole program and reads the machine's log.
 */
#include "control/switches.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "control/error_handlers.h"
#include "platform/dos_error.h"
#include "run/program.h"
#include "support/program_run.h"

namespace vex::test {
namespace {

using Flag = int Options::*;

// A run's state on the in-memory machine, for calling the parser directly.
struct SwitchBench {
  SwitchBench() { machine.addDrive(DriveSetup{}); }
  // The order of the members matters: console refers to screen, and program to machine, console
  // and video, so each must be built before the one that uses it.
  MemoryMachine machine;
  VirtualScreen screen;
  Console console{screen};
  ScriptedVideo video = colourVga();
  Program program{machine, console, video, handleFailure};

  std::string parse(const std::string& tail) {
    // Detection reads the tail from the program, while the cut is handed the text and goes by the
    // flags that detection set; so detectSwitches has to come first.
    program.commandTail = tail;
    detectSwitches(program);
    return stripOptions(program, tail);
  }
};

struct SwitchCase {
  std::string tail;
  // The tail after one occurrence of each detected switch and the blanks are gone.
  std::string remaining;
  std::vector<std::pair<Flag, int>> flags;  // every other flag keeps its default
};

// What a tail without switches leaves in every flag.
int defaultOf(Flag flag) {
  // These flags start on, as -1, and a switch can turn them to 0; the others start at 0 and are
  // turned to -1.
  if (flag == &Options::includeDirs || flag == &Options::showSummary ||
      flag == &Options::consoleOutput) {
    return -1;
  }
  return 0;
}

// Each case is checked against this whole list, so a flag set by mistake shows as well. A new flag
// has to be added here, or no case looks at it.
const std::vector<Flag> kAllFlags = {
    &Options::timeAfter,     &Options::timeBefore,      &Options::dateEquals,
    &Options::dateOnOrAfter, &Options::dateBefore,      &Options::excludeArchive,
    &Options::onlyArchive,   &Options::barePaths,       &Options::pauseEachPage,
    &Options::twoColumns,    &Options::fourColumns,     &Options::includeSystem,
    &Options::onlySystem,    &Options::includeHidden,   &Options::onlyHidden,
    &Options::includeDirs,   &Options::onlyDirs,        &Options::decimalDumpNames,
    &Options::hexDumpNames,  &Options::excludeReadOnly, &Options::onlyReadOnly,
    &Options::showSummary,   &Options::hideEntries,     &Options::showAllocated,
    &Options::recurse,       &Options::consoleOutput,
};

TEST(Switches, DetectedAndCutFromTheTail) {
  const std::vector<SwitchCase> cases = {
      {"", "", {}},
      {"*.EXE", "*.EXE", {}},
      {"/P/2/E",
       "",
       {{&Options::pauseEachPage, -1}, {&Options::twoColumns, -1}, {&Options::recurse, -1}}},
      {"*.TXT/P", "*.TXT", {{&Options::pauseEachPage, -1}}},
      {"MY-RUN.TXT", "MYUN.TXT", {{&Options::excludeReadOnly, -1}}},
      {"/ND", "", {{&Options::decimalDumpNames, -1}}},
      {"/ND *.* /N", "*.*/N", {{&Options::decimalDumpNames, -1}}},
      {"/N", "", {{&Options::hexDumpNames, -1}}},
      {"/P A.* /P", "A.*/P", {{&Options::pauseEachPage, -1}}},
      {"/ P", "/P", {}},
      {"/S", "", {{&Options::onlySystem, -1}, {&Options::includeSystem, -1}}},
      {"/H", "", {{&Options::onlyHidden, -1}, {&Options::includeHidden, -1}}},
      {"+S +H", "", {{&Options::includeSystem, -1}, {&Options::includeHidden, -1}}},
      {"-D /D", "", {{&Options::includeDirs, 0}, {&Options::onlyDirs, -1}}},
      {"/L -L", "", {{&Options::showSummary, 0}, {&Options::hideEntries, -1}}},
      {"-A/A -R/R",
       "",
       {{&Options::excludeArchive, -1},
        {&Options::onlyArchive, -1},
        {&Options::excludeReadOnly, -1},
        {&Options::onlyReadOnly, -1}}},
      {"\\DOS\\*.EXE /4 /Z }D:",
       "\\DOS\\*.EXE}D:",
       {{&Options::fourColumns, -1}, {&Options::showAllocated, -1}}},
      {"/B", "", {{&Options::barePaths, -1}, {&Options::includeDirs, 0}}},
  };
  for (const SwitchCase& c : cases) {
    // A new bench for each case, so that no flag carries over from the one before.
    SwitchBench bench;
    EXPECT_EQ(bench.parse(c.tail), c.remaining) << c.tail;
    for (Flag flag : kAllFlags) {
      // Starts from the default and lets the case's own pairs replace it, so a case lists only
      // what its switches change.
      int expected = defaultOf(flag);
      for (const auto& [set, value] : c.flags) {
        if (set == flag) expected = value;
      }
      EXPECT_EQ(bench.program.options.*flag, expected) << "tail " << c.tail;
    }
  }
}

TEST(Switches, BareOutputAsksWhetherStandardOutputIsADevice) {
  struct Case {
    int deviceInfo;
    int consoleOutput;
  };
  // Bit 80h decides: set, with or without 40h, it leaves consoleOutput at -1, and clear it gives
  // 0.
  for (const Case& c : {Case{0x80, -1}, Case{0x00, 0}, Case{0xC0, -1}}) {
    SwitchBench bench;
    bench.machine.setDeviceInfo(c.deviceInfo);
    bench.parse("/B");
    EXPECT_EQ(bench.program.options.consoleOutput, c.consoleOutput) << c.deviceInfo;
    EXPECT_EQ(bench.program.options.includeDirs, 0);
  }
  // Without /B the device is not asked about.
  SwitchBench bench;
  // With this value "/B" would turn consoleOutput to 0, so the -1 expected below shows that "/P"
  // alone does not consult it.
  bench.machine.setDeviceInfo(0);
  bench.parse("/P");
  EXPECT_EQ(bench.program.options.consoleOutput, -1);
}

TEST(Switches, DetectionSeesBlanksTheCutDoesNot) {
  // "/ P" is no switch, but once the blanks are gone "/P" stands in the text.
  SwitchBench bench;
  bench.program.commandTail = "A / P";
  detectSwitches(bench.program);
  EXPECT_EQ(bench.program.options.pauseEachPage, 0);
  // The text now reads "A/P", yet "/P" stays, because the cut follows the flag, which is still 0.
  EXPECT_EQ(stripOptions(bench.program, "  A / P  "), "A/P");
}

TEST(RemoveSwitchText, CutsTheFirstOccurrenceWhereverItStands) {
  struct Case {
    std::string text, switchText, result;
  };
  // The cut takes out the switch text and closes the gap, with no regard to what stands around it.
  const std::vector<Case> cases = {
      {"/PABC", "/P", "ABC"},    // at the start
      {"ABC/P", "/P", "ABC"},    // at the end
      {"A/PBC", "/P", "ABC"},    // inside
      {"/P", "/P", ""},          // the whole text
      {"/P/P", "/P", "/P"},      // only the first goes
      {"A/NDB", "/ND", "AB"},    // the three-character switch
      {"X/N/ND", "/ND", "X/N"},  // the first "/ND", not the first "/N"
  };
  for (const Case& c : cases) {
    EXPECT_EQ(removeSwitchText(c.text, c.switchText), c.result) << c.text;
  }
}

TEST(RemoveSwitchText, AMissingSwitchIsErrorFive) {
  // No text here holds "/P" as a whole: "/" has only its first character, and "P/" has both in the
  // wrong order.
  for (const char* text : {"", "/", "ABC", "P/"}) {
    try {
      removeSwitchText(text, "/P");
      // Reached only when the call returns instead of throwing.
      ADD_FAILURE() << "no failure for " << text;
    } catch (const DosError& failure) {
      EXPECT_EQ(failure.number, 5) << text;
    }
  }
}

TEST(SwitchTextsIn, TheSwitchesATextHoldsInTheOrderTheyStand) {
  struct Case {
    std::string text;
    std::vector<std::string_view> texts;
  };
  // The order of the result is part of the check: "/HOME/ANN/PROJECT-A" gives "/H", "/A", "/P" and
  // then "-A", as they stand in the path. "/I" alone is no switch, so "/USR/INCLUDE" gives nothing
  // while "/USR/SHARE/INFO" gives "/INFO". In "/N/ND" even the separate "/N" is left out, because
  // "/ND" is there too.
  const std::vector<Case> cases = {
      {"/ETC", {"/E"}},
      {"/VAR/LOG", {"/L"}},
      {"/USR/INCLUDE", {}},
      {"/TMP", {}},
      {"/USR/SHARE/INFO", {"/S", "/INFO"}},
      {"/USR/LIB/X86_64-LINUX-GNU", {"/L", "-L"}},
      {"/HOME/ANN/PROJECT-A", {"/H", "/A", "/P", "-A"}},
      // Each once, at its first place.
      {"/E/E/ETC", {"/E"}},
      // The longer switch hides the shorter one it holds, as in a run.
      {"/MNT/ND", {"/ND"}},
      {"/N/ND", {"/ND"}},
      {"/?? /?", {"/??"}},
      {"/2/4/B/Z/D-D-R/R+S+H/A",
       {"/2", "/4", "/B", "/Z", "/D", "-D", "-R", "/R", "+S", "+H", "/A"}},
      {"/=/+/-/:/;", {"/=", "/+", "/-", "/:", "/;"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(switchTextsIn(c.text), c.texts) << c.text;
  }
}

TEST(Switches, WholeRunWithOnlySwitchesListsEverything) {
  TypicalRun run;
  // Nothing is left of this tail after the cut, so the search has to fall back to *.* by itself.
  run.run("/P/2/E");
  const std::vector<std::string>& log = run.machine.log();
  // The machine's log shows which search the program really asked for, independent of what it
  // printed.
  EXPECT_NE(std::find(log.begin(), log.end(), "findFirst *.* 16"), log.end());
}

}  // namespace
}  // namespace vex::test
