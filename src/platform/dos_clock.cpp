#include "platform/dos_clock.h"

namespace vex {

namespace {

std::string twoDigits(int value) {
  return {static_cast<char>('0' + value / 10 % 10), static_cast<char>('0' + value % 10)};
}

}  // namespace

std::string formatTimeText(int hour, int minute, int second, int hundredths) {
  if (hundredths >= 50) {
    ++second;
  }
  if (second >= 60) {
    second = 0;
    ++minute;
  }
  if (minute >= 60) {
    minute = 0;
    ++hour;
  }
  // There is no hour 24: the last half second before midnight reads as midnight.
  if (hour >= 24) {
    hour = 0;
  }
  return twoDigits(hour) + ":" + twoDigits(minute) + ":" + twoDigits(second);
}

std::int64_t ticksForSeconds(std::int64_t seconds) {
  if (seconds <= 0 || seconds >= 131072) {
    return 0;
  }
  // 18.2 ticks a second: the fifth of the seconds, rounded half up.
  return seconds * 18 + (seconds + 2) / 5;
}

void diskSpaceFromGeometry(std::int64_t sectorsPerCluster, std::int64_t bytesPerSector,
                           std::int64_t freeClusters, std::int64_t totalClusters,
                           std::int64_t& total, std::int64_t& free) {
  const std::int64_t bytesPerCluster = sectorsPerCluster * bytesPerSector;
  total = bytesPerCluster * totalClusters;
  free = bytesPerCluster * freeClusters;
}

}  // namespace vex
