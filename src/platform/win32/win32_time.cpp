#include "platform/win32/win32_time.h"

#include <windows.h>

#include <algorithm>

#include "platform/find_record.h"

namespace vex::win32 {

namespace {

constexpr std::int64_t kSecondTicks = 10000000;
constexpr std::int64_t kBlockTicks = 15 * 60 * kSecondTicks;

FILETIME fileTimeOf(std::uint64_t ticks) {
  return FILETIME{static_cast<DWORD>(ticks & 0xFFFFFFFFU), static_cast<DWORD>(ticks >> 32)};
}

void packHeld(const SYSTEMTIME& local, std::uint16_t& time, std::uint16_t& date) {
  if (local.wYear < 1980) {
    time = packTime(0, 0, 0);
    date = packDate(1980, 1, 1);
    return;
  }
  if (local.wYear > 2107) {
    time = packTime(23, 59, 58);
    date = packDate(2107, 12, 31);
    return;
  }
  time = packTime(local.wHour, local.wMinute, std::min<int>(local.wSecond, 59) & ~1);
  date = packDate(local.wYear, local.wMonth, local.wDay);
}

// Local time minus UTC at `ticks`; false when the system cannot convert it.
bool localOffset(std::int64_t ticks, std::int64_t& offset) {
  const FILETIME utcTime = fileTimeOf(static_cast<std::uint64_t>(ticks));
  SYSTEMTIME utc{};
  SYSTEMTIME local{};
  FILETIME localTime{};
  if (!FileTimeToSystemTime(&utcTime, &utc) ||
      !SystemTimeToTzSpecificLocalTime(nullptr, &utc, &local) ||
      !SystemTimeToFileTime(&local, &localTime)) {
    return false;
  }
  offset = static_cast<std::int64_t>((std::uint64_t{localTime.dwHighDateTime} << 32) |
                                     localTime.dwLowDateTime) -
           ticks;
  return true;
}

}  // namespace

void dosTimeDate(std::uint64_t fileTime, std::uint16_t& time, std::uint16_t& date) {
  const FILETIME utcTime = fileTimeOf(fileTime);
  SYSTEMTIME utc{};
  SYSTEMTIME local{};
  if (!FileTimeToSystemTime(&utcTime, &utc)) {
    local.wYear = 30827;  // beyond what SYSTEMTIME holds: the end of the range
  } else if (!SystemTimeToTzSpecificLocalTime(nullptr, &utc, &local)) {
    local = utc;  // at the ends of the range only, which the DOS range holds anyway
  }
  packHeld(local, time, date);
}

void DosTimeCache::convert(std::uint64_t fileTime, std::uint16_t& time, std::uint16_t& date) {
  // Far beyond 2107 every time is held to its end anyway.
  if (fileTime >= (std::uint64_t{1} << 62)) {
    dosTimeDate(fileTime, time, date);
    return;
  }
  const auto ticks = static_cast<std::int64_t>(fileTime);
  if (const std::int64_t block = ticks / kBlockTicks; block != block_) {
    // Filling the cache takes two conversions: worth it only for a block
    // asked for again, not for times scattered over the years.
    if (block != missed_) {
      missed_ = block;
      dosTimeDate(fileTime, time, date);
      return;
    }
    block_ = block;
    std::int64_t last = 0;
    steady_ = localOffset(block * kBlockTicks, offset_) &&
              localOffset(block * kBlockTicks + kBlockTicks - kSecondTicks, last) &&
              last == offset_;
  }
  const std::int64_t local = ticks + offset_;
  const FILETIME localTime = fileTimeOf(static_cast<std::uint64_t>(local));
  SYSTEMTIME fields{};
  if (!steady_ || local < 0 || !FileTimeToSystemTime(&localTime, &fields)) {
    dosTimeDate(fileTime, time, date);
    return;
  }
  packHeld(fields, time, date);
}

}  // namespace vex::win32
