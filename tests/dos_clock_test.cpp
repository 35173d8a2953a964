/*
 * Checks with tables of plain numbers how clock text is rounded, how seconds become timer ticks,
 * and how disk figures follow from sectors, bytes and clusters. The tests share no state, so each
 * can be run alone.
 */
#include "platform/dos_clock.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace vex {
namespace {

struct TimeCase {
  int hour, minute, second, hundredths;
  const char* text;
};

TEST(TimeText, RoundsToTheNearestSecondWithCarries) {
  const TimeCase cases[] = {
      {9, 5, 7, 49, "09:05:07"},
      {9, 5, 7, 50, "09:05:08"},
      {9, 5, 59, 50, "09:06:00"},
      {9, 59, 59, 99, "10:00:00"},
      {0, 0, 0, 0, "00:00:00"},
      {13, 45, 0, 0, "13:45:00"},
      {23, 59, 59, 49, "23:59:59"},
      // The last half second before midnight reads as midnight, not hour 24.
      {23, 59, 59, 50, "00:00:00"},
  };
  for (const TimeCase& c : cases) {
    EXPECT_EQ(formatTimeText(c.hour, c.minute, c.second, c.hundredths), c.text)
        << c.hour << ":" << c.minute << ":" << c.second << "." << c.hundredths;
  }
}

TEST(WaitTicks, EighteenAndAFifthPerSecondWithZeroForNoLimit) {
  // Ticks are rounded to the nearest: 3 seconds are 54.6 ticks and give 55, while 7 are 127.4 and
  // give 127. The limit still holds at 131071 seconds; 131072 gives 0, the same as no limit.
  const std::int64_t cases[][2] = {
      {1, 18},  {2, 36},     {3, 55},      {4, 73},    {5, 91},
      {7, 127}, {8, 146},    {10, 182},    {60, 1092}, {131071, 131071LL * 18 + 26214},
      {0, 0},   {131072, 0}, {1000000, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ticksForSeconds(c[0]), c[1]) << c[0] << " seconds";
  }
}

TEST(DiskSpace, SixtyFourKilobyteClustersGiveTheTrueFigures) {
  // Starting at -1 shows up an output that is not written.
  std::int64_t total = -1;
  std::int64_t free = -1;
  // 128 * 512 makes a cluster of 65536 bytes, one more than 16 bits can hold.
  diskSpaceFromGeometry(128, 512, 300, 1000, total, free);
  EXPECT_EQ(total, 65536LL * 1000);
  EXPECT_EQ(free, 65536LL * 300);
}

TEST(DiskSpace, FiguresBeyondThirtyTwoBitsSurvive) {
  std::int64_t total = 0;
  std::int64_t free = 0;
  diskSpaceFromGeometry(8, 512, 100000000, 500000000, total, free);
  EXPECT_EQ(total, 4096LL * 500000000);
  EXPECT_EQ(free, 4096LL * 100000000);
}

TEST(DiskSpace, SmallClusters) {
  std::int64_t total = 0;
  std::int64_t free = 0;
  diskSpaceFromGeometry(4, 512, 5000, 10000, total, free);
  EXPECT_EQ(total, 20480000);
  EXPECT_EQ(free, 10240000);
}

}  // namespace
}  // namespace vex
