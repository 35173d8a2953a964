/*
 * Converts UTC seconds to packed DOS times while asking the zone as seldom as it can. A time that
 * the inline lookup did not find goes to convertUnseen, which stores the result by its second, and
 * from there to convertAnew, which works by blocks of 900 seconds. A block with one steady offset
 * is converted here by plain calendar arithmetic; other times go to the zone's own pack. Both
 * tables are direct-mapped, so a newcomer replaces what its slot held.
 */
#include "platform/local_time_cache.h"

#include <algorithm>

#include "platform/find_record.h"

namespace vex {

namespace {

constexpr std::int64_t kBlockSeconds = 15 * 60;
constexpr std::int64_t kDaySeconds = 24 * 60 * 60;
// Beyond this every time is held to the end of the DOS range anyway.
constexpr std::int64_t kLastCachedTime = std::int64_t{1} << 36;

// Rounds down for negative a, where '/' rounds towards zero: -1 by 86400 gives -1, not 0. It needs
// a positive b.
std::int64_t floorDiv(std::int64_t a, std::int64_t b) { return a / b - (a % b != 0 && a < 0); }

// The inverse of daysFromCivil. Years are counted from March, so a leap day is the last day of its
// year. Day 0 becomes 719468: era 4, year 369 of the era, day 306 of the year, which is
// 1970-01-01.
void civilFromDays(std::int64_t days, std::int64_t& year, int& month, int& day) {
  days += 719468;
  const std::int64_t era = floorDiv(days, 146097);
  const std::int64_t dayOfEra = days - era * 146097;
  const std::int64_t yearOfEra =
      (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const std::int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  const std::int64_t shifted = (5 * dayOfYear + 2) / 153;
  day = static_cast<int>(dayOfYear - (153 * shifted + 2) / 5 + 1);
  month = static_cast<int>(shifted < 10 ? shifted + 3 : shifted - 9);
  year = yearOfEra + era * 400 + (month <= 2);
}

}  // namespace

void packHeldDosTime(std::int64_t year, int month, int day, int hour, int minute, int second,
                     std::uint16_t& time, std::uint16_t& date) {
  // Checking the range first also makes the narrowing of year to int below harmless.
  if (year < 1980) {
    time = packTime(0, 0, 0);
    date = packDate(1980, 1, 1);
    return;
  }
  if (year > 2107) {
    time = packTime(23, 59, 58);
    date = packDate(2107, 12, 31);
    return;
  }
  time = packTime(hour, minute, std::min(second, 59) & ~1);
  date = packDate(static_cast<int>(year), month, day);
}

std::int64_t daysFromCivil(std::int64_t year, int month, int day) {
  // January and February belong to the year before, as the count starts in March.
  year -= month <= 2;
  const std::int64_t era = floorDiv(year, 400);
  const std::int64_t yearOfEra = year - era * 400;
  const std::int64_t dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const std::int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  return era * 146097 + dayOfEra - 719468;
}

void LocalTimeCache::convertUnseen(std::int64_t utcSeconds, std::uint16_t& time,
                                   std::uint16_t& date) {
  // Negative times stay out of the tables, where -1 marks an empty slot.
  if (utcSeconds < 0 || utcSeconds >= kLastCachedTime) {
    zone_.pack(utcSeconds, time, date);
    return;
  }
  // Not in its slot (convert looked): the slot takes it.
  Seen& seen = seen_[static_cast<std::size_t>(utcSeconds) % kSeen];
  convertAnew(utcSeconds, seen.time, seen.date);
  seen.when = utcSeconds;
  time = seen.time;
  date = seen.date;
}

void LocalTimeCache::convertAnew(std::int64_t utcSeconds, std::uint16_t& time,
                                 std::uint16_t& date) {
  // utcSeconds is not negative here, so '/' rounds down. 1000000000 gives block 1111111, slot 7.
  const std::int64_t block = utcSeconds / kBlockSeconds;
  Block& held = blocks_[static_cast<std::size_t>(block) % kBlocks];
  if (block != held.block) {
    // Filling a slot takes two conversions: worth it only for a block
    // asked for again, not for times scattered over the years.
    if (block != held.missed) {
      // The block held stays in place and goes on answering; a second miss of the same block
      // replaces it.
      held.missed = block;
      zone_.pack(utcSeconds, time, date);
      return;
    }
    held.block = block;
    const std::int64_t start = block * kBlockSeconds;
    std::int64_t last = 0;
    // A block that fails this stays in the slot as not steady, so its later times go to the zone
    // without asking for offsets again.
    held.steady = zone_.offsetAt(start, held.offset) &&
                  zone_.offsetAt(start + kBlockSeconds - 1, last) && last == held.offset;
  }
  if (!held.steady) {
    zone_.pack(utcSeconds, time, date);
    return;
  }
  const std::int64_t local = utcSeconds + held.offset;
  // The local time can be negative: second 0 at offset -18000 is day -1, second 68400, thus 19:00
  // of the day before.
  const std::int64_t days = floorDiv(local, kDaySeconds);
  const std::int64_t seconds = local - days * kDaySeconds;
  std::int64_t year = 0;
  int month = 0;
  int day = 0;
  civilFromDays(days, year, month, day);
  packHeldDosTime(year, month, day, static_cast<int>(seconds / 3600),
                  static_cast<int>(seconds / 60 % 60), static_cast<int>(seconds % 60), time, date);
}

}  // namespace vex
