#pragma once

#include <cstdint>

namespace vex {

/// The host's keyboard, in the codes of pollKey: 0 for none, 1-255 for
/// characters, 256 + PC scan code for extended keys.
class Keyboard {
 public:
  virtual ~Keyboard() = default;
  /// The next key, taken; 0 when none is waiting. Never waits.
  virtual int pollKey() = 0;
  /// Waits up to ticks of the 18.2 Hz timer (0: no limit) or until a key is
  /// pressed or the run is stopped from outside; the key is not taken.
  virtual void waitTicks(std::int64_t ticks) = 0;
  /// True when a stop key (Ctrl+C, Esc) waits among the keys pressed, or the
  /// run is stopped from outside; takes no key, so that the polls still get
  /// every key in order. Waits only as long as a lone Esc takes to tell.
  virtual bool stopKeyWaiting() { return false; }
};

}  // namespace vex
