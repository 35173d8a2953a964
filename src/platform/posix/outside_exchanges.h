#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

namespace vex::posix {

/// How often the program has exchanged anything with the world outside it:
/// output handed to the system, a key taken, a wait. Until the next exchange
/// nobody outside can have acted on anything the program did since the last
/// one, so a directory read since then is still, for all anyone can tell,
/// what it would be read as again.
///
/// Counted after a write or a wait returns (what was read during one is
/// older than what is read after it), when a key is taken, and for output a
/// writer thread shows both when it is handed over (before a byte of it
/// shows) and, by the writer, once all of it is written. Atomic: the writer
/// counts and the read-ahead workers look at it.
inline std::atomic<std::uint64_t> outsideExchanges{0};

/// How often the program has waited for the world outside: for a key, for a
/// time, for a reader to take output it could not write at once. Only across
/// a wait can anyone outside make sure a change of theirs comes before what
/// the program reads next (a change made while the program runs on is a race
/// it may win or lose, with one thread as with many): what threads read ahead
/// before a wait is read again, so that it shows what one thread shows.
inline std::atomic<std::uint64_t> outsideWaits{0};

/// Told, on the thread that counted, of each wait: what was read ahead
/// before it is old from now on.
class WaitListener {
 public:
  virtual void waited() = 0;

 protected:
  ~WaitListener() = default;
};

inline std::mutex waitListenersMutex;
inline std::vector<WaitListener*> waitListeners;

/// From now on the listener is told, until it stops listening; once that
/// returns, it is told no more.
inline void listenToWaits(WaitListener& listener) {
  const std::lock_guard lock(waitListenersMutex);
  waitListeners.push_back(&listener);
}
inline void stopListeningToWaits(WaitListener& listener) {
  const std::lock_guard lock(waitListenersMutex);
  std::erase(waitListeners, &listener);
}

inline void noteOutsideExchange() { outsideExchanges.fetch_add(1, std::memory_order_release); }

/// An exchange that was a wait (or a key, which someone outside gave).
inline void noteOutsideWait() {
  outsideWaits.fetch_add(1, std::memory_order_release);
  noteOutsideExchange();
  const std::lock_guard lock(waitListenersMutex);
  for (WaitListener* listener : waitListeners) {
    listener->waited();
  }
}

/// The count to keep with a look taken now.
inline std::uint64_t outsideExchangeCount() {
  return outsideExchanges.load(std::memory_order_acquire);
}

/// Whether nothing was exchanged since a look that kept `seen`: what it
/// showed is still, for all anyone outside can tell, what a look now shows.
inline bool quietSince(std::uint64_t seen) { return seen == outsideExchangeCount(); }

/// The wait count to keep with a look taken ahead of the walk now.
inline std::uint64_t outsideWaitCount() { return outsideWaits.load(std::memory_order_acquire); }

/// Whether the program has not waited since a look that kept `seen` (a
/// count of outsideWaitCount): what it showed serves the walk as a look now.
inline bool noWaitSince(std::uint64_t seen) { return seen == outsideWaitCount(); }

}  // namespace vex::posix
