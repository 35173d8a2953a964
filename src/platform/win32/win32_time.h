#pragma once

#include <cstdint>

#include "platform/local_time_cache.h"

namespace vex::win32 {

/// The local time of a file time (UTC, the 100 ns ticks since 1601 of a
/// FILETIME) packed as DOS keeps it, held to 1980-01-01 00:00:00 ..
/// 2107-12-31 23:59:58 with the seconds made even. The zone's rule on that
/// day applies, as Linux's localtime applies it: a summer time stays a
/// summer time in winter (FileTimeToLocalFileTime would shift it by today's
/// offset).
void dosTimeDate(std::uint64_t fileTime, std::uint16_t& time, std::uint16_t& date);

/// dosTimeDate through the cache of 15-minute blocks of UTC.
class DosTimeCache {
 public:
  DosTimeCache();
  void convert(std::uint64_t fileTime, std::uint16_t& time, std::uint16_t& date);

 private:
  LocalTimeCache cache_;
};

}  // namespace vex::win32
