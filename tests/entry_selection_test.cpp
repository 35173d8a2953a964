/*
 * Drives processEntry with one directory entry at a time and checks what it does with it: whether
 * the entry passes the option filters, what reaches the screen and how the running totals change.
 * A case builds a DirEntry, sets options or listing state on a fresh ListingBench, and calls
 * select, which stores the entry in the program's find record before processEntry runs. The
 * outcome is then read from the two returned flags, the bench's screen and the listing state.
 * Options and listing must be set before select, because processEntry acts on them during the
 * call. Flags follow the convention of -1 for true and 0 for false.
 */
#include "listing/entry_selection.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>

#include "listing_bench.h"
#include "run/run_end.h"

namespace vex::test {
namespace {

// Holds the two flags processEntry writes through its reference parameters. They are separate
// because an entry can be shown without being counted, as directories are under recursion.
struct Selection {
  int shown = 0;
  int counted = 0;
};

// Puts the entry into the find record and hands it to processEntry as the walk would.
Selection select(ListingBench& bench, const DirEntry& entry) {
  bench.program.dos.findRecord().storeEntry(entry);
  // 7 is neither 0 nor -1, so a flag left untouched fails whichever outcome a case expects.
  Selection result{7, 7};  // processEntry must clear both
  // The name is passed with extra characters behind it and its true length beside it, so the
  // length, not the end of the string, has to mark where the name stops. For FILE.TXT the length
  // is 8.
  processEntry(bench.program, entry.name + "GARBAGE", static_cast<int>(entry.name.size()),
               result.shown, result.counted);
  return result;
}

// Builds a plain archived file of 100 bytes; only the time stamp varies. The filter tests rely on
// the 100 when they check totalBytes.
DirEntry stamped(int year, int month, int day, int hour, int minute) {
  DirEntry entry;
  entry.name = "FILE.TXT";
  entry.attribute = 0x20;
  entry.size = 100;
  entry.year = year;
  entry.month = month;
  entry.day = day;
  entry.hour = hour;
  entry.minute = minute;
  return entry;
}

// Uses a fixed stamp, which plays no part as long as no date or time filter is set. The size
// argument applies to files only: with the directory bit set, the entry becomes SUBDIR with size 0
// whatever was passed.
DirEntry withAttribute(int attribute, std::uint64_t size = 100) {
  DirEntry entry = stamped(1992, 3, 5, 14, 7);
  entry.attribute = attribute;
  entry.size = size;
  if (attribute & kDirectory) {
    entry.name = "SUBDIR";
    entry.size = 0;
  }
  return entry;
}

// One filter setting and one time stamp. The label repeats the switch as typed, while setFilter
// writes the option fields directly, so no command line is parsed here.
struct FilterCase {
  const char* label;
  std::function<void(Options&)> setFilter;
  int year, month, day, hour, minute;
  bool kept;
};

// The lower time bound has its own fields, afterHour and afterMinute. The bound is inclusive:
// 14:30 is kept and 14:29 is dropped.
void after1430(Options& o) {
  o.timeAfter = -1;
  o.afterHour = 14;
  o.afterMinute = 30;
}
// The upper time bound is read from parsedHour and parsedMinute, not from the fields of the lower
// bound. It is inclusive too, so 14:30 is kept and 14:31 is dropped.
void before1430(Options& o) {
  o.timeBefore = -1;
  o.parsedHour = 14;
  o.parsedMinute = 30;
}
// The upper date bound uses the parsed fields, while the lower bound below uses the filter fields.
// This lets both be active at once and form a range.
void onOrBefore5Mar1992(Options& o) {
  o.dateBefore = -1;
  o.parsedYear = 1992;
  o.parsedMonth = 3;
  o.parsedDay = 5;
}
// These filter fields are also the ones dateEquals compares with, so an exact date and a lower
// bound always share one date.
void onOrAfter5Mar1992(Options& o) {
  o.dateOnOrAfter = -1;
  o.filterYear = 1992;
  o.filterMonth = 3;
  o.filterDay = 5;
}

// The cases sit on both sides of each limit. They also include dates whose month or day alone
// would mislead: 31 December 1991 is before 5 March 1992 although its month and day are larger, so
// the year has to be compared first.
TEST(ProcessEntry, TimeAndDateFilters) {
  const FilterCase cases[] = {
      {"/: 14:30", after1430, 1992, 1, 1, 14, 30, true},
      {"/: 14:30", after1430, 1992, 1, 1, 14, 31, true},
      {"/: 14:30", after1430, 1992, 1, 1, 15, 0, true},
      {"/: 14:30", after1430, 1992, 1, 1, 14, 29, false},
      {"/: 14:30", after1430, 1992, 1, 1, 13, 59, false},
      {"/; 14:30", before1430, 1992, 1, 1, 14, 30, true},
      {"/; 14:30", before1430, 1992, 1, 1, 9, 0, true},
      {"/; 14:30", before1430, 1992, 1, 1, 14, 31, false},
      {"/; 14:30", before1430, 1992, 1, 1, 15, 0, false},
      {"/: **:30", [](Options& o) { o.timeAfter = -1, o.afterHour = -1, o.afterMinute = 30; }, 1992,
       1, 1, 3, 30, true},
      {"/: **:30", [](Options& o) { o.timeAfter = -1, o.afterHour = -1, o.afterMinute = 30; }, 1992,
       1, 1, 23, 59, true},
      {"/: **:30", [](Options& o) { o.timeAfter = -1, o.afterHour = -1, o.afterMinute = 30; }, 1992,
       1, 1, 23, 29, false},
      {"/: 14:**", [](Options& o) { o.timeAfter = -1, o.afterHour = 14, o.afterMinute = -1; }, 1992,
       1, 1, 14, 0, true},
      {"/: 14:**", [](Options& o) { o.timeAfter = -1, o.afterHour = 14, o.afterMinute = -1; }, 1992,
       1, 1, 13, 59, false},
      {"/= **-15-****",
       [](Options& o) {
         // -1 stands for a part given as asterisks and matches anything. Only the day is compared
         // here, so 15 July 1985 and 15 December 2003 both pass, and 16 December 2003 does not.
         o.dateEquals = -1, o.filterYear = -1, o.filterMonth = -1, o.filterDay = 15;
       },
       1985, 7, 15, 0, 0, true},
      {"/= **-15-****",
       [](Options& o) {
         o.dateEquals = -1, o.filterYear = -1, o.filterMonth = -1, o.filterDay = 15;
       },
       2003, 12, 15, 0, 0, true},
      {"/= **-15-****",
       [](Options& o) {
         o.dateEquals = -1, o.filterYear = -1, o.filterMonth = -1, o.filterDay = 15;
       },
       2003, 12, 16, 0, 0, false},
      {"/= 03-05-1992",
       [](Options& o) {
         // Month and day agree with the entry of 1993, so the year alone must drop it.
         o.dateEquals = -1, o.filterYear = 1992, o.filterMonth = 3, o.filterDay = 5;
       },
       1993, 3, 5, 0, 0, false},
      {"/- 03-05-1992", onOrBefore5Mar1992, 1992, 3, 5, 0, 0, true},
      {"/- 03-05-1992", onOrBefore5Mar1992, 1992, 2, 28, 0, 0, true},
      {"/- 03-05-1992", onOrBefore5Mar1992, 1991, 12, 31, 0, 0, true},
      {"/- 03-05-1992", onOrBefore5Mar1992, 1992, 3, 6, 0, 0, false},
      {"/- 03-05-1992", onOrBefore5Mar1992, 1993, 1, 1, 0, 0, false},
      {"/+ 03-05-1992", onOrAfter5Mar1992, 1992, 3, 5, 0, 0, true},
      {"/+ 03-05-1992", onOrAfter5Mar1992, 1993, 1, 1, 0, 0, true},
      {"/+ 03-05-1992", onOrAfter5Mar1992, 1992, 3, 4, 0, 0, false},
      {"/+ and /- keep a range, both ends",
       [](Options& o) {
         onOrAfter5Mar1992(o);
         onOrBefore5Mar1992(o);
         // Must come after onOrBefore5Mar1992, which sets the month to 3. The range then runs from
         // 5 March to 5 April 1992: 5 April is kept and 6 April is dropped.
         o.parsedMonth = 4;
       },
       1992, 4, 5, 0, 0, true},
      {"/+ and /- keep a range, both ends",
       [](Options& o) {
         onOrAfter5Mar1992(o);
         onOrBefore5Mar1992(o);
         o.parsedMonth = 4;
       },
       1992, 4, 6, 0, 0, false},
      {"/= and /+ keep the day",
       [](Options& o) {
         onOrAfter5Mar1992(o);
         // Reuses the date that onOrAfter5Mar1992 stored. 6 March passes the lower bound but fails
         // the equality, so an entry has to satisfy every active filter to be kept.
         o.dateEquals = -1;
       },
       1992, 3, 6, 0, 0, false},
      {"no filter", [](Options&) {}, 2107, 12, 31, 23, 59, true},
  };
  for (const FilterCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.label << " entry " << c.year << "-" << c.month << "-"
                                    << c.day << " " << c.hour << ":" << c.minute);
    // A new bench for each case keeps options, totals and screen rows of one case from leaking
    // into the next.
    ListingBench bench;
    c.setFilter(bench.program.options);
    const Selection result = select(bench, stamped(c.year, c.month, c.day, c.hour, c.minute));
    EXPECT_EQ(result.shown, c.kept ? -1 : 0);
    EXPECT_EQ(result.counted, c.kept ? -1 : 0);
    EXPECT_EQ(bench.program.listing.totalBytes, c.kept ? 100 : 0);
    // A dropped entry must leave the first row blank, and a kept one must have printed there.
    EXPECT_EQ(bench.screen.trimmedRow(1).empty(), !c.kept);
  }
}

// Switches combine by narrowing. /S /H needs both bits, so 0x06 passes and 0x04 does not. /A with
// -A keeps nothing, since one demands the archive bit and the other rejects it. -A applies to
// directories as well: 0x30 is dropped.
TEST(ProcessEntry, AttributeSwitches) {
  struct {
    const char* label;
    std::function<void(Options&)> set;
    int attribute;
    bool kept;
  } cases[] = {
      {"/A", [](Options& o) { o.onlyArchive = -1; }, 0x20, true},
      {"/A", [](Options& o) { o.onlyArchive = -1; }, 0x00, false},
      {"/A -A", [](Options& o) { o.onlyArchive = o.excludeArchive = -1; }, 0x20, false},
      {"/A -A", [](Options& o) { o.onlyArchive = o.excludeArchive = -1; }, 0x00, false},
      {"/D", [](Options& o) { o.onlyDirs = -1; }, 0x10, true},
      {"/D", [](Options& o) { o.onlyDirs = -1; }, 0x20, false},
      {"/S", [](Options& o) { o.onlySystem = -1; }, 0x04, true},
      {"/S", [](Options& o) { o.onlySystem = -1; }, 0x02, false},
      {"/H", [](Options& o) { o.onlyHidden = -1; }, 0x22, true},
      {"/H", [](Options& o) { o.onlyHidden = -1; }, 0x20, false},
      {"/S /H", [](Options& o) { o.onlySystem = o.onlyHidden = -1; }, 0x06, true},
      {"/S /H", [](Options& o) { o.onlySystem = o.onlyHidden = -1; }, 0x04, false},
      {"/R", [](Options& o) { o.onlyReadOnly = -1; }, 0x21, true},
      {"/R", [](Options& o) { o.onlyReadOnly = -1; }, 0x20, false},
      {"-R", [](Options& o) { o.excludeReadOnly = -1; }, 0x21, false},
      {"-R", [](Options& o) { o.excludeReadOnly = -1; }, 0x10, true},
      {"-A", [](Options& o) { o.excludeArchive = -1; }, 0x20, false},
      {"-A", [](Options& o) { o.excludeArchive = -1; }, 0x01, true},
      {"-A on an archived directory", [](Options& o) { o.excludeArchive = -1; }, 0x30, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.label << " attribute " << std::hex << c.attribute);
    ListingBench bench;
    c.set(bench.program.options);
    EXPECT_EQ(select(bench, withAttribute(c.attribute)).shown, c.kept ? -1 : 0);
  }
}

// The colour follows a precedence. The directory bit wins over system, and system wins over
// hidden: 0x12 gives 15, 0x06 gives 9 and 0x02 gives 6. Read-only and archive change nothing, so
// 0x21 stays at 14. The attributes 0x08, 0x60 and 0xA0 also give 15 without the directory bit.
TEST(ProcessEntry, EntryColours) {
  struct {
    int attribute;
    int colour;
  } cases[] = {{0x20, 14}, {0x21, 14}, {0x01, 14}, {0x00, 14}, {0x22, 6},  {0x02, 6},
               {0x24, 9},  {0x06, 9},  {0x27, 9},  {0x10, 15}, {0x30, 15}, {0x12, 15},
               {0x14, 15}, {0x08, 15}, {0x60, 15}, {0xA0, 15}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "attribute " << std::hex << c.attribute);
    ListingBench bench;
    select(bench, withAttribute(c.attribute));
    EXPECT_EQ(bench.screen.cell(1, 1).color, c.colour);
  }
}

