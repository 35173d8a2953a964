#pragma once

#include <cstdint>
#include <string>

namespace vex {

/// Counters, totals and layout settings of a run. Sizes, totals and disk
/// figures are 64-bit and the counts 32-bit, so large trees and disks print
/// true figures.
struct ListingState {
  int entryCount = 0;       // listing positions; at the end, less headerLines, the entries listed
  int entriesPerPage = 24;  // the rows less one, times columns: 24, 48 or 96 on 25 rows
  int columns = 1;          // 1, 2 or 4
  int headerLines = 0;
  int searchAttributes = 0;  // 16 directories + 4 system + 2 hidden
  std::int64_t clusterBytes = 0;
  std::int64_t totalBytes = 0;
  std::int64_t totalAllocated = 0;
  int foundFile = 0;
  std::int64_t diskTotalBytes = 0;
  std::int64_t diskFreeBytes = 0;
  std::string pausePrompt;
  std::string pauseEraser;
  // The console's number of the first row no page prompt has shown; set by
  // the first listing of the run.
  static constexpr std::uint64_t kNoRowYet = UINT64_MAX;
  std::uint64_t firstUnseenRow = kNoRowYet;
};

}  // namespace vex
