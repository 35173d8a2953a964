#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace vex {

/// The 8-character "hh:mm:ss" text of a clock reading, rounded to the
/// nearest second; the carry past 23:59:59 wraps to 00.
std::string formatTimeText(int hour, int minute, int second, int hundredths);

/// Timer ticks (18.2 per second) a wait of this many seconds lasts:
/// seconds * 18 + seconds / 5 rounded; 0 means no limit (0 seconds, or
/// 131072 and more).
std::int64_t ticksForSeconds(std::int64_t seconds);

/// How long this many ticks of the 18.2 Hz timer last.
inline std::chrono::microseconds tickDuration(std::int64_t ticks) {
  return std::chrono::microseconds(ticks * 10000000 / 182);
}

/// Capacity and free bytes from the drive geometry, in 64 bits (no 16-bit
/// cluster product).
void diskSpaceFromGeometry(std::int64_t sectorsPerCluster, std::int64_t bytesPerSector,
                           std::int64_t freeClusters, std::int64_t totalClusters,
                           std::int64_t& total, std::int64_t& free);

}  // namespace vex
