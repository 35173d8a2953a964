#include "platform/posix/memory_room.h"

#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

namespace vex::posix {

namespace {

// What the walk keeps for itself before any thread reads ahead: one thread
// completes where this much is left.
constexpr std::uint64_t kWalkReserve = 16u << 20;
// A worker's stack, its reader's buffers and its share of the window.
constexpr std::uint64_t kPerThread = 2u << 20;
// glibc reserves this much address space for each arena but the first.
constexpr std::uint64_t kArenaReserve = 64u << 20;

std::uint64_t limitOf(int resource) {
  struct rlimit limit {};
  if (getrlimit(resource, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) {
    return MemoryRoom::kUnlimited;
  }
  return limit.rlim_cur;
}

std::uint64_t leftOf(std::uint64_t limit, std::uint64_t used) {
  if (limit == MemoryRoom::kUnlimited) {
    return limit;
  }
  return limit > used ? limit - used : 0;
}

}  // namespace

MemoryRoom memoryRoom() {
  const std::uint64_t addressSpaceLimit = limitOf(RLIMIT_AS);
  const std::uint64_t dataLimit = limitOf(RLIMIT_DATA);
  if (addressSpaceLimit == MemoryRoom::kUnlimited && dataLimit == MemoryRoom::kUnlimited) {
    return {};
  }
  // Pages mapped in all, and of them data and stack.
  unsigned long long size = 0;
  unsigned long long data = 0;
  if (FILE* statm = std::fopen("/proc/self/statm", "re"); statm != nullptr) {
    if (std::fscanf(statm, "%llu %*u %*u %*u %*u %llu", &size, &data) != 2) {
      size = data = 0;
    }
    std::fclose(statm);
  }
  const auto page = static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE));
  return {leftOf(addressSpaceLimit, size * page), leftOf(dataLimit, data * page)};
}

unsigned readAheadThreadsFor(const MemoryRoom& room, unsigned wanted) {
  const std::uint64_t left = room.least();
  if (left == MemoryRoom::kUnlimited) {
    return wanted;
  }
  if (left <= kWalkReserve + 2 * kPerThread) {
    return 1;
  }
  return static_cast<unsigned>(std::min<std::uint64_t>(wanted, (left - kWalkReserve) / kPerThread));
}

void shareMallocArenas(const MemoryRoom& room) {
  if (room.addressSpace == MemoryRoom::kUnlimited) {
    return;  // reserved address space costs nothing else
  }
  // Each arena's reservation at most an eighth of the room.
  const std::uint64_t arenas = std::max<std::uint64_t>(1, room.addressSpace / (8 * kArenaReserve));
  mallopt(M_ARENA_MAX, static_cast<int>(std::min<std::uint64_t>(arenas, 64)));
}

}  // namespace vex::posix
