#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace vex {

/// Attribute bits of a directory entry.
enum Attribute : int {
  kReadOnly = 0x01,
  kHidden = 0x02,
  kSystem = 0x04,
  kVolumeLabel = 0x08,
  kDirectory = 0x10,
  kArchive = 0x20,
};

/// The decoded view of the entry in the find record.
struct DirEntry {
  std::string name;        // 8.3 form, 1 to 12 characters
  int attribute = 0;       // 0-255
  std::uint64_t size = 0;  // full 64-bit size (see FindRecord)
  /// The host's mark of a link to a directory, which the walk lists but never
  /// enters (a loop of links would never end). Not an attribute bit: a FAT
  /// entry may carry any of the eight.
  bool linkedDirectory = false;
  int hour = 0, minute = 0, second = 0;  // second always even
  int year = 1980, month = 1, day = 1;   // year 1980-2107
};

/// The single find record of directory searches: the 43-byte disk transfer
/// area of DOS functions 4Eh/4Fh, little-endian.
///
///   0-20  search state (see the kState* offsets)
///   21    attribute byte
///   22-23 packed time: hour << 11 | minute << 5 | second / 2
///   24-25 packed date: (year - 1980) << 9 | month << 5 | day
///   26-29 size, low 32 bits
///   30-42 name, zero-terminated
///
/// The search state is kept in the record itself, as DOS does, so a copy of
/// the record taken after a find and put back later resumes that search.
/// Its layout: byte 0 the attribute mask; 1-11 the pattern, base and
/// extension padded with blanks; 12-15 the index of the next entry to
/// examine; 16-19 the implementation's handle of the searched directory
/// (a walk holds one per level of its path, so 16 bits would not do); 20
/// one byte more of the implementation's own search state. Bits 32-63 of the size, so that sizes of
/// 4 GiB and more survive, are kept beside the 43 bytes, where a copy of the record carries them
/// too, and so is the host's mark of a link to a directory.
struct FindRecord {
  static constexpr int kSize = 43;
  static constexpr int kStateMask = 0;
  static constexpr int kStatePattern = 1;
  static constexpr int kStateIndex = 12;
  static constexpr int kStateDirectory = 16;
  static constexpr int kStateHost = 20;
  static constexpr int kAttribute = 21;
  static constexpr int kTime = 22;
  static constexpr int kDate = 24;
  static constexpr int kFileSize = 26;
  static constexpr int kName = 30;
  /// The largest handle of a searched directory the state can hold; 0 is none.
  static constexpr int kLastSearchHandle = 0x7FFFFFFF;

  std::array<std::uint8_t, kSize> bytes{};
  std::uint32_t sizeHigh = 0;    // bits 32-63 of the entry's size
  bool linkedDirectory = false;  // the entry's DirEntry::linkedDirectory

  /// Writes the entry part (offsets 21-42 and sizeHigh).
  void storeEntry(const DirEntry& entry);
  /// storeEntry of an entry whose time and date are packed already, as a
  /// listing holds them.
  void storePacked(std::string_view name, int attribute, std::uint16_t time, std::uint16_t date,
                   std::uint64_t size, bool linked);
  /// storePacked of a name held in 12 bytes with zeros after it (as a short
  /// name is): the search's step for every entry it finds, so the name is
  /// one copy of fixed size and no call.
  void storePaddedName(const std::array<char, 12>& name, int attribute, std::uint16_t time,
                       std::uint16_t date, std::uint64_t size, bool linked) {
    storeFields(attribute, time, date, size, linked);
    static_assert(kName + 12 + 1 == kSize);
    std::memcpy(bytes.data() + kName, name.data(), 12);
    bytes[kSize - 1] = 0;
  }
  /// Decodes the entry part.
  DirEntry entry() const;
  /// The name of the entry part, up to its zero; valid while the record is.
  std::string_view entryName() const;
  /// The full 64-bit size of the entry part.
  std::uint64_t entrySize() const;
  /// The packed time and date words of the entry part.
  std::uint16_t entryTimeWord() const {
    return static_cast<std::uint16_t>(bytes[kTime] | (bytes[kTime + 1] << 8));
  }
  std::uint16_t entryDateWord() const {
    return static_cast<std::uint16_t>(bytes[kDate] | (bytes[kDate + 1] << 8));
  }

  /// Search state accessors, inline: a search reads and writes them for
  /// every entry.
  int searchMask() const { return bytes[kStateMask]; }
  void setSearchMask(int mask) { bytes[kStateMask] = static_cast<std::uint8_t>(mask & 0xFF); }
  std::string searchPattern() const;  // 11 characters
  /// searchPattern without a copy; valid while the record is.
  std::string_view searchPatternView() const {
    return {reinterpret_cast<const char*>(bytes.data() + kStatePattern),
            kStateIndex - kStatePattern};
  }
  void setSearchPattern(std::string_view pattern11);
  std::uint32_t searchIndex() const { return getWord(kStateIndex, 4); }
  void setSearchIndex(std::uint32_t index) { putWord(kStateIndex, index, 4); }
  int searchDirectory() const { return static_cast<int>(getWord(kStateDirectory, 4) & 0x7FFFFFFF); }
  /// Whether the record holds a place in the same search as `other`: the same mask, pattern
  /// and listing, whatever the place.
  bool sameSearchAs(const FindRecord& other) const {
    return std::memcmp(bytes.data(), other.bytes.data(), kStateIndex) == 0 &&
           std::memcmp(bytes.data() + kStateDirectory, other.bytes.data() + kStateDirectory,
                       kAttribute - kStateDirectory) == 0;
  }
  void setSearchDirectory(int handle) {
    putWord(kStateDirectory, static_cast<std::uint32_t>(handle) & 0x7FFFFFFF, 4);
  }

 private:
  /// The entry part but its name.
  void storeFields(int attribute, std::uint16_t time, std::uint16_t date, std::uint64_t size,
                   bool linked) {
    bytes[kAttribute] = static_cast<std::uint8_t>(attribute & 0xFF);
    putWord(kTime, time, 2);
    putWord(kDate, date, 2);
    putWord(kFileSize, static_cast<std::uint32_t>(size & 0xFFFFFFFFu), 4);
    sizeHigh = static_cast<std::uint32_t>(size >> 32);
    linkedDirectory = linked;
  }
  // Little-endian words of `count` bytes. On a little-endian host the bytes
  // are the value's own: one store or load instead of one per byte.
  void putWord(int at, std::uint32_t value, int count) {
    if constexpr (std::endian::native == std::endian::little) {
      std::memcpy(bytes.data() + at, &value, static_cast<std::size_t>(count));
    } else {
      for (int i = 0; i < count; ++i) {
        bytes[at + i] = static_cast<std::uint8_t>((value >> (8 * i)) & 0xFF);
      }
    }
  }
  std::uint32_t getWord(int at, int count) const {
    std::uint32_t value = 0;
    if constexpr (std::endian::native == std::endian::little) {
      std::memcpy(&value, bytes.data() + at, static_cast<std::size_t>(count));
    } else {
      for (int i = 0; i < count; ++i) {
        value |= static_cast<std::uint32_t>(bytes[at + i]) << (8 * i);
      }
    }
    return value;
  }
};

/// Packs and unpacks the DOS time and date words.
std::uint16_t packTime(int hour, int minute, int second);
std::uint16_t packDate(int year, int month, int day);

}  // namespace vex
