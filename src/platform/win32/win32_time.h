#pragma once

#include <cstdint>

namespace vex::win32 {

/// The local time of a file time (UTC, the 100 ns ticks since 1601 of a
/// FILETIME) packed as DOS keeps it, held to 1980-01-01 00:00:00 ..
/// 2107-12-31 23:59:58 with the seconds made even. The zone's rule on that
/// day applies, as Linux's localtime applies it: a summer time stays a
/// summer time in winter (FileTimeToLocalFileTime would shift it by today's
/// offset).
void dosTimeDate(std::uint64_t fileTime, std::uint16_t& time, std::uint16_t& date);

/// dosTimeDate through the last 15-minute block of UTC it was asked for
/// twice in a row: every zone's offset and transition since 1980 falls on a
/// multiple of 15 minutes of UTC, so within a block the local time is the
/// UTC time plus one offset. A block whose two ends have different offsets
/// is converted one time at a time. The entries of a directory are mostly
/// written close together; a conversion of the zone's rules costs each one.
class DosTimeCache {
 public:
  void convert(std::uint64_t fileTime, std::uint16_t& time, std::uint16_t& date);

 private:
  std::int64_t block_ = -1;   // the block held; -1: none yet
  std::int64_t missed_ = -1;  // the block of the last time not in it
  bool steady_ = false;       // one offset across the block
  std::int64_t offset_ = 0;   // local time minus UTC, in ticks
};

}  // namespace vex::win32
