/*
 * Rebuilds a long file name from directory entries that hold it in pieces, last piece first. add()
 * puts the 13 units of an accepted piece in their place in units_ and counts next_ down to 0.
 * take() then compares the checksum with the short entry that follows and converts the UTF-16
 * units to UTF-8.
 */
#include "platform/fat/long_names.h"

namespace vex {

namespace {

// Where an entry's 13 UCS-2 characters lie.
constexpr int kCharOffsets[13] = {1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30};

// Rotates the sum right by one bit, then adds the next byte, modulo 256: 03h rotates to 81h. It
// needs the 11 name bytes as stored, blanks included.
std::uint8_t shortNameChecksum(const std::uint8_t* e) {
  std::uint8_t sum = 0;
  for (int i = 0; i < 11; ++i) {
    sum = static_cast<std::uint8_t>(((sum & 1) << 7) + (sum >> 1) + e[i]);
  }
  return sum;
}

void appendUtf8(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

}  // namespace

void LongNameCollector::add(const std::uint8_t* e) {
  const int sequence = e[0] & 0x1F;
  if ((e[0] & 0x40) != 0) {
    // The last part comes first and says how many there are.
    next_ = -1;
    if (sequence == 0 || sequence > kMaxParts) {
      return;
    }
    parts_ = sequence;
    checksum_ = e[13];
    units_.fill(0xFFFF);
  } else if (next_ <= 0 || sequence != next_ || e[13] != checksum_) {
    next_ = -1;
    return;
  }
  for (int i = 0; i < 13; ++i) {
    const int at = kCharOffsets[i];
    units_[(sequence - 1) * 13 + i] = static_cast<std::uint16_t>(e[at] | (e[at + 1] << 8));
  }
  next_ = sequence - 1;
}

std::string LongNameCollector::take(const std::uint8_t* shortEntry) {
  std::string name;
  const bool whole = next_ == 0 && shortNameChecksum(shortEntry) == checksum_;
  next_ = -1;
  if (!whole) {
    return name;
  }
  const int count = parts_ * 13;
  // A name that fills its last part has no closing zero, so count bounds the loop too.
  for (int i = 0; i < count && units_[i] != 0x0000; ++i) {
    std::uint32_t unit = units_[i];
    if (unit >= 0xD800 && unit < 0xDC00 && i + 1 < count && units_[i + 1] >= 0xDC00 &&
        units_[i + 1] < 0xE000) {
      // D83Dh and DE00h join to 1F600h; the extra step skips the second half.
      unit = 0x10000 + ((unit - 0xD800) << 10) + (units_[i + 1] - 0xDC00);
      ++i;
    } else if (unit >= 0xD800 && unit < 0xE000) {
      unit = 0xFFFD;  // half a pair
    }
    appendUtf8(name, unit);
  }
  return name;
}

}  // namespace vex
