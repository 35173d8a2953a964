#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace vex {

/// A local time packed as DOS keeps it, held to 1980-01-01 00:00:00 ..
/// 2107-12-31 23:59:58; seconds in steps of two, a leap second as the last
/// even one.
void packHeldDosTime(std::int64_t year, int month, int day, int hour, int minute, int second,
                     std::uint16_t& time, std::uint16_t& date);

/// Days since 1970-01-01 of a civil date (proleptic Gregorian).
std::int64_t daysFromCivil(std::int64_t year, int month, int day);

/// How a host turns UTC into its local time.
class LocalZone {
 public:
  virtual ~LocalZone() = default;
  /// Local time minus UTC at utcSeconds (since 1970), in seconds, leap
  /// seconds included; false when the host cannot tell.
  virtual bool offsetAt(std::int64_t utcSeconds, std::int64_t& offset) const = 0;
  /// The packed DOS time and date of utcSeconds in local time, as the host
  /// converts it itself.
  virtual void pack(std::int64_t utcSeconds, std::uint16_t& time, std::uint16_t& date) const = 0;
};

/// LocalZone::pack through 15-minute blocks of UTC, each held once it was
/// asked for twice in a row among the times that map to its slot: every
/// zone's offset and transition since 1980 falls on a
/// multiple of 15 minutes of UTC, so within a block the local time is the
/// UTC time plus one offset. A block whose two ends have different offsets
/// (a transition off the grid, as St John's at 00:01 local time until 2011,
/// or a leap second) is converted one time at a time. The entries of a
/// directory are mostly written close together; a conversion of the zone's
/// rules costs each one. A tree copied or unpacked at a few moments (a
/// system's packages) comes back to the same blocks directory after
/// directory, so a few dozen of them are held.
class LocalTimeCache {
 public:
  explicit LocalTimeCache(const LocalZone& zone) : zone_(zone) {}
  // A time seen last in its slot is answered here, without a call.
  void convert(std::int64_t utcSeconds, std::uint16_t& time, std::uint16_t& date) {
    if (utcSeconds >= 0) {
      const Seen& seen = seen_[static_cast<std::size_t>(utcSeconds) % kSeen];
      if (seen.when == utcSeconds) {
        time = seen.time;
        date = seen.date;
        return;
      }
    }
    convertUnseen(utcSeconds, time, date);
  }

 private:
  struct Block {
    std::int64_t block = -1;   // utcSeconds / 900 of the block held; -1: none yet
    std::int64_t missed = -1;  // the block of the last time of this slot not in it
    bool steady = false;       // one offset across the block
    std::int64_t offset = 0;   // local time minus UTC, in seconds
  };
  static constexpr std::size_t kBlocks = 64;
  // The last times converted, by their second: the files of one package or
  // build often share the very second.
  struct Seen {
    std::int64_t when = -1;  // -1: none
    std::uint16_t time = 0;
    std::uint16_t date = 0;
  };
  static constexpr std::size_t kSeen = 256;

  /// A time that convert did not find in its slot.
  void convertUnseen(std::int64_t utcSeconds, std::uint16_t& time, std::uint16_t& date);
  void convertAnew(std::int64_t utcSeconds, std::uint16_t& time, std::uint16_t& date);

  const LocalZone& zone_;
  std::array<Block, kBlocks> blocks_{};
  std::array<Seen, kSeen> seen_{};
};

}  // namespace vex
