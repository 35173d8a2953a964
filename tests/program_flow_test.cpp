/*
 * Runs the program from command tail to exit status against a simulated machine, screen and video
 * adapter, and checks what the run leaves behind. A test builds a fresh TypicalRun, changes its
 * machine or video where needed, calls run() with the tail, and then reads the screen lines,
 * reports, machine log and current directories. Passing the log through operations() lets a test
 * compare whole call sequences, so that an added, missing or moved call fails it. unscrambleText
 * and brightColorsFor are also called directly.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "control/hidden_message.h"
#include "platform/display_adapter.h"
#include "run/program.h"
#include "support/program_run.h"

namespace vex::test {
namespace {

// The last line of each help page; together with the line count, 21 or 14, it tells the two pages
// apart. The leading blanks are part of the comparison.
const std::string kPage1Last = "    /? = Displays this syntax help listing       /?? = Help Page 2";
const std::string kPage2Last = " /B print files with full drive + Backslash path name.";
const std::string kHiddenMessage = "VEX: the #1 lister of directories!";

// The machine operations of a run, without the entry readers and the key polls.
std::vector<std::string> operations(const MemoryMachine& machine) {
  std::vector<std::string> result;
  for (const std::string& line : machine.log()) {
    // A prefix test: findFirst lines stay, so searches still show in the sequence while its length
    // does not depend on how many entries they yield.
    if (!line.starts_with("findNext")) result.push_back(line);
  }
  return result;
}

TEST(ProgramFlow, PageSwitchesAreFoundAnywhereInTheTailInTheirOrder) {
  enum class Page { help1, help2, info };
  struct Case {
    std::string tail;
    Page page;
  };
  const std::vector<Case> cases = {
      {"/?", Page::help1},        {"  /?  ", Page::help1},   {"*.EXE /? /P", Page::help1},
      {"/??", Page::help2},       {"/? /??", Page::help2},   {"/info", Page::info},
      {"/INFO", Page::info},      {"/?? /INFO", Page::info}, {"*.*/INFOX", Page::info},
      {"/?/info/??", Page::info},
  };
  for (const Case& c : cases) {
    TypicalRun run;
    EXPECT_EQ(run.run(c.tail), 0);
    const std::vector<std::string> lines = run.lines();
    // Stops the test on an empty screen, because lines.back() and lines[0] below need at least one
    // line.
    ASSERT_FALSE(lines.empty()) << c.tail;
    switch (c.page) {
      case Page::help1:
        EXPECT_EQ(lines.back(), kPage1Last) << c.tail;
        EXPECT_EQ(lines.size(), 21u) << c.tail;
        EXPECT_EQ(run.screen.clearCount(), 0) << c.tail;
        break;
      case Page::help2:
        EXPECT_EQ(lines.back(), kPage2Last) << c.tail;
        EXPECT_EQ(lines.size(), 14u) << c.tail;
        EXPECT_EQ(run.screen.clearCount(), 0) << c.tail;
        break;
      case Page::info:
        // With 36 blanks in all, the name starts in column 37. This page clears the screen once,
        // whereas the help pages do not clear it.
        EXPECT_EQ(lines[0], std::string(35, ' ') + " VEX.EXE") << c.tail;
        EXPECT_EQ(run.screen.clearCount(), 1) << c.tail;
        break;
    }
    EXPECT_EQ(run.screen.cell(1, 1).color, 15) << c.tail;
    // The page ends the run at once: no drive or directory is asked for or put back.
    EXPECT_EQ(operations(run.machine), std::vector<std::string>{"getCommandTail"}) << c.tail;
  }
}

// Blanks around the keyword and the case of its letters do not matter, but the blanks inside it
// do. Comparing the whole screen with one line also proves that no listing follows the message.
TEST(ProgramFlow, TheHiddenKeywordShowsTheHiddenMessage) {
  const std::string keyword = hiddenKeyword();
  ASSERT_EQ(keyword.size(), 30u);
  std::string lower = keyword;
  // tolower() is undefined for negative values other than EOF, hence the unsigned char parameter.
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  for (const std::string& tail : {keyword, "   " + keyword + "  ", lower}) {
    TypicalRun run;
    EXPECT_EQ(run.run(tail), 0);
    EXPECT_EQ(run.lines(), std::vector<std::string>{kHiddenMessage}) << tail;
    // Cells count from 1, so the loop runs over columns 1 to 34, the full length of the message.
    for (int column = 1; column <= static_cast<int>(kHiddenMessage.size()); ++column) {
      EXPECT_EQ(run.screen.cell(1, column).color, 31) << column;
    }
    // The current colour is 7 at the end, so the 31 of the message does not carry over to later
    // output.
    EXPECT_EQ(run.screen.color(), 7) << tail;
    EXPECT_EQ(operations(run.machine), std::vector<std::string>{"getCommandTail"}) << tail;
  }
  // One extra blank inside: no match, the tail is taken as a listing.
  const std::size_t blank = keyword.find(' ');
  // substr() throws when its start is npos, so the test must stop here if the keyword holds no
  // blank.
  ASSERT_NE(blank, std::string::npos);
  TypicalRun run;
  // The second part still begins with the blank that was found, so adding one doubles it: "AB CD"
  // would become "AB  CD".
  run.run(keyword.substr(0, blank) + " " + keyword.substr(blank));
  const std::vector<std::string> lines = run.lines();
  EXPECT_EQ(std::find(lines.begin(), lines.end(), kHiddenMessage), lines.end());
  // A missing message could also mean that the run ended early; the search shows that a listing
  // was attempted.
  EXPECT_GT(run.machine.callCount(Operation::findFirst), 0);
}

