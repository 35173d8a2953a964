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

/// Told, on the thread that counted, of each exchange: what was read before
/// it is old from now on.
class ExchangeListener {
 public:
  virtual void exchanged() = 0;

 protected:
  ~ExchangeListener() = default;
};

inline std::mutex exchangeListenersMutex;
inline std::vector<ExchangeListener*> exchangeListeners;

/// From now on the listener is told, until it stops listening; once that
/// returns, it is told no more.
inline void listenToExchanges(ExchangeListener& listener) {
  const std::lock_guard lock(exchangeListenersMutex);
  exchangeListeners.push_back(&listener);
}
inline void stopListeningToExchanges(ExchangeListener& listener) {
  const std::lock_guard lock(exchangeListenersMutex);
  std::erase(exchangeListeners, &listener);
}

inline void noteOutsideExchange() {
  outsideExchanges.fetch_add(1, std::memory_order_release);
  const std::lock_guard lock(exchangeListenersMutex);
  for (ExchangeListener* listener : exchangeListeners) {
    listener->exchanged();
  }
}

/// The count to keep with a look taken now.
inline std::uint64_t outsideExchangeCount() {
  return outsideExchanges.load(std::memory_order_acquire);
}

/// Whether nothing was exchanged since a look that kept `seen`: what it
/// showed is still, for all anyone outside can tell, what a look now shows.
inline bool quietSince(std::uint64_t seen) { return seen == outsideExchangeCount(); }

}  // namespace vex::posix
