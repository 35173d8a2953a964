#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vex {

/// What DOS and the BIOS tell of the machine, apart from its drives: the
/// command tail, the clock, the keyboard and a few facts.
class Machine {
 public:
  virtual ~Machine() = default;

  /// The command tail: leading blanks skipped, a-z upper-cased, cut at a CR or NUL.
  virtual std::string getCommandTail() = 0;
  /// Today: month 1-12, day 1-31, year, day of week 1-7 (1 is Sunday).
  virtual void getDate(int& month, int& day, int& year, int& dayOfWeek) = 0;
  /// The clock as "hh:mm:ss", rounded to the nearest second (formatTimeText).
  virtual std::string getTimeText() = 0;
  /// The device-information word of a handle; bit 7 set for a character device, 0 on refusal.
  virtual int getDeviceInfo(int handle) = 0;
  /// Kilobytes of conventional memory.
  virtual int getMemorySize() = 0;
  /// Bytes of memory still free to the program, non-negative.
  virtual std::int64_t getFreeMemory() = 0;
  /// 0 when no key is waiting, else the key, taken: 1-255 for characters, 256 +
  /// scan code for extended keys, 224 for the character E0h. Never waits.
  virtual int pollKey() = 0;
  /// Waits ticksForSeconds(seconds) timer ticks or until a key is pressed; the key
  /// stays for the next pollKey. With no time limit (0 ticks) it waits for a key.
  virtual void waitSecondsOrKey(std::int64_t seconds) = 0;
  /// False when there is no keyboard to read: a wait for a key would never end.
  virtual bool hasKeyboard() = 0;
};

/// The memory figures a host machine gives: a DOS machine of 640 KB, and
/// the bytes it would still have free with VEX loaded.
inline constexpr int kHostMemoryKilobytes = 640;
inline constexpr std::int64_t kHostFreeMemoryBytes = 524288;

/// The command tail as DOS hands it over: leading blanks skipped, a-z
/// upper-cased, cut at the first CR or NUL.
std::string dosCommandTail(std::string_view raw);

}  // namespace vex
