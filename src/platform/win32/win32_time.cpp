#include "platform/win32/win32_time.h"

#include <windows.h>

#include "platform/local_time_cache.h"

namespace vex::win32 {

namespace {

constexpr std::uint64_t kSecondTicks = 10000000;
// Seconds from 1601-01-01, where file times count from, to 1970-01-01.
constexpr std::int64_t kUnixEpochSeconds = 11644473600;

FILETIME fileTimeOf(std::uint64_t ticks) {
  return FILETIME{static_cast<DWORD>(ticks & 0xFFFFFFFFU), static_cast<DWORD>(ticks >> 32)};
}

std::uint64_t ticksOfSeconds(std::int64_t utcSeconds) {
  return static_cast<std::uint64_t>(utcSeconds + kUnixEpochSeconds) * kSecondTicks;
}

// The system's own conversion by the zone's rules.
class SystemZone final : public LocalZone {
 public:
  bool offsetAt(std::int64_t utcSeconds, std::int64_t& offset) const override {
    const FILETIME utcTime = fileTimeOf(ticksOfSeconds(utcSeconds));
    SYSTEMTIME utc{};
    SYSTEMTIME local{};
    if (!FileTimeToSystemTime(&utcTime, &utc) ||
        !SystemTimeToTzSpecificLocalTime(nullptr, &utc, &local)) {
      return false;
    }
    const std::int64_t days = daysFromCivil(local.wYear, local.wMonth, local.wDay);
    offset = days * 86400 + local.wHour * 3600 + local.wMinute * 60 + local.wSecond - utcSeconds;
    return true;
  }
  void pack(std::int64_t utcSeconds, std::uint16_t& time, std::uint16_t& date) const override {
    dosTimeDate(ticksOfSeconds(utcSeconds), time, date);
  }
};

const SystemZone systemZone;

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
  packHeldDosTime(local.wYear, local.wMonth, local.wDay, local.wHour, local.wMinute, local.wSecond,
                  time, date);
}

DosTimeCache::DosTimeCache() : cache_(systemZone) {}

void DosTimeCache::convert(std::uint64_t fileTime, std::uint16_t& time, std::uint16_t& date) {
  // In whole seconds: DOS keeps even ones.
  cache_.convert(static_cast<std::int64_t>(fileTime / kSecondTicks) - kUnixEpochSeconds, time,
                 date);
}

}  // namespace vex::win32
