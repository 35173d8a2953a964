#pragma once

#include <atomic>
#include <cstdint>

namespace vex::posix {

/// How often the program has exchanged anything with the world outside it:
/// output handed to the system, a key taken, a wait. Until the next exchange
/// nobody outside can have acted on anything the program did since the last
/// one, so a directory read since then is still, for all anyone can tell,
/// what it would be read as again. Counted and compared on the main thread;
/// atomic so that a signal handler may count too.
inline std::atomic<std::uint64_t> outsideExchanges{0};

inline void noteOutsideExchange() { outsideExchanges.fetch_add(1, std::memory_order_relaxed); }

inline std::uint64_t outsideExchangeCount() {
  return outsideExchanges.load(std::memory_order_relaxed);
}

}  // namespace vex::posix