// In these cases status 1 comes with exactly one report and status 0 with none. A stop by key, a
// silent end and a listing without matches all give 0.
TEST(ProgramFlow, TheExitStatusAndTheReportsOfEachWayARunEnds) {
  const std::string unexpected = "Error.               Arrrrrrrrrrrrrrrrrrrrgh!!!!!!";
  struct Case {
    std::string tail;
    int key;  // pressed at the first poll, 0 for none
    int status;
    std::vector<std::string> reports;
  };
  // The date and time cases pair a full-width value that is out of range with a short one:
  // 13-45-2026 is accepted and ends with 0, while 01-01-26 is refused and ends with 1.
  const std::vector<Case> cases = {
      {"", 0, 0, {}},
      {"\\DOS\\*.XYZ", 0, 0, {}},  // "No Matching Files Found"
      {"/?", 0, 0, {}},
      {"/INFO", 0, 0, {}},
      {"/E", kKeyEsc, 0, {}},
      {"/E", kKeyCtrlC, 0, {}},
      // Numbers out of range are used as they stand and match nothing.
      {"/=13-45-2026", 0, 0, {}},
      {"/:25:61", 0, 0, {}},
      // A target letter outside A to Z ends the run without a report.
      {"}1", 0, 0, {}},
      {"Z:", 0, 1, {"Invalided Driveway"}},
      {"\\NOSUCH\\", 0, 1, {"Invalided Pathway"}},
      {"/=01-01-26", 0, 1, {"Invalid Date"}},
      {"/:1:00", 0, 1, {"Invalid Time"}},
      {"}", 0, 1, {"Target drive unspecified"}},
      {"/-A", 0, 1, {unexpected}},
  };
  for (const Case& c : cases) {
    TypicalRun run;
    if (c.key != 0) run.machine.keyAtPoll(1, c.key);
    EXPECT_EQ(run.run(c.tail), c.status) << c.tail;
    EXPECT_EQ(run.reports, c.reports) << c.tail;
  }
}

TEST(UnscrambleText, RaisesEveryCodeByOne) {
  EXPECT_EQ(unscrambleText(""), "");
  // '@' (0x40) becomes 'A' (0x41), 0x1f becomes the blank (0x20), and U, D, W become V, E, X.
  EXPECT_EQ(unscrambleText("@\x1f"
                           "UDW"),
            "A VEX");
  EXPECT_EQ(unscrambleText(std::string(1, '\x21')), "\"");
  const std::string keyword = hiddenKeyword();
  // The tail arrives upper-cased, so the keyword holds no lower-case letter.
  EXPECT_TRUE(std::none_of(keyword.begin(), keyword.end(),
                           [](unsigned char c) { return std::islower(c) != 0; }));
}

// The rule is not a plain threshold: -1, 3 and 128 give bright colours, while 0 and the codes 129
// and 144 do not. A change must keep both the exception at 0 and the switch between 128 and 129.
TEST(ProgramFlow, TheAdapterCodeChoosesTheBrightColours) {
  struct Case {
    const char* adapter;
    ScriptedVideo video;
    int sizeColour;  // 5, or 13 with the bright colours
  };
  const std::vector<Case> cases = {
      {"monochrome, code 0", plainMonochrome(), 5},
      {"EGA on a monochrome display, code -1", ega(0x0B), 13},
      {"Hercules Graphics Card, code 128", herculesCard(0x00), 13},
      {"Hercules Graphics Card Plus, code 144", herculesCard(0x10), 5},
      {"VGA, code 3", colourVga(), 13},
  };
  for (const Case& c : cases) {
    TypicalRun run;
    run.video = c.video;
    run.run("COMMAND.COM");
    const std::vector<std::string> lines = run.lines();
    // The name is padded to eight columns and a blank precedes the extension, hence the two blanks
    // after COMMAND.
    const auto entry = std::find_if(lines.begin(), lines.end(), [](const std::string& line) {
      return line.starts_with("COMMAND  COM");
    });
    ASSERT_NE(entry, lines.end()) << c.adapter;
    // The index of a text line serves as the row index in allRows(), which counts from 0. Index 19
    // is therefore the twentieth column, part of the size field, unlike cell(), which counts from
    // 1.
    const int row = static_cast<int>(entry - lines.begin());
    EXPECT_EQ(run.screen.allRows()[row][19].color, c.sizeColour) << c.adapter;
  }
  // The rule itself, at the codes no probe gives.
  EXPECT_EQ(brightColorsFor(129), 0);
  EXPECT_EQ(brightColorsFor(-1), 1);
  EXPECT_EQ(brightColorsFor(128), 1);
  EXPECT_EQ(brightColorsFor(0), 0);
}

