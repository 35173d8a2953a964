/*
 * Checks the line a directory listing prints for one entry, in two ways. Worked examples print
 * through a ListingBench and compare the screen's cells, colours and final cursor column with
 * hand-written tables, where a middle dot stands for a blank. The comparison tests pass a LineCase
 * to expectSameLine, which has printedLine print it by printEntryLine and by
 * printEntryLineByFields on each backend and demands the same bytes, column and colour. Options,
 * target drive and entry count have to be set before the line is printed, since they choose the
 * layout. Column and colour carry over from one print to the next, so the table tests take a fresh
 * bench for each case.
 */
#include "listing/entry_layouts.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <memory>

#include "listing_bench.h"
#include "platform/terminal/redirected_display.h"
#include "platform/terminal/terminal_display.h"
#include "support/string_sink.h"
#include "support/test_names.h"

namespace vex::test {
namespace {

// The attribute is the DOS attribute byte: 0x01 read-only, 0x02 hidden, 0x04 system, 0x10
// directory, 0x20 archive. Nothing is range-checked, which lets the comparison tests pass months
// and days that no calendar has.
DirEntry makeEntry(std::string name, int attribute, std::uint64_t size, int year, int month,
                   int day, int hour, int minute) {
  DirEntry entry;
  entry.name = std::move(name);
  entry.attribute = attribute;
  entry.size = size;
  entry.year = year;
  entry.month = month;
  entry.day = day;
  entry.hour = hour;
  entry.minute = minute;
  return entry;
}

// The entries of the worked examples: a read-only archived file, a directory, a plain file.
const DirEntry kF = makeEntry("REPORT.TXT", 0x21, 1234, 1992, 3, 5, 14, 7);
const DirEntry kD = makeEntry("SOURCE", 0x10, 0, 1992, 1, 15, 9, 5);
// With no attribute bit set this file shows neither ARC nor R-O. Its size is past the limit for
// thousands separators, and its hour 0 has to come out as 12 a.m.
const DirEntry kG = makeEntry("PAYROLL.DAT", 0x00, 12345678, 1991, 11, 23, 0, 30);
// 0x27 is archive, system, hidden and read-only together, so each marker column of the standard
// line is filled.
const DirEntry kSystemHidden = makeEntry("IO.SYS", 0x27, 40000, 1991, 4, 9, 5, 0);
const DirEntry kReadme = makeEntry("README", 0x20, 0, 1992, 3, 5, 14, 7);
// Read-only without the archive bit, which separates the two markers that 0x21 sets together.
const DirEntry kReadOnlyAB = makeEntry("A.B", 0x01, 7, 2000, 12, 31, 23, 59);
// Nine zeros fill the ten size columns exactly, while the allocated size with its separators needs
// 13 characters and overflows its field.
const DirEntry kGigabyte = makeEntry("BIG.DAT", 0x20, 1000000000, 2007, 1, 2, 12, 5);

// One call of printEntryLine and what it must leave on row 1. A span gives first column, last
// column, text and colour. The spans need not cover the row: cells left out of a case are not
// compared, so a case may list just the fields it is about.
struct LayoutCase {
  const char* label;
  std::function<void(Options&)> setOptions;
  const DirEntry* entry;
  int entryColour;
  std::int64_t allocated;
  int entryCount;
  int brightColors;
  std::vector<Span> spans;
  int endColumn;  // the console's column after the line
};

// Leaves the options as the bench sets them up, which gives the standard layout.
void standard(Options&) {}

// Columns 1-39 of F in the layouts that show its R marker.
std::vector<Span> fMarkedPrefix() {
  // The R in column 23 comes from the read-only bit of 0x21. Column 24 is blank here, where kG
  // shows its N.
  return {{1, 12, "REPORT···TXT", 14}, {13, 22, "·····1,234", 5}, {23, 23, "R", 12},
          {24, 24, "·", 12},           {25, 32, "·3-05-92", 3},   {33, 39, "··2:07p", 4}};
}

// Takes the first list by value, so the copy is extended and returned while the caller's list
// stays as it was.
std::vector<Span> joined(std::vector<Span> first, const std::vector<Span>& second) {
  first.insert(first.end(), second.begin(), second.end());
  return first;
}

// Built once, on the first call, and it points at the entries above, so those must stay at
// namespace scope. An even entryCount gives the left cell of /2, which ends in a bar, and an odd
// one the right cell without it. In the bright cases the field colours go up by 8: size 5 to 13,
// date 3 to 11, time 4 to 12.
const std::vector<LayoutCase>& layoutCases() {
  static const std::vector<LayoutCase> cases = {
      {"standard F",
       standard,
       &kF,
       14,
       2048,
       2,
       0,
       {{1, 12, "REPORT···TXT", 14},
        {13, 22, "·····1,234", 5},
        {23, 24, "··", 5},
        {25, 32, "·3-05-92", 3},
        {33, 39, "··2:07p", 4},
        {40, 40, "·", 12},
        {41, 41, "*", 14},
        {42, 42, "·", 14},
        {43, 45, "ARC", 5},
        {46, 46, "·", 5},
        {47, 50, "····", 15},
        {51, 58, "········", 14},
        {59, 61, "R-O", 12}},
       62},
      {"standard D",
       standard,
       &kD,
       15,
       0,
       2,
       0,
       {{1, 12, "SOURCE······", 15},
        {13, 22, "··{DIR}···", 15},
        {23, 24, "··", 6},
        {25, 32, "·1-15-92", 3},
        {33, 39, "··9:05a", 4},
        {40, 40, "·", 12},
        {41, 41, "*", 14},
        {42, 42, "·", 14},
        {43, 46, "····", 5},
        {47, 49, "DIR", 15},
        {50, 50, "·", 15},
        {51, 58, "········", 14}},
       59},
      {"standard G, neither * nor ARC",
       standard,
       &kG,
       14,
       0,
       2,
       0,
       {{1, 12, "PAYROLL··DAT", 14},
        {13, 22, "··12345678", 5},
        {23, 24, "··", 5},
        {25, 32, "11-23-91", 3},
        {33, 39, "·12:30a", 4},
        {40, 40, "·", 12},
        {41, 41, "*", 14},
        {42, 42, "·", 14},
        {43, 46, "····", 5},
        {47, 50, "····", 15},
        {51, 58, "········", 14}},
       59},
      {"system hidden file",
       standard,
       &kSystemHidden,
       9,
       0,
       2,
       0,
       {{1, 12, "IO·······SYS", 9},
        {13, 22, "····40,000", 5},
        {41, 41, "*", 14},
        {42, 42, "·", 14},
        {43, 45, "ARC", 5},
        {46, 46, "·", 5},
        {47, 50, "····", 15},
        {51, 53, "SYS", 9},
        {54, 54, "·", 14},
        {55, 57, "HID", 14},
        {58, 58, "·", 14},
        {59, 61, "R-O", 12}},
       62},
      {"two-column F, even count", [](Options& o) { o.twoColumns = -1; }, &kF, 14, 2048, 2, 0,
       joined(fMarkedPrefix(), {{40, 40, "\xB3", 12}}), 41},
      {"two-column G, odd count",
       [](Options& o) { o.twoColumns = -1; },
       &kG,
       14,
       0,
       3,
       0,
       {{1, 12, "PAYROLL··DAT", 14},
        {13, 22, "··12345678", 5},
        {23, 23, "·", 5},
        {24, 24, "N", 13},
        {25, 32, "11-23-91", 3},
        {33, 39, "·12:30a", 4}},
       40},
      {"four-column F",
       [](Options& o) { o.fourColumns = -1; },
       &kF,
       14,
       2048,
       2,
       0,
       {{1, 12, "REPORT···TXT", 14}, {13, 18, "······", 15}},
       19},
      {"four-column D",
       [](Options& o) { o.fourColumns = -1; },
       &kD,
       15,
       0,
       2,
       0,
       {{1, 12, "SOURCE······", 15}, {13, 18, "{DIR}·", 15}},
       19},
      {"/4 wins over /2 and /N",
       [](Options& o) { o.fourColumns = o.twoColumns = o.hexDumpNames = -1; },
       &kD,
       15,
       0,
       2,
       0,
       {{1, 12, "SOURCE······", 15}, {13, 18, "{DIR}·", 15}},
       19},
      {"hex dump F", [](Options& o) { o.hexDumpNames = -1; }, &kF, 14, 2048, 2, 0,
       joined(fMarkedPrefix(), {{40, 77, "\xB3·52·45·50·4F·52·54··········54·58·54·", 12}}), 78},
      {"hex dump of a name without extension",
       [](Options& o) { o.hexDumpNames = -1; },
       &kReadme,
       14,
       0,
       2,
       0,
       {{40, 77, "\xB3·52·45·41·44·4D·45·" + std::string(18, ' '), 12}},
       78},
      {"decimal dump G",
       [](Options& o) { o.decimalDumpNames = -1; },
       &kG,
       14,
       0,
       2,
       0,
       {{1, 12, "PAYROLL··DAT", 14},
        {13, 22, "··12345678", 5},
        {23, 23, "·", 5},
        {24, 24, "N", 13},
        {25, 32, "11-23-91", 3},
        {33, 33, "\xB3", 12},
        {34, 80, "·80··65··89··82··79··76··76··········68··65··84", 12}},
       81},
      {"decimal dump alone: no R marker",
       [](Options& o) { o.decimalDumpNames = -1; },
       &kReadOnlyAB,
       14,
       0,
       2,
       0,
       {{13, 22, "·········7", 5},
        {23, 23, "·", 5},
        {24, 24, "N", 13},
        {25, 32, "12-31-00", 3},
        {33, 33, "\xB3", 12},
        {34, 80, "·65··································66········", 12}},
       81},
      {"/ND before /N and /2",
       [](Options& o) { o.decimalDumpNames = o.hexDumpNames = o.twoColumns = -1; },
       &kG,
       14,
       0,
       2,
       0,
       {{24, 24, "N", 13},
        {33, 33, "\xB3", 12},
        {34, 80, "·80··65··89··82··79··76··76··········68··65··84", 12}},
       81},
      {"allocated size F", [](Options& o) { o.showAllocated = -1; }, &kF, 14, 2048, 2, 0,
       joined(fMarkedPrefix(), {{40, 43, "\xB3·->", 12},
                                {44, 54, "······2,048", 12},
                                {55, 75, "·Bytes·used·on·drive·", 12},
                                {76, 77, "C:", 12}}),
       78},
      {"allocated size D",
       [](Options& o) { o.showAllocated = -1; },
       &kD,
       15,
       0,
       2,
       0,
       {{1, 12, "SOURCE······", 15},
        {13, 22, "··{DIR}···", 15},
        {23, 24, "··", 6},
        {25, 32, "·1-15-92", 3},
        {33, 39, "··9:05a", 4},
        {40, 43, "\xB3·->", 12},
        {44, 54, "··········0", 12},
        {55, 77, "·Bytes·used·on·drive·C:", 12}},
       78},
      {"allocated size of a gigabyte moves the rest right",
       [](Options& o) { o.showAllocated = -1; },
       &kGigabyte,
       14,
       1000000000,
       2,
       0,
       {{13, 22, "1000000000", 5},
        {25, 32, "·1-02-07", 3},
        {33, 39, "·12:05p", 4},
        {44, 57, "%1,000,000,000", 12},
        {58, 80, "·Bytes·used·on·drive·C:", 12}},
       81},
      {"bright standard F",
       standard,
       &kF,
       14,
       2048,
       2,
       1,
       {{13, 22, "·····1,234", 13},
        {25, 32, "·3-05-92", 11},
        {33, 39, "··2:07p", 12},
        {43, 45, "ARC", 13}},
       62},
      {"bright D: the colour after {DIR}", standard, &kD, 15, 0, 2, 1, {{23, 24, "··", 14}}, 59},
      {"bright two-column G: the size, date and time",
       [](Options& o) { o.twoColumns = -1; },
       &kG,
       14,
       0,
       3,
       1,
       {{13, 23, "··12345678·", 13},
        {24, 24, "N", 13},
        {25, 32, "11-23-91", 11},
        {33, 39, "·12:30a", 12}},
       40},
  };
  return cases;
}

TEST(EntryLayouts, WorkedExamplesCellByCell) {
  for (const LayoutCase& c : layoutCases()) {
    SCOPED_TRACE(c.label);
    ListingBench bench;
    Program& program = bench.program;
    c.setOptions(program.options);
    program.targetDrive = "C:";
    program.brightColors = c.brightColors;
    program.listing.entryCount = c.entryCount;
    // The size to print is an argument of its own, signed, beside the entry's unsigned size; here
    // the two agree, but other tests pass a size that differs from the entry's.
    printEntryLine(program, *c.entry, c.entryColour, static_cast<std::int64_t>(c.entry->size),
                   c.allocated);
    expectSpans(bench.screen.row(1), c.spans);
    // An end column of 81 means that the 80 columns are full and the console has not yet moved on.
    // The check of row 2 confirms that nothing spilled over.
    EXPECT_EQ(bench.console.column(), c.endColumn);
    EXPECT_EQ(bench.screen.trimmedRow(2), "");
  }
}

// Separators stop at 10,000,000, although that number with its commas would still fit the ten
// columns. 4294967296 is the first size past 32 bits and fits exactly. An 11-digit size overflows:
// it is printed in full behind a percent sign, taking 12 columns instead of 10.
TEST(EntryLayouts, SizesAtTheSeparatorThreshold) {
  struct {
    std::int64_t size;
    const char* columns13to22;
  } cases[] = {{0, "·········0"},     {9999999, "·9,999,999"},    {10000000, "··10000000"},
               {40000, "····40,000"}, {4294967296, "4294967296"}, {12345678901, "%12345678901"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    ListingBench bench;
    DirEntry entry = makeEntry("X", 0x20, static_cast<std::uint64_t>(c.size), 1992, 3, 5, 1, 2);
    printEntryLine(bench.program, entry, 14, c.size, 0);
    const std::string expected = dots(c.columns13to22);
    // The last column follows from the expected text, so the overflowing size is read whole: its
    // 12 characters end in column 24 rather than 22.
    EXPECT_EQ(VirtualScreen::text(bench.screen.row(1), 13, 12 + static_cast<int>(expected.size())),
              expected);
  }
}

// Hour 0 is 12 a.m., hour 12 is 12 p.m. and 23 is 11 p.m. The year keeps its last two digits, so
// 2107, the last year a DOS date can hold, prints as 07 just like 2007.
TEST(EntryLayouts, HoursDatesAndYears) {
  struct {
    int hour, minute, year, month, day;
    const char* columns25to39;
  } cases[] = {
      {0, 30, 1991, 11, 23, "11-23-91·12:30a"},  {12, 5, 1992, 3, 5, "·3-05-92·12:05p"},
      {23, 0, 2000, 1, 1, "·1-01-00·11:00p"},    {14, 7, 2007, 10, 9, "10-09-07··2:07p"},
      {11, 59, 2107, 12, 31, "12-31-07·11:59a"}, {1, 1, 1980, 1, 1, "·1-01-80··1:01a"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.columns25to39);
    ListingBench bench;
    const DirEntry entry = makeEntry("X", 0x20, 1, c.year, c.month, c.day, c.hour, c.minute);
    printEntryLine(bench.program, entry, 14, 1, 0);
    EXPECT_EQ(VirtualScreen::text(bench.screen.row(1), 25, 39), dots(c.columns25to39));
  }
}

// With consoleOutput at -1 the date and size follow the name; at 0 the line ends after the padded
// name. A subdirectory gets a backslash before the name, while the root, which already ends in
// one, does not get a second: the prefix is 8 columns for \UTIL and 3 for the root.
TEST(EntryLayouts, BarePathLines) {
  struct {
    const char* directory;
    const DirEntry* entry;
    int consoleOutput;
    std::vector<Span> spans;
    int endColumn;
  } cases[] = {
      {"\\UTIL",
       &kF,
       -1,
       {{1, 8, "C:\\UTIL\\", 7},
        {9, 20, "REPORT.TXT··", 14},
        {21, 30, "···3-05-92", 14},
        {31, 40, "·····1,234", 5}},
       41},
      {"\\UTIL", &kF, 0, {{1, 8, "C:\\UTIL\\", 7}, {9, 20, "REPORT.TXT··", 14}}, 21},
      {"\\",
       &kG,
       -1,
       {{1, 3, "C:\\", 7},
        {4, 15, "PAYROLL.DAT·", 14},
        {16, 25, "··11-23-91", 14},
        {26, 35, "··12345678", 5}},
       36},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.directory);
    ListingBench bench;
    // The directory must exist on the machine before the change into it, since the printed path
    // comes from the current directory.
    bench.machine.add({{"C:\\UTIL", 0x10}});
    bench.machine.changeDirectory(c.directory);
    Options& options = bench.program.options;
    options.barePaths = -1;
    options.consoleOutput = c.consoleOutput;
    options.twoColumns = options.hexDumpNames = options.showAllocated = -1;  // /B wins
    printEntryLine(bench.program, *c.entry, 14, static_cast<std::int64_t>(c.entry->size), 2048);
    expectSpans(bench.screen.row(1), c.spans);
    EXPECT_EQ(bench.console.column(), c.endColumn);
  }
}

TEST(EntryLayouts, ColourStaysInEffectAfterTheLine) {
  ListingBench bench;
  printEntryLine(bench.program, kD, 15, 0, 0);
  // The last cells printed for kD are in 14. The 12 is the colour that R-O has in this layout, in
  // effect even though kD is not read-only and nothing is printed in it.
  EXPECT_EQ(bench.console.color(), 12);
  bench.program.options.twoColumns = -1;
  bench.program.listing.entryCount = 3;
  // Drawing kG changes the colour again, its time being in 4, so a 12 afterwards is newly set and
  // not left over from the first line.
  printEntryLine(bench.program, kG, 14, 12345678, 0);
  EXPECT_EQ(bench.console.color(), 12);  // the odd cell sets 12 though it prints nothing after
}

// A file is split at its dot: the base is padded to eight columns, then come one blank and the
// extension. A directory keeps its name as written and is only padded to twelve, which is why
// OLD.BAK appears with both attributes. A dot with nothing after it, as in X., disappears for a
// file.
TEST(EntryLayouts, FormatName12) {
  struct {
    const char* name;
    int attribute;
    const char* form;
  } cases[] = {
      {".", 0x10, ".···········"},
      {"..", 0x10, "..··········"},
      {"OLD.BAK", 0x10, "OLD.BAK·····"},
      {"OLD.BAK", 0x20, "OLD······BAK"},
      {"README", 0x20, "README······"},
      {"SOURCE", 0x10, "SOURCE······"},
      {"REPORT.TXT", 0x21, "REPORT···TXT"},
      {"A.C", 0x00, "A········C··"},
      {"ABCDEFGH.XYZ", 0x20, "ABCDEFGH·XYZ"},
      {"X.", 0x20, "X···········"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(formatName12(c.name, c.attribute), dots(c.form)) << c.name;
  }
}

// The answer is 0 when the low six bits are exactly 0x20, and -1 otherwise. Bits 0x40 and 0x80 do
// not count: 0xE0 still gives 0, whereas 0x40 alone gives -1 because the archive bit is missing.
TEST(EntryLayouts, NotArchiveOnly) {
  struct {
    int attribute;
    int result;
  } cases[] = {{0x20, 0},  {0x60, 0},  {0xA0, 0},  {0xE0, 0},  {0x00, -1}, {0x21, -1},
               {0x22, -1}, {0x24, -1}, {0x28, -1}, {0x30, -1}, {0x40, -1}, {0x10, -1}};
  for (const auto& c : cases) {
    EXPECT_EQ(notArchiveOnly(c.attribute), c.result) << std::hex << c.attribute;
  }
}

// Sizes of 10^10 bytes or more take more than their ten columns and push the
// rest of the line right. The month, the hour and the /ND codes go through
// masks, which have no fit rule and wrap where the row ends; every other
// field is an item of its own that the fit rule moves to the next row alone.
TEST(EntryLayouts, LongSizesMoveEachFieldOnItsOwn) {
  // The entries' own size of 0 plays no part here; the size printed is the one given in the Cell.
  const DirEntry big = makeEntry("BIG.DAT", 0x20, 0, 2007, 1, 2, 12, 5);
  const DirEntry letters = makeEntry("ABCDEFGH.XYZ", 0x20, 0, 2007, 1, 2, 12, 5);
  // Cells of one case are printed one after another on the same bench. For /2 the first has an
  // even count and the second an odd one, so the right cell starts wherever the overlong left cell
  // ended.
  struct Cell {
    const DirEntry* entry;
    std::int64_t size;
    int entryCount;
  };
  const struct {
    const char* label;
    // Worked through for the first case: the 12-column size moves the bar from column 40 to 42,
    // and the second cell then needs 39 columns from 43 on. Its time reaches column 80 with 2:07,
    // and the p goes to row 2.
    std::function<void(Options&)> setOptions;
    std::vector<Cell> cells;
    std::string row1;
    std::string row2;
    int endColumn;
    int row2Colour;
  } cases[] = {
      {"/2: the second cell's letter alone",
       [](Options& o) { o.twoColumns = -1; },
       {{&big, 10000000000, 2}, {&kF, 1234, 3}},
       "BIG······DAT%10000000000···1-02-07·12:05p\xB3"
       "REPORT···TXT·····1,234R··3-05-92··2:07",
       "p",
       2,
       4},
      {"/2: the year alone, then the time",
       [](Options& o) { o.twoColumns = -1; },
       {{&big, std::numeric_limits<std::int64_t>::max(), 2}, {&kF, 1234, 3}},
       "BIG······DAT%9223372036854775807···1-02-07·12:05p\xB3"
       "REPORT···TXT·····1,234R··3-05-",
       "92··2:07p",
       10,
       3},
      {"/N: the last code alone",
       [](Options& o) { o.hexDumpNames = -1; },
       {{&letters, 10000000000000, 2}},
       "ABCDEFGH·XYZ%10000000000000···1-02-07·12:05p\xB3·41·42·43·44·45·46·47·48····58·59",
       "5A",
       4,
       12},
      {"/ND: a code through its mask wraps",
       [](Options& o) { o.decimalDumpNames = -1; },
       {{&kG, 10000000000, 2}},
       "PAYROLL··DAT%10000000000·N11-23-91\xB3·80··65··89··82··79··76··76··········68··65",
       "84",
       3,
       12},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    ListingBench bench;
    c.setOptions(bench.program.options);
    for (const Cell& cell : c.cells) {
      bench.program.listing.entryCount = cell.entryCount;
      printEntryLine(bench.program, *cell.entry, 14, cell.size, 0);
    }
    EXPECT_EQ(bench.screen.trimmedRow(1), dots(c.row1));
    EXPECT_EQ(bench.screen.trimmedRow(2), dots(c.row2));
    EXPECT_EQ(bench.screen.trimmedRow(3), "");
    // The column also counts blanks that trimmedRow drops: in the /N case 5A and the blank after
    // it leave the console in column 4.
    EXPECT_EQ(bench.console.column(), c.endColumn);
    // The colour of the first cell on row 2 tells which field moved there: 4 for the time, 3 for
    // the date, 12 for the name's codes.
    EXPECT_EQ(bench.screen.cell(2, 1).color, c.row2Colour);
  }
}

// The line built whole and the line printed field by field, on the display
// backends of the host.
enum class Backend { redirected, terminal, dumbTerminal };

// What one print leaves behind: the bytes that reached the sink, and the console's column and
// colour, which the next output would start from.
struct LineOutput {
  std::string bytes;
  int column = 0;
  int colour = 0;
  bool operator==(const LineOutput&) const = default;
};

// The layout takes the whole Program rather than its Options, because the right cell of /2 is
// chosen by the listing's entry count. The start column counts from 1.
struct LineCase {
  std::function<void(Program&)> layout;
  DirEntry entry;
  int entryColour;
  int brightColors;
  std::int64_t size;
  int startColumn;
};

// Runs one case from scratch on its own machine, display and console, so two calls that differ
// only in byFields can be compared directly.
LineOutput printedLine(Backend backend, const LineCase& c, bool byFields) {
  LineOutput output;
  {
    // The sink is declared before the display and console, so it is destroyed after them. The
    // inner block ends before output is returned, so the bytes include anything written while
    // these objects are torn down.
    StringSink sink(&output.bytes);
    std::unique_ptr<DisplayBackend> display;
    if (backend == Backend::redirected) {
      display = std::make_unique<RedirectedDisplay>(sink, TextEncoding::utf8);
    } else {
      // The dumb terminal differs from the full one in having both abilities switched off.
      TerminalAbilities abilities{TextEncoding::utf8, backend == Backend::terminal,
                                  backend == Backend::terminal};
      display = std::make_unique<TerminalDisplay>(sink, abilities);
    }
    MemoryMachine machine;
    machine.addDrive(DriveSetup{});
    machine.add({{"C:\\UTIL", 0x10}});
    // The /B layouts print the current directory, so it is made one other than the root.
    machine.changeDirectory("\\UTIL");
    Console console(*display);
    ScriptedVideo video = colourVga();
    Program program{machine, console, video, handleFailure};
    program.targetDrive = "C:";
    program.brightColors = c.brightColors;
    // Applied after the common settings, so that a layout can override them.
    c.layout(program);
    // Colour 2 appears in none of the expected spans, so a start colour that leaks into the line
    // can be told apart. The x's bring the console to startColumn: none for 1, and 80 for 81,
    // which fills the row.
    console.setColor(2);
    console.printText(std::string(static_cast<std::size_t>(c.startColumn - 1), 'x'));
    // Rounded down to a multiple of 4096: 1234 gives 0 and 1234567 gives 1232896. Rounding up
    // would overflow for the largest 64-bit size.
    const std::int64_t allocated = c.size - c.size % 4096;
    if (byFields) {
      printEntryLineByFields(program, c.entry, c.entryColour, c.size, allocated);
    } else {
      printEntryLine(program, c.entry, c.entryColour, c.size, allocated);
    }
    output.column = console.column();
    output.colour = console.color();
  }
  return output;
}

// Every switch that changes the entry line, alone and where two of them meet
// (the markers of /2, /N, /ND and /Z; which layout wins).
const std::vector<std::pair<const char*, std::function<void(Program&)>>>& lineLayouts() {
  using P = Program&;
  static const std::vector<std::pair<const char*, std::function<void(Program&)>>> layouts = {
      {"standard", [](P) {}},
      {"/2 left", [](P p) { p.options.twoColumns = -1; }},
      {"/2 right",
       [](P p) {
         p.options.twoColumns = -1;
         // An odd count selects the right-hand cell.
         p.listing.entryCount = 3;
       }},
      {"/4", [](P p) { p.options.fourColumns = -1; }},
      {"/N", [](P p) { p.options.hexDumpNames = -1; }},
      {"/ND", [](P p) { p.options.decimalDumpNames = -1; }},
      {"/Z", [](P p) { p.options.showAllocated = -1; }},
      {"/2 /N /Z",
       [](P p) { p.options.twoColumns = p.options.hexDumpNames = p.options.showAllocated = -1; }},
      {"/N /Z", [](P p) { p.options.hexDumpNames = p.options.showAllocated = -1; }},
      {"/ND /Z", [](P p) { p.options.decimalDumpNames = p.options.showAllocated = -1; }},
      {"/4 /Z", [](P p) { p.options.fourColumns = p.options.showAllocated = -1; }},
      {"/B to a file",
       [](P p) {
         p.options.barePaths = -1;
         p.options.consoleOutput = -1;
       }},
      {"/B to a device",
       [](P p) {
         p.options.barePaths = -1;
         p.options.consoleOutput = 0;
       }},
      {"/B /2 /N /Z",
       [](P p) {
         // The other layout switches are set as well, to check that both ways of printing let /B
         // win.
         p.options.barePaths = p.options.twoColumns = -1;
         p.options.hexDumpNames = p.options.showAllocated = p.options.consoleOutput = -1;
       }},
  };
  return layouts;
}

// The line by fields is the reference. An ASSERT leaves only this function, so the first
// difference skips the remaining backends of this case while the caller goes on with the next one.
void expectSameLine(const LineCase& c) {
  for (const Backend backend : {Backend::redirected, Backend::terminal, Backend::dumbTerminal}) {
    SCOPED_TRACE(static_cast<int>(backend));
    const LineOutput general = printedLine(backend, c, true);
    const LineOutput built = printedLine(backend, c, false);
    ASSERT_EQ(built.bytes, general.bytes);
    ASSERT_EQ(built.column, general.column);
    ASSERT_EQ(built.colour, general.colour);
  }
}

TEST(EntryLayouts, BuiltLineIsTheLineByFieldsInEveryLayoutColourAndAttribute) {
  for (const auto& [label, layout] : lineLayouts()) {
    // The values 0 to 0x3F are the combinations of the six low attribute bits, including ones a
    // disk would hardly hold, such as a volume label that is also a directory.
    for (int attribute = 0; attribute < 0x40; ++attribute) {
      for (const int entryColour : {14, 6, 9, 15}) {
        for (const int bright : {0, 1}) {
          SCOPED_TRACE(testing::Message() << label << " attribute " << attribute << " colour "
                                          << entryColour << " bright " << bright);
          DirEntry entry = makeEntry("REPORT.TXT", attribute, 1234, 1992, 3, 5, 14, 7);
          expectSameLine({layout, entry, entryColour, bright, 1234, 1});
        }
      }
    }
  }
}

// Every two-digit value in each of the date's and the time's fields, and
// every hour of the day.
TEST(EntryLayouts, BuiltLineIsTheLineByFieldsForEveryTwoDigitValue) {
  for (int value = 0; value < 100; ++value) {
    SCOPED_TRACE(value);
    // One value fills several fields at once: 37 gives the year 1937, month 37, day 37, hour 13
    // and minute 37. Only the digits matter here, so impossible dates are fine; the hour alone is
    // kept in range.
    const DirEntry entry =
        makeEntry("REPORT.TXT", 0x20, 1234, 1900 + value, value, value, value % 24, value);
    expectSameLine({[](Program&) {}, entry, 14, 0, 1234, 1});
  }
}

// Names, sizes, times and the column a line starts at: where the line is
// built whole (the standard line from column 1 with its columns fixed, or any
// line in a LineBuffer) and where it must go field by field (the fit rule, a
// tab stop behind the column, a bell in a name), the output is the same. A
// case a layout, so that the layouts' cases run side by side.
class BuiltLineByLayout : public testing::TestWithParam<std::size_t> {};

TEST_P(BuiltLineByLayout, IsTheLineByFieldsForNamesSizesAndColumns) {
  // Besides ordinary names there are control codes, bytes above 0x7F, an empty name, a missing
  // base or extension, and parts longer than the 8 and 3 columns they get.
  const char* names[] = {"REPORT.TXT",
                         "SOURCE",
                         "A.B",
                         "X.",
                         "ABCDEFGH.XYZ",
                         "\x80\xB3Z.\xE1",
                         "BEL\x07.TXT",
                         "CR\r",
                         "NAME.\xE1X",
                         "DEL.\x7F",
                         "~\x1F.",
                         ".AB",
                         "LONGNAMEWITHOUTADOT",
                         "",
                         "ABCDEFGHIJ.X",
                         "NAME.LONGEXT"};
  // Sizes stand on both sides of the points where the form changes: 1000 for the first separator,
  // 10,000,000 for dropping them, and 10,000,000,000 for outgrowing the field.
  const std::int64_t sizes[] = {0,
                                7,
                                999,
                                1000,
                                1234567,
                                9999999,
                                10000000,
                                9999999999,
                                10000000000,
                                12345678901,
                                std::numeric_limits<std::int64_t>::max()};
  const int times[][2] = {{0, 0}, {12, 5}, {23, 59}};
  const auto& [label, layout] = lineLayouts().at(GetParam());
  for (const char* name : names) {
    for (const std::int64_t size : sizes) {
      for (const auto& time : times) {
        // Column 41 is where the second cell of /2 begins, 80 is the last of the row, and 81 is a
        // row already full.
        for (const int startColumn : {1, 27, 40, 41, 60, 69, 70, 79, 80, 81}) {
          SCOPED_TRACE(testing::Message() << label << " name " << name << " size " << size
                                          << " hour " << time[0] << " column " << startColumn);
          for (const int attribute : {0x00, 0x10, 0x21}) {
            DirEntry entry = makeEntry(name, attribute, static_cast<std::uint64_t>(size), 2007,
                                       10, 9, time[0], time[1]);
            expectSameLine({layout, entry, 14, 1, size, startColumn});
          }
        }
      }
    }
  }
}

// The range takes its end from the table, so a layout added there gets its own test without a
// change here.
INSTANTIATE_TEST_SUITE_P(EntryLayouts, BuiltLineByLayout,
                         testing::Range(std::size_t{0}, lineLayouts().size()),
                         [](const testing::TestParamInfo<std::size_t>& info) {
                           // Labels contain slashes and blanks, which GoogleTest does not accept
                           // in a test name. The resulting names must also differ, so two layouts
                           // must not share a label.
                           return nameFor(lineLayouts().at(info.param).first);
                         });

// The bytes of a name are drawn as the characters of the code page in every
// layout: a bell in a name never sounds and a line end never breaks the row.
TEST(EntryLayouts, ControlCodesOfANameAreDrawnNeverActedOn) {
  // The bell sits in the base and the carriage return in the extension, so both halves of the
  // split name are covered. The escape code is in both entries.
  const DirEntry controls = makeEntry("B\aL.\r\x1b", 0x20, 1234, 1992, 3, 5, 14, 7);
  // 01h and 02h were always drawn: the same line with them in place.
  const DirEntry plain = makeEntry("B\x01L.\x02\x1b", 0x20, 1234, 1992, 3, 5, 14, 7);
  for (const auto& [label, layout] : lineLayouts()) {
    SCOPED_TRACE(label);
    int plainEnd = 0;
    // The plain entry has to come first, because its end column is what the other one is compared
    // with.
    for (const DirEntry* entry : {&plain, &controls}) {
      ListingBench bench;
      bench.machine.add({{"C:\\UTIL", 0x10}});
      bench.machine.changeDirectory("\\UTIL");
      bench.program.targetDrive = "C:";
      layout(bench.program);
      printEntryLine(bench.program, *entry, 14, 1234, 4096);
      EXPECT_EQ(bench.screen.bellCount(), 0);
      // Text on row 2 would mean that the carriage return had been acted on as a line end.
      EXPECT_EQ(bench.screen.trimmedRow(2), "");
      if (entry == &plain) {
        plainEnd = bench.console.column();
        continue;
      }
      EXPECT_EQ(bench.console.column(), plainEnd);
      const std::string row = bench.screen.rowText(1);
      const bool bare = bench.program.options.barePaths != 0;
      // The bare line starts with C:\UTIL\, eight columns, and then has the name unsplit and
      // padded to twelve. The other layouts start with the split form: three characters, six
      // blanks, then the extension's two codes and a blank.
      EXPECT_EQ(row.substr(bare ? 8 : 0, 12), bare ? "B\aL.\r\x1b      " : "B\aL      \r\x1b ");
    }
  }
}

}  // namespace
}  // namespace vex::test
