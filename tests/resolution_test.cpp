/*
 * Checks how a command tail is resolved into a listed drive, a target drive, a directory and a
 * search pattern. Single steps are called directly on a Program whose fields are filled by hand,
 * and their effect is read from those fields. Whole runs use ResolutionRun's two drives;
 * listingsOn() turns the screen back into directories and names, and logged() confirms what was
 * asked of the machine. Such runs must also leave the current drive and directories as they found
 * them.
 */
#include "control/resolution.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include "control/error_handlers.h"
#include "run/program.h"
#include "support/program_run.h"

namespace vex::test {
namespace {

// Compares whole lines, not prefixes. "changeDirectory " with its trailing blank therefore matches
// only a change to an empty directory name.
bool logged(const MemoryMachine& machine, const std::string& line) {
  const std::vector<std::string>& log = machine.log();
  return std::find(log.begin(), log.end(), line) != log.end();
}

// The typical disk, a README.TXT in its root, and a drive D: with 512-byte
// clusters (512,000 bytes, 256,000 free) whose current directory is \WORK.
struct ResolutionRun : TypicalRun {
  // \WORK carries no drive letter, so D: must be current when the directory is changed, and C: is
  // selected again afterwards. Tests that count directory changes take the count after this setup
  // and compare with that.
  ResolutionRun() {
    machine.add(MachineEntry{"C:\\README.TXT", kArchive, 700, "05-05-1992", "10:00"});
    DriveSetup d;
    d.letter = 'D';
    d.sectorsPerCluster = 1;
    d.bytesPerSector = 512;
    d.totalClusters = 1000;
    d.freeClusters = 500;
    machine.addDrive(d);
    machine.add({{"D:\\WORK", kDirectory}, {"D:\\WORK\\PLAN.TXT", kArchive, 100}});
    machine.setCurrentDrive('D');
    machine.changeDirectory("\\WORK");
    machine.setCurrentDrive('C');
  }
};

// One listing as the screen shows it: the directory header and the names
// of its entry lines.
struct Listing {
  std::string directory;
  std::vector<std::string> names;
  // Lets EXPECT_EQ compare whole vectors of listings, including the order of the names.
  bool operator==(const Listing&) const = default;
};

// googletest finds this function by argument-dependent lookup, so it must stay in the namespace of
// Listing. The brackets make blanks inside a name visible in a failure message.
void PrintTo(const Listing& listing, std::ostream* out) {
  *out << "{" << listing.directory << ":";
  for (const std::string& name : listing.names) *out << " [" << name << "]";
  *out << "}";
}

// Text of blanks alone becomes empty: the first erase removes everything, then find_last_not_of
// gives npos, and npos + 1 wraps to 0, a valid position in the empty string.
std::string trimmed(std::string text) {
  text.erase(0, text.find_first_not_of(' '));
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

// A header opens a listing and the totals line closes it, so the closing lines are not taken for
// entries. A header without entries still yields a Listing with no names, which is how an
// unsuccessful search appears in the expected values.
std::vector<Listing> listingsOn(const std::vector<std::string>& lines) {
  std::vector<Listing> listings;
  bool inEntries = false;
  for (const std::string& line : lines) {
    const std::string text = trimmed(line);
    if (text.starts_with("Directory of ")) {
      // "Directory of " is 13 characters long, so the directory name starts at index 13 of the
      // trimmed text.
      listings.push_back(Listing{text.substr(13), {}});
      inEntries = true;
    } else if (line.find("disk bytes total") != std::string::npos) {
      inEntries = false;
    } else if (inEntries && !line.empty() && line[0] != ' ') {
      // Eight columns of name, a blank and three of extension make 12. Trimming shortens "DOS" but
      // keeps the inner padding of "README   TXT". back() is valid here because inEntries is set
      // only after a listing has been added.
      listings.back().names.push_back(trimmed(line.substr(0, 12)));
    }
  }
  return listings;
}

// Positions count from 1, which leaves 0 free for "not found". In DOS\UTIL\*.* the backslashes are
// at 4 and 9, and the result is 9.
TEST(LastPositionOf, TheLastOccurrenceOrZero) {
  EXPECT_EQ(lastPositionOf("", "\\"), 0);
  EXPECT_EQ(lastPositionOf("DOS", "\\"), 0);
  EXPECT_EQ(lastPositionOf("\\", "\\"), 1);
  EXPECT_EQ(lastPositionOf("DOS\\UTIL\\*.*", "\\"), 9);
  EXPECT_EQ(lastPositionOf("A.B.C", "."), 4);
}

// A Program on its own, for calling one step without a run. Members are built in the order of
// their declaration, so the machine, screen, console and video must stay ahead of what is
// constructed from them.
struct Bench {
  Bench() { machine.addDrive(DriveSetup{}); }
  MemoryMachine machine;
  VirtualScreen screen;
  Console console{screen};
  ScriptedVideo video = colourVga();
  Program program{machine, console, video, handleFailure};
};

// What counts is a colon as the second character. The character before it is not checked for being
// a letter, so "1:X" gives drive "1:", while the colon in "\A:B" comes too late.
TEST(TakeDrivePrefix, ALeadingCharacterAndColonBecomeTheDrive) {
  struct Case {
    std::string tail, drive, rest;
  };
  const std::vector<Case> cases = {
      {"C:", "C:", ""},
      {"D:\\DOS\\*.EXE", "D:", "\\DOS\\*.EXE"},
      {"1:X", "1:", "X"},
      {"C", "E:", "C"},
      {"", "E:", ""},
      {"\\A:B", "E:", "\\A:B"},
      {"*.*}D:", "E:", "*.*}D:"},
  };
  for (const Case& c : cases) {
    Bench bench;
    // No case expects E: from its tail, so finding it afterwards proves that the drive was left
    // alone.
    bench.program.driveSpec = "E:";
    bench.program.commandTail = c.tail;
    takeDrivePrefix(bench.program);
    EXPECT_EQ(bench.program.driveSpec, c.drive) << c.tail;
    EXPECT_EQ(bench.program.commandTail, c.rest) << c.tail;
  }
}

// Three characters are cut from the marker on: FILE)X.TXT loses ")X." and becomes FILETXT with
// target X:. When the tail is refused it stays unchanged, the target is empty and the flag is -1.
TEST(TakeTargetDrive, MarkerLetterAndTheCharacterAfterIt) {
  struct Case {
    std::string tail, rest, target;
    int invalid;
    std::vector<std::string> shown;
  };
  const std::vector<Case> cases = {
      {"*.*", "*.*", "C:", 0, {}},
      {"\\DOS\\*.EXE}D:", "\\DOS\\*.EXE", "D:", 0, {}},
      {"}D:*.*", "*.*", "D:", 0, {}},
      {"*.*]E:", "*.*", "E:", 0, {}},
      {"*.*)F:", "*.*", "F:", 0, {}},
      {"A)B]C}D:X", "A)B]CX", "D:", 0, {}},    // "}" wins wherever it stands
      {"A)B]CD:", "A)B:", "C:", 0, {}},        // then "]"
      {"FILE)X.TXT", "FILETXT", "X:", 0, {}},  // no colon needed after the letter
      // Marker second-last: the last three characters go.
      {"*.*}D", "*.", "D:", 0, {}},
      {"}D", "", "D:", 0, {}},
      // Nothing after the marker.
      {"*.*}", "*.*}", "", -1, {"Target drive unspecified"}},
      {"]", "]", "", -1, {"Target drive unspecified"}},
      // No letter after it: the run ends silently.
      {"*.*}1:", "*.*}1:", "", -1, {}},
      {"FILE(1).TXT", "FILE(1).TXT", "", -1, {}},
      {"}@:", "}@:", "", -1, {}},
  };
  for (const Case& c : cases) {
    Bench bench;
    // Without a marker the target falls back to this drive, as the first case expects.
    bench.program.driveSpec = "C:";
    bench.program.commandTail = c.tail;
    takeTargetDrive(bench.program);
    EXPECT_EQ(bench.program.commandTail, c.rest) << c.tail;
    EXPECT_EQ(bench.program.targetDrive, c.target) << c.tail;
    EXPECT_EQ(bench.program.targetDriveInvalid, c.invalid) << c.tail;
    // The whole screen is compared, so the silent endings are shown to print nothing at all.
    EXPECT_EQ(bench.screen.lines(), c.shown) << c.tail;
  }
}

// Names in the order the listing shows them, not sorted. The root has no "." and ".." entries,
// whereas a subdirectory begins with them.
const std::vector<std::string> kRoot = {"COMMAND  COM", "AUTOEXEC BAT", "CONFIG   SYS",
                                        "DOS",          "TEMP",         "README   TXT"};
const std::vector<std::string> kDos = {".",   "..", "EDIT     COM", "EDLIN    EXE", "FORMAT   COM",
                                       "UTIL"};

TEST(Resolution, DrivePathAndSpecificationEndToEnd) {
  struct Case {
    std::string tail;
    std::vector<Listing> listings;
    std::string search;  // the walk's first search, as the machine logged it
  };
  const std::vector<Case> cases = {
      {"", {{"C:\\", kRoot}}, "findFirst *.* 16"},
      {"   ", {{"C:\\", kRoot}}, "findFirst *.* 16"},
      {"C:", {{"C:\\", kRoot}}, "findFirst *.* 16"},
      {"\\", {{"C:\\", kRoot}}, "findFirst *.* 16"},
      {"\\DOS", {{"C:\\DOS", kDos}}, "findFirst *.* 16"},
      {"\\README.TXT", {{"C:\\", {"README   TXT"}}}, "findFirst README.TXT 16"},
      {"\\DOS\\", {{"C:\\DOS", kDos}}, "findFirst *.* 16"},
      {"\\DOS\\*.EXE", {{"C:\\DOS", {"EDLIN    EXE"}}}, "findFirst *.EXE 16"},
      {"\\DOS\\UTIL", {{"C:\\DOS\\UTIL", {".", "..", "LIST     COM"}}}, "findFirst *.* 16"},
      {"\\DOS\\UTIL\\L*.*", {{"C:\\DOS\\UTIL", {"LIST     COM"}}}, "findFirst L*.* 16"},
      // A relative path is searched from the current directory, unsplit.
      {"DOS\\*.EXE", {{"C:\\", {"EDLIN    EXE"}}}, "findFirst DOS\\*.EXE 16"},
      // A directory named without a backslash: its entry, then its contents.
      {"DOS", {{"C:\\", {"DOS"}}, {"C:\\DOS", kDos}}, "findFirst DOS 16"},
      // Two leading backslashes leave the name relative.
      {"\\\\DOS", {{"C:\\", {"DOS"}}, {"C:\\DOS", kDos}}, "findFirst DOS 16"},
      // Probe 2 of the second attempt: the head is a directory, the rest a pattern.
      {"DOS\\UT*", {{"C:\\", {"UTIL"}}, {"C:\\DOS", {"UTIL"}}}, "findFirst DOS\\UT* 16"},
      // Probe 4: nothing of that name here, but one below the root.
      {"D:WORK",
       {{"D:\\WORK", {}}, {"D:\\WORK", {".", "..", "PLAN     TXT"}}},
       "findFirst WORK 16"},
      {"\\DOS\\NOSUCH", {{"C:\\DOS", {}}}, "findFirst NOSUCH 16"},
      {"D:", {{"D:\\WORK", {".", "..", "PLAN     TXT"}}}, "findFirst *.* 16"},
      {"D:\\", {{"D:\\", {"WORK"}}}, "findFirst *.* 16"},
  };
  for (const Case& c : cases) {
    ResolutionRun run;
    EXPECT_EQ(run.run(c.tail), 0);
    EXPECT_EQ(listingsOn(run.lines()), c.listings) << c.tail;
    // The line may stand anywhere in the log, since other searches, such as the one for the volume
    // label, can come before it.
    EXPECT_TRUE(logged(run.machine, c.search)) << c.tail;
    EXPECT_EQ(run.machine.currentDrive(), "C:") << c.tail;
    EXPECT_EQ(run.machine.currentDirectoryOf('C'), "\\") << c.tail;
    EXPECT_EQ(run.machine.currentDirectoryOf('D'), "\\WORK") << c.tail;
  }
}

// The three markers work alike, at the end of the tail or in front of it. The target changes just
// the arithmetic: the files listed still come from C:.
TEST(Resolution, TheTargetDriveGivesSpaceAndClusterSize) {
  for (const char* tail : {"*.COM }D:", "*.COM ]D:", "*.COM )D:", "}D:*.COM"}) {
    ResolutionRun run;
    run.run(tail);
    const std::vector<std::string> lines = run.lines();
    // size() is unsigned, so with fewer than two lines size() - 2 would wrap to a huge index.
    ASSERT_GE(lines.size(), 2u) << tail;
    // 47,845 bytes take 94 clusters of 512 bytes on D:.
    EXPECT_EQ(lines[lines.size() - 2].substr(0, 56),
              "47,845 (48,128) Bytes           512,000 disk bytes total")
        << tail;
    EXPECT_NE(lines.back().find("256,000 disk bytes free"), std::string::npos) << tail;
    EXPECT_TRUE(logged(run.machine, "getDiskSpace D:")) << tail;
    EXPECT_EQ(listingsOn(lines), std::vector<Listing>({{"C:\\", {"COMMAND  COM"}}})) << tail;
    EXPECT_EQ(run.machine.currentDrive(), "C:") << tail;
  }
}

TEST(Resolution, ABadTargetEndsTheRunBeforeTheDiskSpace) {
  struct Case {
    std::string tail;
    std::vector<std::string> lines;
  };
  for (const Case& c :
       {Case{"*.*}", {"Target drive unspecified"}}, Case{"}", {"Target drive unspecified"}},
        Case{"*.*}1:", {}}, Case{"FILE(1).TXT", {}}}) {
    ResolutionRun run;
    // Taken before the run because building ResolutionRun already changes a directory.
    const int changesBefore = run.machine.callCount(Operation::changeDirectory);
    run.run(c.tail);
    EXPECT_EQ(run.lines(), c.lines) << c.tail;
    EXPECT_FALSE(logged(run.machine, "getDiskSpace C:")) << c.tail;
    EXPECT_EQ(run.machine.callCount(Operation::getDiskSpace), 0) << c.tail;
    EXPECT_EQ(run.machine.callCount(Operation::findFirst), 0) << c.tail;
    // startDir is still empty: the restore changes only to the home directory.
    EXPECT_EQ(run.machine.callCount(Operation::changeDirectory), changesBefore + 1) << c.tail;
    // This would be the restore of an empty startDir, which has to be skipped.
    EXPECT_FALSE(logged(run.machine, "changeDirectory ")) << c.tail;
    EXPECT_TRUE(logged(run.machine, "changeDirectory \\")) << c.tail;
    // The silent cases print nothing, so there is no text whose colour could be checked.
    if (!c.lines.empty()) {
      EXPECT_EQ(run.screen.cell(1, 1).color, 15) << c.tail;
    }
  }
}

TEST(Resolution, APrefixNamingNoDrive) {
  // With a valid target: the still current drive's directory is listed under
  // the prefix's letter, with the target's space.
  ResolutionRun run;
  // The prefix decides the drive shown in the header, and "}C:" the drive whose space is read; the
  // search runs on C: because selecting Q: has no effect.
  run.run("Q:*.COM}C:");
  const std::vector<std::string> lines = run.lines();
  EXPECT_EQ(listingsOn(lines), std::vector<Listing>({{"Q:\\", {"COMMAND  COM"}}}));
  ASSERT_FALSE(lines.empty());
  EXPECT_NE(lines.back().find("24,576,000 disk bytes free"), std::string::npos);
  EXPECT_EQ(run.machine.currentDrive(), "C:");

  // Without one, the space of the missing drive cannot be read.
  ResolutionRun alone;
  const int changesBefore = alone.machine.callCount(Operation::changeDirectory);
  alone.run("Q:*.*");
  EXPECT_EQ(alone.lines(), std::vector<std::string>{"Invalided Driveway"});
  EXPECT_EQ(alone.screen.bellCount(), 1);
  EXPECT_EQ(alone.screen.cell(1, 1).color, 15);
  // One report line has been written, so the cursor stands on the second row.
  EXPECT_EQ(alone.screen.cursorRow(), 2);
  EXPECT_EQ(alone.machine.callCount(Operation::findFirst), 0);
  EXPECT_EQ(alone.machine.callCount(Operation::changeDirectory), changesBefore + 1);
  EXPECT_FALSE(logged(alone.machine, "changeDirectory "));
}

TEST(RetryAsDirectory, TheSecondListingAddsToTheTotalsOfTheFirst) {
  ResolutionRun run;
  Program program(run.machine, run.console, run.video, handleFailure);
  // The options use -1 for on. They and the fields below are filled by hand because no run has
  // parsed a tail here.
  program.options.includeDirs = -1;
  program.options.showSummary = -1;
  program.options.consoleOutput = -1;
  program.driveSpec = program.targetDrive = program.homeDrive = "C:";
  program.homeDir = program.startDir = "\\";
  program.listing.clusterBytes = 2048;
  // As a first listing of "DOS" leaves it: the text with its NUL, and some
  // bytes already counted.
  program.dirPath = "\\";
  // The NUL is appended as a character because a literal containing it would be cut off there when
  // converted to a string. The text is thus four characters long, and dirPath below keeps the NUL
  // as well.
  program.commandTail = std::string("DOS") + '\0';
  program.listing.totalBytes = 1000;
  program.listing.totalAllocated = 2048;
  retryAsDirectory(program);
  EXPECT_EQ(program.dirPath, std::string("\\DOS") + '\0');
  // The retry leaves the directory changed; putting it back is not part of this call.
  EXPECT_EQ(run.machine.currentDirectoryOf('C'), "\\DOS");
  const std::vector<std::string> lines = run.lines();
  ASSERT_GE(lines.size(), 2u);
  // 413 + 12,642 + 22,916 = 35,971 in this listing, 1,000 before it.
  EXPECT_EQ(lines[lines.size() - 2].substr(0, 21), "36,971 (43,008) Bytes");
}

}  // namespace
}  // namespace vex::test