TEST(ProgramFlow, TheStepsOfAListingInTheirOrder) {
  TypicalRun run;
  run.run("\\DOS\\*.EXE");
  // The home drive and directory are read before anything is changed. At the end the home drive
  // must be selected before homeDir is restored, because "\" carries no drive letter and applies
  // to the current drive.
  const std::vector<std::string> expected = {
      "getCommandTail",
      "getCurrentDrive",               // driveSpec, homeDrive
      "getCurrentDirectory @",         // homeDir
      "getDiskSpace C:",               // of the target drive
      "selectDrive C:",                // the listed drive
      "getCurrentDrive",               // the drive of startDir
      "getCurrentDirectory @",         // startDir
      "findFirst C:*.* 8",             // the volume label
      "getAllocationInfo",             // the cluster size
      "changeDirectory \\DOS\\*.EXE",  // the probe: no such directory
      "changeDirectory \\DOS",
      "findFirst *.EXE 16",
      "getMemorySize",
      "getFreeMemory",
      "changeDirectory C:\\",  // startDir, on its drive
      "selectDrive C:",        // homeDrive
      "changeDirectory \\",    // homeDir
  };
  EXPECT_EQ(operations(run.machine), expected);
}

// Home is \TEMP on C: while D: is listed. If \TEMP were restored before C: is selected, the change
// would go to D:, which has no such directory.
TEST(ProgramFlow, TheRestorePutsBackTheListedDriveThenTheHomeDrive) {
  TypicalRun run;
  run.machine.changeDirectory("\\TEMP");
  DriveSetup d;
  d.letter = 'D';
  d.currentDirectory = "\\";
  run.machine.addDrive(d);
  run.machine.add({{"D:\\WORK", kDirectory}, {"D:\\WORK\\PLAN.TXT", kArchive, 100}});
  run.run("D:\\WORK\\*.TXT");
  const std::vector<std::string> ops = operations(run.machine);
  // Guards the iterator arithmetic below, since ops.end() - 3 is valid only with three or more
  // entries.
  ASSERT_GE(ops.size(), 3u);
  EXPECT_EQ(std::vector<std::string>(ops.end() - 3, ops.end()),
            (std::vector<std::string>{"changeDirectory D:\\",
                                      "selectDrive C:", "changeDirectory \\TEMP"}));
  EXPECT_EQ(run.machine.currentDrive(), "C:");
  EXPECT_EQ(run.machine.currentDirectoryOf('C'), "\\TEMP");
  EXPECT_EQ(run.machine.currentDirectoryOf('D'), "\\");
}

TEST(ProgramFlow, AFailureWhileTheTargetDriveIsCurrentPutsBackTheListedDrive) {
  // The cluster size of another target drive is read with that drive current;
  // a failure there ends the run before the listed drive is selected again.
  for (const char* tail : {"}D:", "Z: }D:"}) {
    TypicalRun run;
    // Neither this directory nor that of D: is the root, so a restore that fell back to the root
    // would show.
    run.machine.changeDirectory("\\DOS");
    DriveSetup d;
    d.letter = 'D';
    d.currentDirectory = "\\WORK";
    run.machine.addDrive(d);
    run.machine.add({"D:\\WORK", kDirectory});
    // The failure code 72 surfaces as the media error line expected below.
    run.machine.failOn(Operation::getAllocationInfo, 72, 1);
    run.run(tail);
    const std::vector<std::string> lines = run.lines();
    ASSERT_FALSE(lines.empty()) << tail;
    EXPECT_EQ(lines.back(), "Check your disk!!!!  Media Error reported!") << tail;
    EXPECT_EQ(run.machine.currentDrive(), "C:") << tail;
    EXPECT_EQ(run.machine.currentDirectoryOf('C'), "\\DOS") << tail;
    EXPECT_EQ(run.machine.currentDirectoryOf('D'), "\\WORK") << tail;
  }
}

TEST(ProgramFlow, WithoutASummaryTheVolumeLabelIsNotRead) {
  TypicalRun run;
  run.run("/L *.SYS");
  const std::vector<std::string> ops = operations(run.machine);
  // This looks for the exact log text; the search for *.SYS is logged differently and does not
  // count. The second run, which must find the same text, shows that the absence here is not just
  // a change of wording.
  EXPECT_EQ(std::find(ops.begin(), ops.end(), "findFirst C:*.* 8"), ops.end());
  // With /B it is read even so.
  TypicalRun bare;
  bare.run("/L /B *.SYS");
  const std::vector<std::string> bareOps = operations(bare.machine);
  EXPECT_NE(std::find(bareOps.begin(), bareOps.end(), "findFirst C:*.* 8"), bareOps.end());
}

}  // namespace
}  // namespace vex::test
