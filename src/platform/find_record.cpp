/*
 * Fills the 43-byte find record from directory entries and decodes it again. storeEntry packs the
 * time and date and passes on to storePacked, while entry() reverses both steps. Entry data and
 * search state occupy separate bytes, so storing a found entry leaves the running search intact.
 */
#include "platform/find_record.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "platform/small_copy.h"

namespace vex {

namespace {

constexpr int kNameBytes = FindRecord::kSize - FindRecord::kName;  // 12 characters and the zero

}  // namespace

// Seconds are halved to fit 5 bits, so an odd second is lost: 13:45:31 packs to 6DAFh and reads
// back as 13:45:30.
std::uint16_t packTime(int hour, int minute, int second) {
  return static_cast<std::uint16_t>(((hour & 0x1F) << 11) | ((minute & 0x3F) << 5) |
                                    ((second / 2) & 0x1F));
}

// The year has 7 bits counted from 1980, so 2108 would wrap to 1980. 15 March 2024 packs to 586Fh.
std::uint16_t packDate(int year, int month, int day) {
  return static_cast<std::uint16_t>((((year - 1980) & 0x7F) << 9) | ((month & 0x0F) << 5) |
                                    (day & 0x1F));
}

void FindRecord::storeEntry(const DirEntry& entry) {
  storePacked(entry.name, entry.attribute, packTime(entry.hour, entry.minute, entry.second),
              packDate(entry.year, entry.month, entry.day), entry.size, entry.linkedDirectory);
}

void FindRecord::storePacked(std::string_view name, int attribute, std::uint16_t time,
                             std::uint16_t date, std::uint64_t size, bool linked) {
  storeFields(attribute, time, date, size, linked);
  std::memset(bytes.data() + kName, 0, kNameBytes);
  // At most 12 characters are copied over the cleared field, so a zero always follows the name and
  // no older name shows through.
  const std::size_t length = std::min<std::size_t>(name.size(), kNameBytes - 1);
  if (length != 0) {
    std::memcpy(bytes.data() + kName, name.data(), length);
  }
}

namespace {

// The place of the first zero byte of the eight in memory order, or 8.
std::size_t firstZeroByte(const std::uint8_t* at) {
  if constexpr (std::endian::native == std::endian::little) {
    std::uint64_t word = 0;
    std::memcpy(&word, at, 8);
    const std::uint64_t zeros = bytesBelow(word, 1);
    // On a little-endian host the lowest bits are the first bytes in memory, so the lowest mark
    // belongs to the first zero. Its bit number divided by 8 is the place: bit 23 gives 2.
    return zeros == 0 ? 8 : static_cast<std::size_t>(std::countr_zero(zeros)) / 8;
  } else {
    std::size_t place = 0;
    while (place < 8 && at[place] != 0) {
      ++place;
    }
    return place;
  }
}

}  // namespace

// The 13 bytes of the name read as two words of eight, the second ending with the record.
std::string_view FindRecord::entryName() const {
  const char* const name = reinterpret_cast<const char*>(bytes.data() + kName);
  std::size_t length = firstZeroByte(bytes.data() + kName);
  if (length == 8) {
    // The second word covers name bytes 5 to 12; bytes 5 to 7 are read twice but are known not to
    // be zero. For "README.TXT" it finds the zero at its place 5, giving 5 + 5 = 10.
    constexpr std::size_t kSecond = kNameBytes - 8;
    length = kSecond + firstZeroByte(bytes.data() + kName + kSecond);
  }
  return {name, length};
}

std::uint64_t FindRecord::entrySize() const {
  return getWord(kFileSize, 4) | (static_cast<std::uint64_t>(sizeHigh) << 32);
}

DirEntry FindRecord::entry() const {
  DirEntry entry;
  entry.name = entryName();
  entry.attribute = bytes[kAttribute];
  const std::uint32_t time = getWord(kTime, 2);
  entry.hour = static_cast<int>(time >> 11);
  entry.minute = static_cast<int>((time >> 5) & 0x3F);
  entry.second = static_cast<int>(time & 0x1F) * 2;
  const std::uint32_t date = getWord(kDate, 2);
  entry.year = 1980 + static_cast<int>(date >> 9);
  entry.month = static_cast<int>((date >> 5) & 0x0F);
  entry.day = static_cast<int>(date & 0x1F);
  entry.size = entrySize();
  entry.linkedDirectory = linkedDirectory;
  return entry;
}

std::string FindRecord::searchPattern() const {
  return std::string(bytes.begin() + kStatePattern, bytes.begin() + kStateIndex);
}

void FindRecord::setSearchPattern(std::string_view pattern11) {
  constexpr std::size_t kPlaces = kStateIndex - kStatePattern;
  // A search's pattern comes in its 11 places: one copy of fixed size.
  if (pattern11.size() >= kPlaces) {
    std::memcpy(bytes.data() + kStatePattern, pattern11.data(), kPlaces);
    return;
  }
  // A shorter pattern is padded with blanks, so no characters of an earlier pattern remain: "AB"
  // is stored with nine blanks after it.
  for (int i = 0; i < kStateIndex - kStatePattern; ++i) {
    const std::size_t at = static_cast<std::size_t>(i);
    bytes[kStatePattern + i] =
        static_cast<std::uint8_t>(at < pattern11.size() ? pattern11[at] : ' ');
  }
}

}  // namespace vex