// Allocation rounds up to whole clusters: 2049 bytes need two clusters of 2048, hence 4096, while
// an empty file takes none. A cluster size of zero or below means no rounding, so the plain size
// is added. The 5000000000 case needs more than 32 bits.
TEST(ProcessEntry, SizesAndClusterRounding) {
  struct {
    std::uint64_t size;
    std::int64_t clusterBytes;
    std::int64_t allocated;
  } cases[] = {
      {0, 2048, 0},         {1, 2048, 2048},
      {2048, 2048, 2048},   {2049, 2048, 4096},
      {40000, 2048, 40960}, {40000, 0, 40000},
      {5000, -32768, 5000}, {5000000000, 32768, 5000003584},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.size << " bytes, clusters of " << c.clusterBytes);
    ListingBench bench;
    ListingState& listing = bench.program.listing;
    listing.clusterBytes = c.clusterBytes;
    // Different non-zero starting values show that each total is added to rather than overwritten,
    // and that the two are not mixed up.
    listing.totalBytes = 10;
    listing.totalAllocated = 20;
    const Selection result = select(bench, withAttribute(0x20, c.size));
    EXPECT_EQ(result.counted, -1);
    EXPECT_EQ(listing.foundFile, -1);
    EXPECT_EQ(listing.totalBytes, 10 + static_cast<std::int64_t>(c.size));
    EXPECT_EQ(listing.totalAllocated, 20 + c.allocated);
  }
}

