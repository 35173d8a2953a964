#pragma once

#include <algorithm>
#include <deque>
#include <string>

namespace vex {

/// Turns the bytes a terminal sends into the key codes of pollKey: 1-255 for
/// characters (3 Ctrl+C, 13 Enter, 27 Esc), 256 + PC scan code for the keys
/// that terminals send as escape sequences (arrows, Home, End, PgUp, PgDn,
/// Ins, Del, F1-F12, in CSI and SS3 forms, xterm, rxvt and Linux console
/// variants; modifiers are read and dropped). A sequence it does not know is
/// swallowed whole. Bytes above 127 are passed on as they come.
///
/// It never looks at a clock: an Esc byte may be the Esc key or the start of a
/// sequence, so while pending() is true the caller waits about 25 ms for
/// more bytes and calls expire() when none came.
class KeyDecoder {
 public:
  static constexpr int kWaitMilliseconds = 25;

  /// Takes one byte from the terminal.
  void push(unsigned char byte);
  /// The oldest decoded key, removed; 0 when none is complete.
  int next();
  /// True when a decoded key is waiting for next().
  bool hasKey() const { return !keys_.empty(); }
  /// True when the key is among the decoded keys waiting, none taken.
  bool holds(int key) const { return std::find(keys_.begin(), keys_.end(), key) != keys_.end(); }
  /// True while the bytes held are an Esc or an unfinished sequence that
  /// further bytes could complete.
  bool pending() const { return state_ != State::kGround; }
  /// No further byte came in time: a lone Esc becomes the Esc key, a cut-off
  /// sequence is dropped.
  void expire();

 private:
  enum class State {
    kGround,
    kEscape,         // ESC
    kEscapeEscape,   // ESC ESC: Alt held with Esc, or Alt with a sequence key
    kCsi,            // ESC [
    kLinuxFunction,  // ESC [ [ (Linux console F1-F5)
    kSs3,            // ESC O
  };

  void ground(unsigned char byte);
  void emit(int key) { keys_.push_back(key); }
  void finishCsi(unsigned char final);
  void finishSs3(unsigned char final);

  State state_ = State::kGround;
  std::string params_;  // parameter and intermediate bytes of the sequence
  std::deque<int> keys_;
};

/// 256 + scan code of the keys an escape sequence may stand for.
namespace keys {
inline constexpr int kExtended = 256;
inline constexpr int kUp = kExtended + 72;
inline constexpr int kDown = kExtended + 80;
inline constexpr int kLeft = kExtended + 75;
inline constexpr int kRight = kExtended + 77;
inline constexpr int kHome = kExtended + 71;
inline constexpr int kEnd = kExtended + 79;
inline constexpr int kPageUp = kExtended + 73;
inline constexpr int kPageDown = kExtended + 81;
inline constexpr int kInsert = kExtended + 82;
inline constexpr int kDelete = kExtended + 83;
inline constexpr int kF1 = kExtended + 59;  // F1-F10 are 59-68
inline constexpr int kF11 = kExtended + 133;
inline constexpr int kF12 = kExtended + 134;
inline constexpr int kShiftTab = kExtended + 15;
inline constexpr int kCtrlAt = kExtended + 3;  // Ctrl+@ / Ctrl+Space, the NUL byte
}  // namespace keys

}  // namespace vex
