#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace vex {

/// Gathers the VFAT long-name entries that stand before a short entry and
/// gives the long name they spell when they are whole and belong to it.
class LongNameCollector {
 public:
  /// An entry of attribute 0Fh, in directory order.
  void add(const std::uint8_t* entry);
  /// Anything but a long-name or short entry breaks a sequence.
  void reset() { next_ = -1; }
  /// The long name of the short entry (UTF-8), "" when the entries before it
  /// do not make a whole sequence with its checksum. Resets.
  std::string take(const std::uint8_t* shortEntry);

 private:
  static constexpr int kMaxParts = 20;  // 255 characters, 13 per entry

  std::array<std::uint16_t, kMaxParts * 13> units_{};
  int parts_ = 0;
  int next_ = -1;  // the sequence number expected next; 0 once whole, -1 none
  std::uint8_t checksum_ = 0;
};

}  // namespace vex