// Totals stop at the largest signed 64-bit value instead of wrapping. In the first case 1000 bytes
// round to 2048, which brings the allocated total exactly to the limit. Rounding can overflow by
// itself: the limit is 2047 above the last multiple of 2048, so any size past that multiple is
// held at the limit. A size too large for the signed type counts as the limit.
TEST(ProcessEntry, TotalsAndRoundingHoldAtTheLargestFigure) {
  constexpr std::int64_t kLargest = std::numeric_limits<std::int64_t>::max();
  constexpr std::uint64_t kLargestSize = static_cast<std::uint64_t>(kLargest);
  struct {
    const char* label;
    std::uint64_t size;
    std::int64_t clusterBytes;
    std::int64_t totalBefore;
    std::int64_t totalBytes;
    std::int64_t totalAllocated;
  } cases[] = {
      {"the sum just fits", 1000, 2048, kLargest - 2048, kLargest - 1048, kLargest},
      {"the sum does not fit", 4096, 2048, kLargest - 2048, kLargest, kLargest},
      {"rounding up would not fit", kLargestSize, 2048, 0, kLargest, kLargest},
      {"the last whole cluster", kLargestSize - 2047, 2048, 0, kLargest - 2047, kLargest - 2047},
      {"beyond a figure", ~0ULL, 2048, 0, kLargest, kLargest},
      {"beyond a figure, no cluster size", ~0ULL, 0, 0, kLargest, kLargest},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    ListingBench bench;
    ListingState& listing = bench.program.listing;
    listing.clusterBytes = c.clusterBytes;
    listing.totalBytes = c.totalBefore;
    listing.totalAllocated = c.totalBefore;
    select(bench, withAttribute(0x20, c.size));
    EXPECT_EQ(listing.totalBytes, c.totalBytes);
    EXPECT_EQ(listing.totalAllocated, c.totalAllocated);
  }
}

