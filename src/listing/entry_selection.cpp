/*
 * Decides whether the entry in the find record belongs in the listing, then adds it to the running
 * totals and prints or counts it. The time, date and attribute tests run in that order, and the
 * first to fail ends the work before a total changes. The totals live in program.listing and build
 * up from call to call until the summary prints them. Two flags tell the caller what happened, and
 * it uses them to break lines and advance the position count.
 */
#include "listing/entry_selection.h"

#include <cstdint>
#include <limits>

#include "listing/entry_layouts.h"
#include "run/program.h"
#include "run/run_end.h"

namespace vex {

namespace {

// -1 in a filter value stands for the entry's own value.
int orOwn(int filterValue, int own) { return filterValue == -1 ? own : filterValue; }

// Both bounds are inclusive and seconds play no part. With an after time of 10:30, 10:29 fails
// while 10:30 and 11:00 pass. An hour of -1 becomes the entry's own hour, so the minute alone
// decides.
bool passesTimeFilters(const Options& options, int hour, int minute) {
  if (options.timeAfter) {
    const int h = orOwn(options.afterHour, hour);
    const int m = orOwn(options.afterMinute, minute);
    if (h > hour || (h == hour && m > minute)) {
      return false;
    }
  }
  if (options.timeBefore) {
    const int h = orOwn(options.parsedHour, hour);
    const int m = orOwn(options.parsedMinute, minute);
    if (h < hour || (h == hour && m < minute)) {
      return false;
    }
  }
  return true;
}

// Compares the filter date with the entry's date, year first: <0, 0 or >0.
int compareDates(int year, int month, int day, int entryYear, int entryMonth, int entryDay) {
  if (year != entryYear) {
    return year < entryYear ? -1 : 1;
  }
  if (month != entryMonth) {
    return month < entryMonth ? -1 : 1;
  }
  if (day != entryDay) {
    return day < entryDay ? -1 : 1;
  }
  return 0;
}

// The equal and on-or-after tests share the filter fields; the upper bound has its own parsed
// fields, so a range can be given. A year of -1 with month 12 and day 25 matches that day in any
// year. The upper bound lets its own day through.
bool passesDateFilters(const Options& options, int year, int month, int day) {
  const int fy = orOwn(options.filterYear, year);
  const int fm = orOwn(options.filterMonth, month);
  const int fd = orOwn(options.filterDay, day);
  if (options.dateEquals && compareDates(fy, fm, fd, year, month, day) != 0) {
    return false;
  }
  if (options.dateOnOrAfter && compareDates(fy, fm, fd, year, month, day) > 0) {
    return false;
  }
  if (options.dateBefore) {
    const int py = orOwn(options.parsedYear, year);
    const int pm = orOwn(options.parsedMonth, month);
    const int pd = orOwn(options.parsedDay, day);
    if (compareDates(py, pm, pd, year, month, day) < 0) {
      return false;
    }
  }
  return true;
}

bool passesAttributeSwitches(const Options& options, int attribute) {
  struct Rule {
    int flag;
    int bit;
    bool dropWhenSet;
  };
  const Rule rules[] = {
      {options.onlyArchive, kArchive, false},   {options.onlyDirs, kDirectory, false},
      {options.onlySystem, kSystem, false},     {options.onlyHidden, kHidden, false},
      {options.onlyReadOnly, kReadOnly, false}, {options.excludeReadOnly, kReadOnly, true},
      {options.excludeArchive, kArchive, true},
  };
  for (const Rule& rule : rules) {
    const bool hasBit = (attribute & rule.bit) != 0;
    // An "only" rule rejects a missing bit, an "exclude" rule a set one. Active rules add up: with
    // onlySystem and onlyHidden an entry needs both bits.
    if (rule.flag && hasBit == rule.dropWhenSet) {
      return false;
    }
  }
  return true;
}

int entryColourFor(int attribute) {
  // Archive and read-only are masked out first, so they never affect the colour. A hidden
  // directory matches no case and gets the default.
  switch (attribute & ~(kArchive | kReadOnly)) {
    case 0:
      return 14;
    case kHidden:
      return 6;
    case kSystem:
    case kSystem | kHidden:
      return 9;
    default:  // a plain directory and everything else
      return 15;
  }
}

constexpr std::int64_t kLargestFigure = std::numeric_limits<std::int64_t>::max();

// Figures are signed 64-bit: a size beyond them is held at the largest.
std::int64_t heldFigure(std::uint64_t value) {
  return value > static_cast<std::uint64_t>(kLargestFigure) ? kLargestFigure
                                                            : static_cast<std::int64_t>(value);
}

// Totals stop at the largest figure instead of wrapping.
void addToTotal(std::int64_t& total, std::int64_t amount) {
  // Tested by subtraction, because the sum itself could overflow, which is undefined for signed
  // integers.
  if (amount > 0 && total > kLargestFigure - amount) {
    total = kLargestFigure;
    return;
  }
  total += amount;
}

// The size rounded up to whole clusters, held at the largest figure.
std::int64_t allocatedFor(std::uint64_t size, std::int64_t clusterBytes) {
  // A drive without a usable cluster size: count the size itself.
  if (clusterBytes <= 0) {
    return heldFigure(size);
  }
  const auto cluster = static_cast<std::uint64_t>(clusterBytes);
  // Adding cluster - 1 before dividing could wrap near the top of the range, so the remainder is
  // tested instead. 5000 bytes in clusters of 4096 give 1 + 1 = 2 clusters, 8192 bytes; an empty
  // file gives 0.
  const std::uint64_t clusters = size / cluster + (size % cluster != 0 ? 1 : 0);
  if (clusters > static_cast<std::uint64_t>(kLargestFigure) / cluster) {
    return kLargestFigure;
  }
  return static_cast<std::int64_t>(clusters * cluster);
}

}  // namespace

void processEntry(Program& program, std::string_view name, int length, int& entryShown,
                  int& entryCounted) {
  ErrorTrap& dos = program.dos;
  const Options& options = program.options;
  ListingState& listing = program.listing;

  const int key = dos.pollKey();
  if (key == kKeyCtrlC || key == kKeyEsc) {
    restoreAndExit(program);
  }

  DirEntry entry;
  // Only the entry's line shows its name: entries only counted go without.
  if (!options.hideEntries) {
    entry.name.assign(name.substr(0, length < 0 ? 0 : static_cast<std::size_t>(length)));
  }
  // Cleared before the filters, so that each early return reports an entry neither shown nor
  // counted.
  entryShown = 0;
  entryCounted = 0;

  dos.entryTime(entry.hour, entry.minute, entry.second);
  if (!passesTimeFilters(options, entry.hour, entry.minute)) {
    return;
  }
  dos.entryDate(entry.month, entry.day, entry.year);
  if (!passesDateFilters(options, entry.year, entry.month, entry.day)) {
    return;
  }

  int low = 0;
  std::int64_t high = 0;
  dos.entrySize(low, high);
  dos.entryAttribute(entry.attribute);
  const int attribute = entry.attribute & 0xFFFF;
  if (!passesAttributeSwitches(options, attribute)) {
    return;
  }

  const int entryColour = entryColourFor(attribute);
  const bool directory = (attribute & kDirectory) != 0;
  // The cast keeps the low 16 bits even if low is negative: -1 becomes 65535, and with a high part
  // of 1 the size is 131071.
  entry.size = static_cast<std::uint16_t>(low);
  std::int64_t allocatedBytes = 0;
  if (!directory) {
    // Set even when entries are hidden: the summary reads it to choose its wording and whether to
    // print byte totals.
    listing.foundFile = -1;
    entry.size |= static_cast<std::uint64_t>(high) << 16;
    allocatedBytes = allocatedFor(entry.size, listing.clusterBytes);
    addToTotal(listing.totalBytes, heldFigure(entry.size));
    addToTotal(listing.totalAllocated, allocatedBytes);
  }
  const std::int64_t size = heldFigure(entry.size);

  // Directories shown during a recursive walk are not counted.
  const bool uncounted = options.recurse && directory;
  // entryCounted stays 0 on this path, so the caller adds nothing and the position is counted
  // here.
  if (options.hideEntries) {
    if (!uncounted) {
      ++listing.entryCount;
    }
    return;
  }
  entryShown = -1;
  entryCounted = uncounted ? 0 : -1;
  printEntryLine(program, entry, entryColour, size, allocatedBytes);
}

}  // namespace vex
