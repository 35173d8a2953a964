/*
 * Tests the headers and the closing summary of a listing, and the volume label and cluster size
 * read for them, by calling the functions on a bench with a fake machine and reading back the
 * virtual screen. Most tests walk a table of cases and build a new bench for each, because the
 * functions change the listing's counts as they print. The directory header adds itself to both
 * entryCount and headerLines, and the summary takes the header lines off again before it shows the
 * count. In the expected texts a middle dot stands for a space, so that column widths can be seen.
 */
#include "listing/headers_summary.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "listing_bench.h"
#include "platform/text_forms.h"
#include "support/program_run.h"

namespace vex::test {
namespace {

// A bench after a listing of two files with both top headers.
struct SummaryBench : ListingBench {
  // Options hold -1 for on and 0 for off, as foundFile does. The tests change single fields after
  // this and then call printSummary.
  SummaryBench() {
    Options& options = program.options;
    options.showSummary = -1;
    options.consoleOutput = -1;
    ListingState& listing = program.listing;
    listing.headerLines = 2;
    // Two files and the two header lines; the summary shows 4 - 2 = 2.
    listing.entryCount = 4;
    listing.totalBytes = 1234;
    listing.totalAllocated = 4096;
    listing.foundFile = -1;
    listing.diskTotalBytes = 21309440;
    listing.diskFreeBytes = 730112;
    // 640 K in total and 512,000 bytes free; the summary shows more free bytes than this, see
    // MemoryFigures.
    machine.setMemory(640, 512000);
  }
};

TEST(PrintSummary, TwoLinesAtTheirColumns) {
  SummaryBench bench;
  printSummary(bench.program);
  const Row& first = bench.screen.row(1);
  // Each span gives its first and last column, the text and the color. "1,234·(4,096)" is 13
  // characters, and blanks fill columns 20 to 29 so that the capacity starts at column 30.
  expectSpans(first, {{1, 13, "1,234·(4,096)", 7},
                      {14, 19, "·Bytes", 15},
                      {20, 29, "··········", 7},
                      {30, 57, "21,309,440·disk·bytes·total·", 7},
                      {58, 61, "·640", 6},
                      {62, 79, "K·total·DOS·memory", 6}});
  const Row& second = bench.screen.row(2);
  expectSpans(second, {{1, 6, "······", 15},
                       {7, 15, "·2··Files", 15},
                       {16, 29, "··············", 15},
                       {30, 56, "···730,112·disk·bytes·free·", 15},
                       {57, 58, "··", 6},
                       {59, 79, "··583,924·bytes·free·", 6}});
  // Both lines are ended, so whatever prints next starts at row 3.
  EXPECT_EQ(bench.screen.cursorRow(), 3);
  EXPECT_EQ(bench.console.color(), 7);
  // The header lines are taken off in the listing itself, not just in the printed figure.
  EXPECT_EQ(bench.program.listing.entryCount, 2);
}

TEST(PrintSummary, NothingListed) {
  SummaryBench bench;
  // 2 - 2 header lines leaves 0, which brings the message on a row of its own and moves the two
  // summary lines down to rows 2 and 3.
  bench.program.listing.entryCount = 2;  // the headers alone
  bench.program.listing.foundFile = 0;
  printSummary(bench.program);
  // 28 blanks, 23 characters of message and 28 blanks make 79 columns, so column 80 stays free.
  expectSpans(bench.screen.row(1), {{1, 28, std::string(28, ' '), 4},
                                    {29, 51, "No Matching Files Found", 4},
                                    {52, 79, std::string(28, ' '), 4}});
  // With no file found there are no byte totals: 29 blanks stand in their place and the capacity
  // keeps its column 30.
  EXPECT_EQ(bench.screen.rowText(2).substr(0, 40),
            dots("·····························21,309,440·"));
  EXPECT_EQ(bench.screen.rowText(3).substr(0, 16), dots("·······0··Files·"));
  EXPECT_EQ(bench.program.listing.entryCount, 0);
}

TEST(PrintSummary, NothingListedWithoutHeaders) {
  // A count of 0 is left as it is, not lowered by the header lines.
  SummaryBench bench;
  // headerLines is still 2 here; taking it off would give -2 and the test for an empty listing
  // would not hold.
  bench.program.listing.entryCount = 0;
  printSummary(bench.program);
  EXPECT_EQ(bench.program.listing.entryCount, 0);
  EXPECT_NE(bench.screen.trimmedRow(1).find("No Matching Files Found"), std::string::npos);
}

// The wording follows three values: onlyDirs gives directories whatever was found, otherwise a
// count above 0 without a found file means directories, and an empty listing says "Files". A count
// of 1 takes the singular.
TEST(PrintSummary, CountWording) {
  struct {
    int onlyDirs;
    int foundFile;
    int count;
    const char* secondLineStart;
    // Whether the line above the count starts with the byte totals; they need a found file and
    // onlyDirs off.
    bool bytesPart;
  } cases[] = {
      {0, -1, 1, "·······1··File·", true},        {0, -1, 2, "·······2··Files", true},
      {0, 0, 1, "·······1··Directory·", false},   {0, 0, 3, "·······3··Directories", false},
      {-1, -1, 1, "·······1··Directory·", false}, {-1, -1, 2, "·······2··Directories", false},
      {-1, 0, 0, "·······0··Directories", false}, {0, 0, 0, "·······0··Files", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(dots(c.secondLineStart));
    SummaryBench bench;
    bench.program.options.onlyDirs = c.onlyDirs;
    bench.program.listing.foundFile = c.foundFile;
    // Adds the bench's two header lines, which the summary takes off again.
    bench.program.listing.entryCount = c.count + 2;
    printSummary(bench.program);
    // An empty listing prints its message on row 1 and so pushes the count line from row 2 to row
    // 3.
    const int secondLine = c.count == 0 ? 3 : 2;
    const std::string expected = dots(c.secondLineStart);
    EXPECT_EQ(bench.screen.rowText(secondLine).substr(0, expected.size()), expected);
    // "1,234" is the bench's totalBytes, the first thing on the line when the byte totals are
    // shown.
    EXPECT_EQ(bench.screen.rowText(secondLine - 1).substr(0, 5) == "1,234", c.bytesPart);
  }
}

// Up to 9,999,999 a total has commas and no padding. From 10,000,000 on it has no commas and is
// set to the right in nine columns: eight digits get one blank in front, nine digits none. The two
// totals choose their form separately, as the first two cases show.
TEST(PrintSummary, ByteTotalsAtTheThreshold) {
  struct {
    std::int64_t bytes;
    std::int64_t allocated;
    const char* firstLineStart;
  } cases[] = {
      {9999999, 10000000, "9,999,999·(·10000000)·Bytes"},
      {10000000, 9999999, "·10000000·(9,999,999)·Bytes"},
      {0, 0, "0·(0)·Bytes"},
      {999, 1000, "999·(1,000)·Bytes"},
      {123456789, 123459584, "123456789·(123459584)·Bytes"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes);
    SummaryBench bench;
    bench.program.listing.totalBytes = c.bytes;
    bench.program.listing.totalAllocated = c.allocated;
    printSummary(bench.program);
    const std::string expected = dots(c.firstLineStart);
    // Compares one character more than the text, so that nothing may follow "Bytes" directly.
    EXPECT_EQ(bench.screen.rowText(1).substr(0, expected.size() + 1), expected + " ");
    // The longest case takes 27 columns, which still leaves the capacity at column 30.
    EXPECT_EQ(VirtualScreen::text(bench.screen.row(1), 30, 39), "21,309,440");
  }
}

// Up to 99,999,999 the figure fits ten columns. A larger one takes more room, and a word gives
// way: "total" in the capacity, "disk" in the free space. Both parts thus keep their widths of 28
// and 27 columns, and the memory figures after them do not move.
TEST(PrintSummary, DiskMasksKeepTheMemoryColumns) {
  struct {
    std::int64_t total;
    std::int64_t free;
    const char* capacity;  // columns 30-57
    const char* freeText;  // columns 30-56
  } cases[] = {
      {99999999, 99999999, "99,999,999·disk·bytes·total·", "99,999,999·disk·bytes·free·"},
      {100000000, 100000000, "·····100,000,000·disk·bytes·", "····100,000,000·bytes·free·"},
      {3000000000, 2500000000, "···3,000,000,000·disk·bytes·", "··2,500,000,000·bytes·free·"},
      {0, 0, "·········0·disk·bytes·total·", "·········0·disk·bytes·free·"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.total);
    SummaryBench bench;
    bench.program.listing.diskTotalBytes = c.total;
    bench.program.listing.diskFreeBytes = c.free;
    printSummary(bench.program);
    EXPECT_EQ(VirtualScreen::text(bench.screen.row(1), 30, 57), dots(c.capacity));
    EXPECT_EQ(VirtualScreen::text(bench.screen.row(1), 58, 79), dots("·640K·total·DOS·memory"));
    EXPECT_EQ(VirtualScreen::text(bench.screen.row(2), 30, 56), dots(c.freeText));
    EXPECT_EQ(VirtualScreen::text(bench.screen.row(2), 59, 79), dots("··583,924·bytes·free·"));
  }
}

// Ten digits no longer fit the nine columns that 123456789 just fills, so a percent sign goes in
// front and the number is printed whole.
TEST(PrintSummary, GigabyteTotalsPrintInFullAfterPercent) {
  struct {
    std::int64_t bytes;
    const char* firstLine;
  } cases[] = {
      {1000000000, "%1000000000·(%1000000000)·Bytes"},
      {3000000000, "%3000000000·(%3000000000)·Bytes"},  // past the 32-bit range
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes);
    SummaryBench bench;
    bench.program.listing.totalBytes = c.bytes;
    bench.program.listing.totalAllocated = c.bytes;
    printSummary(bench.program);
    // The line is 11 + 1 + 13 + 1 + 5 = 31 characters long.
    EXPECT_EQ(bench.screen.trimmedRow(1), dots(c.firstLine));
    // The bytes part reaches past column 29: the capacity goes to column 30 of the next line.
    EXPECT_EQ(VirtualScreen::text(bench.screen.row(2), 1, 57),
              std::string(29, ' ') + "21,309,440 disk bytes total ");
    // The capacity took row 2, so the count line moves to row 3.
    EXPECT_EQ(VirtualScreen::text(bench.screen.row(3), 7, 15), dots("·2··Files"));
  }
}

// With 0 bytes free the line shows 71,924: the summary adds this amount to what the machine
// reports. The bench's 512,000 likewise become 583,924.
TEST(PrintSummary, MemoryFigures) {
  SummaryBench bench;
  bench.machine.setMemory(512, 0);
  printSummary(bench.program);
  EXPECT_EQ(VirtualScreen::text(bench.screen.row(1), 58, 79), dots("·512K·total·DOS·memory"));
  EXPECT_EQ(VirtualScreen::text(bench.screen.row(2), 59, 79), dots("···71,924·bytes·free·"));
}

// Each pass turns off one of the two options and leaves the other on, so either alone must
// suppress the summary.
TEST(PrintSummary, NotUnderListOnlyOrRedirectedBarePaths) {
  for (const bool listOnly : {true, false}) {
    SummaryBench bench;
    if (listOnly) {
      bench.program.options.showSummary = 0;
    } else {
      bench.program.options.consoleOutput = 0;
    }
    printSummary(bench.program);
    EXPECT_TRUE(bench.screen.lines().empty());
    // Still 4: when nothing is printed, the header lines are not taken off either.
    EXPECT_EQ(bench.program.listing.entryCount, 4);
  }
}

TEST(PrintSummary, StartsOnAFreshLine) {
  SummaryBench bench;
  // Leaves the cursor in the middle of row 1; the summary must end that row before its own first
  // line.
  bench.console.printText("REPORT   TXT");
  printSummary(bench.program);
  EXPECT_EQ(bench.screen.trimmedRow(1), "REPORT   TXT");
  EXPECT_EQ(bench.screen.rowText(2).substr(0, 5), "1,234");
}

// A label, a directory and a file name holding a bell or a line end, and the
// path typed in the tail: every header and line shows the codes as characters
// on its own row, and no bell sounds.
TEST(Headers, ControlCodesFromTheDiskAndTheTailAreDrawnNeverActedOn) {
  const std::vector<std::string> standard = {
      centerText("Volume label of drive C: is : LAB\a"),
      centerText("Directory of C:\\B\aL"),
      ".             {DIR}      1-01-92 12:00a *     DIR",
      "..            {DIR}      1-01-92 12:00a *     DIR",
      "C\rR      TXT         5   1-01-92 12:00a   ARC",
  };
  // Under /B the name comes as a full path straight after the label line, with no directory header
  // and no dot entries between them.
  const struct {
    const char* tail;
    std::vector<std::string> rows;  // before the summary
  } cases[] = {
      {"\\B\aL", standard},
      {"/B \\B\aL",
       {centerText("Volume label of drive C: is : LAB\a"),
        "C:\\B\aL\\C\rR.TXT        1-01-92         5"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tail);
    // Runs the whole program with a command tail, so the names pass through the directory search
    // and the parsing as well as the printing.
    ProgramRun run;
    run.machine.addDrive(DriveSetup{});
    run.machine.add({{"C:\\LAB\a", kVolumeLabel},
                     {"C:\\B\aL", kDirectory},
                     {"C:\\B\aL\\C\rR.TXT", kArchive, 5}});
    EXPECT_EQ(run.run(c.tail), 0);
    EXPECT_EQ(run.screen.bellCount(), 0);
    std::vector<std::string> rows = run.lines();
    // At least two summary rows must follow. Without this check the resize below would fill up a
    // short output with empty rows.
    ASSERT_GE(rows.size(), c.rows.size() + 2) << testing::PrintToString(rows);
    rows.resize(c.rows.size());
    // Centred rows carry blanks at the end, so these are cut from both sides. For a row of blanks
    // find_last_not_of gives npos, and npos + 1 is 0, which empties the row.
    for (std::string& row : rows) row.erase(row.find_last_not_of(' ') + 1);
    std::vector<std::string> expected = c.rows;
    for (std::string& row : expected) row.erase(row.find_last_not_of(' ') + 1);
    EXPECT_EQ(rows, expected);
  }
}

TEST(VolumeHeader, WithAndWithoutLabel) {
  struct {
    // May come without its colon: "D" is still shown as "D:".
    const char* driveSpec;
    const char* label;
    // What the header leaves in program.volumeLabel: the label without its outer blanks, or
    // nothing if it was all blanks.
    const char* trimmed;
    std::string text;
  } cases[] = {
      {"C:", "  WORKDISK001 ", "WORKDISK001", "Volume label of drive C: is : WORKDISK001"},
      {"D", "DATA       ", "DATA", "Volume label of drive D: is : DATA"},
      {"C:", "", "", "Drive C: has no volume name"},
      {"C:", "   ", "", "Drive C: has no volume name"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    ListingBench bench;
    bench.program.driveSpec = c.driveSpec;
    bench.program.volumeLabel = c.label;
    bench.console.setColor(15);
    printVolumeHeader(bench.program);
    // An odd length gets one blank more, so that the rest of the 80 columns splits evenly. The
    // first case has 41 characters, padded to 42, with a lead of (80 - 42) / 2 = 19.
    std::string expected = c.text + (c.text.size() % 2 ? " " : "");
    const std::size_t lead = (80 - expected.size()) / 2;
    // One blank fewer behind than in front makes 19 + 42 + 18 = 79, so the row is not filled and
    // the line end does not leave an empty row.
    expected = std::string(lead, ' ') + expected + std::string(lead - 1, ' ');
    ASSERT_EQ(expected.size(), 79u);
    EXPECT_EQ(bench.screen.rowText(1).substr(0, 79), expected);
    // The header sets no color of its own but prints in the one set before the call.
    EXPECT_EQ(bench.screen.cell(1, static_cast<int>(lead) + 1).color, 15);
    EXPECT_EQ(bench.screen.cursorRow(), 2);
    EXPECT_EQ(bench.screen.cursorColumn(), 1);
    EXPECT_EQ(bench.program.volumeLabel, c.trimmed);
  }
}

TEST(DirectoryHeader, CentredWithoutLineEndAndCounted) {
  struct {
    // A path without a leading backslash, such as "UTIL", gets one in the header.
    const char* path;
    const char* text;
  } cases[] = {
      {"\\", "Directory of C:\\"},
      {"\\DOS", "Directory of C:\\DOS"},
      {"UTIL", "Directory of C:\\UTIL"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    ListingBench bench;
    bench.program.options.showSummary = -1;
    bench.program.driveSpec = "C:";
    bench.program.listing.entryCount = 3;
    bench.program.listing.headerLines = 1;
    printDirectoryHeader(bench.program, c.path);
    const std::string row = bench.screen.rowText(1);
    const std::string text = c.text;
    const std::size_t start = row.find(text);
    ASSERT_NE(start, std::string::npos);
    // "Directory of C:\\DOS" with its single backslash has 19 characters, padded to 20, so it
    // starts at index 30, which is screen column 31.
    const std::size_t padded = text.size() + text.size() % 2;
    EXPECT_EQ(start, (80 - padded) / 2);
    EXPECT_EQ(bench.screen.cell(1, static_cast<int>(start) + 1).color, 13);
    // 79 characters are out and the row is not ended; the next output has to move to a new row by
    // itself.
    EXPECT_EQ(bench.console.column(), 80);
    EXPECT_EQ(bench.screen.cursorRow(), 1);
    // Both counts rise by one, so the summary's subtraction cancels the header out.
    EXPECT_EQ(bench.program.listing.entryCount, 4);
    EXPECT_EQ(bench.program.listing.headerLines, 2);
  }
}

// The header is put together in place: every length up to the row's width,
// odd and even, around the 78 characters beyond which nothing is centred.
TEST(DirectoryHeader, TheLineCenterTextMakes) {
  // "Directory of C:" has 15 characters, so the lines run from 16 to 79 characters.
  for (std::size_t pathLength = 1; pathLength <= 64; ++pathLength) {
    SCOPED_TRACE(pathLength);
    ListingBench bench;
    bench.program.options.showSummary = -1;
    bench.program.driveSpec = "C:";
    const std::string path = "\\" + std::string(pathLength - 1, 'A');
    printDirectoryHeader(bench.program, path);
    EXPECT_EQ(bench.screen.rowText(1), centerText("Directory of C:" + path) + ' ');
  }
}

TEST(DirectoryHeader, LongPathsNeverShareARowWithAnEntry) {
  struct {
    std::size_t pathLength;
    int columnAfter;
    int rowAfter;
  } cases[] = {
      {64, 80, 1},  // 79 characters: printed as it is, column 80 stays free
      {65, 1, 2},   // 80 characters
      {71, 1, 3},   // 86 characters wrap; the line end keeps the entry off the wrapped row
      {200, 1, 4},  // 215 characters, on three rows
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pathLength);
    ListingBench bench;
    bench.program.options.showSummary = -1;
    bench.program.driveSpec = "C:";
    std::string path = "\\";
    while (path.size() < c.pathLength) {
      // A backslash at each index divisible by nine leaves names of eight letters between them.
      path += path.size() % 9 == 0 ? '\\' : 'A';
    }
    printDirectoryHeader(bench.program, path);
    // Longer than 78 characters, the text is not centred: it starts the row.
    const std::string text = "Directory of C:" + path;
    std::string shown;
    // Rounds up to whole rows: 215 characters give 294 / 80 = 3 rows, 80 characters give 1.
    for (int row = 1; row <= static_cast<int>(text.size() + 79) / 80; ++row) {
      shown += bench.screen.rowText(row);
    }
    EXPECT_EQ(shown.substr(0, text.size()), text);
    EXPECT_EQ(bench.console.column(), c.columnAfter);
    EXPECT_EQ(bench.screen.cursorRow(), c.rowAfter);
    bench.console.printText("ENTRY");
    // After 79 characters one column is free, too little for "ENTRY", which moves to row 2 as a
    // whole. In the longer cases the cursor already stands at the start of a free row.
    EXPECT_EQ(bench.screen.cursorRow(), c.pathLength == 64 ? 2 : c.rowAfter);
    EXPECT_EQ(bench.screen.rowText(bench.screen.cursorRow()).substr(0, 5), "ENTRY");
  }
}

// With both options on, the header adds 2 to entryCount but 1 to headerLines. The summary's
// subtraction then leaves 2 - 1 = 1, so the directory itself stays in the count.
TEST(DirectoryHeader, CountsTwiceUnderOnlyDirsWithRecursion) {
  struct {
    int onlyDirs, recurse, countAdded;
  } cases[] = {{-1, -1, 2}, {-1, 0, 1}, {0, -1, 1}};
  for (const auto& c : cases) {
    ListingBench bench;
    bench.program.options.showSummary = -1;
    bench.program.options.onlyDirs = c.onlyDirs;
    bench.program.options.recurse = c.recurse;
    printDirectoryHeader(bench.program, "\\A");
    EXPECT_EQ(bench.program.listing.entryCount, c.countAdded);
    EXPECT_EQ(bench.program.listing.headerLines, 1);
  }
}

TEST(DirectoryHeader, NothingUnderListOnly) {
  ListingBench bench;
  bench.program.options.showSummary = 0;
  printDirectoryHeader(bench.program, "\\A");
  EXPECT_TRUE(bench.screen.lines().empty());
  // Both counts stay as they were, since they stand for headers that were really printed.
  EXPECT_EQ(bench.program.listing.entryCount, 0);
  EXPECT_EQ(bench.program.listing.headerLines, 0);
}

// The label is a name of eight plus three characters: the dot goes and the rest is padded to 11,
// so "WORKDISK.0" gives "WORKDISK0" and two blanks. With no label entry the result is empty, not
// 11 blanks.
TEST(ReadVolumeLabel, EightPlusThreeCharacters) {
  struct {
    const char* label;  // "" for no label entry
    const char* result;
  } cases[] = {
      {"WORKDISK.001", "WORKDISK001"},
      {"DATA", "DATA       "},
      {"WORKDISK.0", "WORKDISK0  "},
      {"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    ListingBench bench;
    // A plain file and a directory stand in the root as well, so the search has to pick out the
    // entry with attribute 0x08 and ignore these.
    bench.machine.add({{"C:\\COMMAND.COM", 0x20}, {"C:\\DOS", 0x10}});
    if (*c.label) {
      bench.machine.add({{std::string("C:\\") + c.label, 0x08}});
    }
    bench.program.driveSpec = "C:";
    EXPECT_EQ(readVolumeLabel(bench.program), c.result);
  }
}

TEST(ReadClusterBytes, ReadsTheTargetDrive) {
  ListingBench bench;
  DriveSetup d;
  d.letter = 'D';
  d.sectorsPerCluster = 128;  // 64 KiB clusters do not fit 16 bits
  d.bytesPerSector = 512;
  bench.machine.addDrive(d);
  bench.machine.setCurrentDrive('C');
  bench.program.driveSpec = "C:";

  bench.program.targetDrive = "C:";
  // The listed drive is the one already read from here, so no drive may be selected on the way.
  EXPECT_EQ(readClusterBytes(bench.program), 2048);
  for (const std::string& line : bench.machine.log()) {
    // rfind with position 0 matches at the start of the line alone, so this looks for log lines
    // that begin with the call's name.
    EXPECT_EQ(line.rfind("selectDrive", 0), std::string::npos) << line;
  }

  bench.program.targetDrive = "D:";
  // 128 sectors of 512 bytes make 65,536, one more than 16 bits can hold.
  EXPECT_EQ(readClusterBytes(bench.program), 65536);
  // Reading D: needs a change of drive, and the one current before must be put back.
  EXPECT_EQ(bench.machine.currentDrive(), "C:");
  // One call for each of the two reads, with no second try.
  EXPECT_EQ(bench.machine.callCount(Operation::getAllocationInfo), 2);
}

TEST(ReadClusterBytes, PutsBackTheCurrentDriveWhenTheListedDriveDoesNotExist) {
  ListingBench bench;
  DriveSetup d;
  d.letter = 'D';
  d.sectorsPerCluster = 8;
  bench.machine.addDrive(d);
  bench.machine.setCurrentDrive('C');
  bench.program.driveSpec = "Z:";  // a prefix naming no drive: C stayed current
  bench.program.targetDrive = "D:";
  // 8 sectors of 512 bytes, read from D: although driveSpec names no drive.
  EXPECT_EQ(readClusterBytes(bench.program), 4096);
  // The drive to go back to must come from the machine; going by driveSpec would mean selecting
  // Z:, and D: would stay current.
  EXPECT_EQ(bench.machine.currentDrive(), "C:");
}

}  // namespace
}  // namespace vex::test
