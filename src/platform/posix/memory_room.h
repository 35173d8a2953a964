#pragma once

#include <cstddef>
#include <cstdint>

namespace vex::posix {

/// What the process's limits (RLIMIT_AS, RLIMIT_DATA) leave of its address
/// space and of its data, beyond what it maps now. An unlimited one is
/// kUnlimited.
struct MemoryRoom {
  static constexpr std::uint64_t kUnlimited = ~std::uint64_t{0};
  std::uint64_t addressSpace = kUnlimited;
  std::uint64_t data = kUnlimited;

  bool limited() const { return addressSpace != kUnlimited || data != kUnlimited; }
  std::uint64_t least() const { return addressSpace < data ? addressSpace : data; }
};

MemoryRoom memoryRoom();

/// Of `wanted` threads reading ahead, how many the room leaves space for:
/// each costs its stack and its share of what is read ahead, and the walk
/// keeps what one thread needs. 1 (none reads ahead) where there is little.
unsigned readAheadThreadsFor(const MemoryRoom& room, unsigned wanted);

/// Where the room is limited, malloc is kept from reserving an arena for
/// each thread (64 MiB of address space each with glibc): the threads share
/// few, as many as the room holds many times over.
void shareMallocArenas(const MemoryRoom& room);

}  // namespace vex::posix