TEST(ProcessEntry, AllocatedSizeReachesTheLine) {
  ListingBench bench;
  bench.program.options.showAllocated = -1;
  bench.program.targetDrive = "C:";
  bench.program.listing.clusterBytes = 2048;
  select(bench, withAttribute(0x20, 2049));
  // The allocated figure is the rounded one, 4,096, while the size column checked next keeps the
  // real 2,049. Both are right-aligned in their columns.
  EXPECT_EQ(VirtualScreen::text(bench.screen.row(1), 44, 54), dots("······4,096"));
  EXPECT_EQ(VirtualScreen::text(bench.screen.row(1), 13, 22), dots("·····2,049"));
}

// foundFile staying 0 is what sets a directory apart from an empty file, which adds no bytes
// either but does set the flag.
TEST(ProcessEntry, DirectoriesAddNothingToTheTotals) {
  ListingBench bench;
  ListingState& listing = bench.program.listing;
  listing.clusterBytes = 2048;
  const Selection result = select(bench, withAttribute(0x10));
  EXPECT_EQ(result.shown, -1);
  EXPECT_EQ(result.counted, -1);
  EXPECT_EQ(listing.foundFile, 0);
  EXPECT_EQ(listing.totalBytes, 0);
  EXPECT_EQ(listing.totalAllocated, 0);
}

// With recurse set, a directory is still printed but its counted flag stays 0. Files are counted
// as before.
TEST(ProcessEntry, RecursionShowsDirectoriesWithoutCounting) {
  ListingBench bench;
  bench.program.options.recurse = -1;
  const Selection directory = select(bench, withAttribute(0x10));
  EXPECT_EQ(directory.shown, -1);
  EXPECT_EQ(directory.counted, 0);
  const Selection file = select(bench, withAttribute(0x20));
  EXPECT_EQ(file.counted, -1);
}

// The option hideEntries is meant here, not the hidden attribute. Both returned flags stay 0, so
// processEntry raises entryCount itself, and it leaves out directories when recursing. File sizes
// still go into the totals.
TEST(ProcessEntry, HiddenEntriesAreCountedNotPrinted) {
  struct {
    int recurse;
    int attribute;
    int countAdded;
    int foundFile;
    std::int64_t totalBytes;
  } cases[] = {
      {0, 0x20, 1, -1, 100},
      {0, 0x10, 1, 0, 0},
      {-1, 0x20, 1, -1, 100},
      {-1, 0x10, 0, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "recurse " << c.recurse << " attribute " << c.attribute);
    ListingBench bench;
    bench.program.options.hideEntries = -1;
    bench.program.options.recurse = c.recurse;
    // Starting at 5 shows that the count is raised by one, not set.
    bench.program.listing.entryCount = 5;
    const Selection result = select(bench, withAttribute(c.attribute));
    EXPECT_EQ(result.shown, 0);
    EXPECT_EQ(result.counted, 0);
    EXPECT_EQ(bench.program.listing.entryCount, 5 + c.countAdded);
    EXPECT_EQ(bench.program.listing.foundFile, c.foundFile);
    EXPECT_EQ(bench.program.listing.totalBytes, c.totalBytes);
    EXPECT_EQ(bench.screen.lines().size(), 0u);
  }
}

// The filters must run before the counting that hideEntries does: a file rejected by onlyDirs may
// not touch the count, the flag or the total.
TEST(ProcessEntry, DroppedEntryUnderHideEntriesLeavesNoTrace) {
  ListingBench bench;
  bench.program.options.hideEntries = -1;
  bench.program.options.onlyDirs = -1;
  select(bench, withAttribute(0x20));
  EXPECT_EQ(bench.program.listing.entryCount, 0);
  EXPECT_EQ(bench.program.listing.foundFile, 0);
  EXPECT_EQ(bench.program.listing.totalBytes, 0);
}

// The keyboard is polled before the entry is printed or totalled, and also for entries the filters
// drop. Otherwise a long run of filtered entries could not be interrupted.
TEST(ProcessEntry, StopKeysEndTheRunForEveryEntry) {
  struct {
    int key;
    bool dropped;
  } cases[] = {{kKeyCtrlC, false}, {kKeyEsc, false}, {kKeyCtrlC, true}, {kKeyEsc, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "key " << c.key << (c.dropped ? " dropped entry" : ""));
    ListingBench bench;
    bench.program.options.onlyDirs = c.dropped ? -1 : 0;
    bench.machine.keyAtPoll(1, c.key);
    // The stop arrives as a RunEnded exception, so select never returns and the checks after it
    // read the bench's state.
    EXPECT_THROW(select(bench, withAttribute(0x20)), RunEnded);
    EXPECT_EQ(bench.screen.lines().size(), 0u);
    EXPECT_EQ(bench.program.listing.totalBytes, 0);
  }
}

// Each entry takes exactly one key, whether it is kept or dropped, and a key that is not a stop
// key has no effect on the result.
TEST(ProcessEntry, OtherKeysAreSwallowed) {
  ListingBench bench;
  bench.machine.keyAtPoll(1, 'A');
  bench.machine.keyAtPoll(1, 256 + 72);  // Up
  bench.program.options.onlyDirs = -1;
  select(bench, withAttribute(0x20));  // dropped, still polled
  bench.program.options.onlyDirs = 0;
  EXPECT_EQ(select(bench, withAttribute(0x20)).shown, -1);
  // Has to be checked before the direct pollKey call below, which is a poll of its own.
  EXPECT_EQ(bench.machine.pollCount(), 2);
  EXPECT_EQ(bench.machine.pollKey(), 0);  // both keys were taken
}

}  // namespace
}  // namespace vex::test
