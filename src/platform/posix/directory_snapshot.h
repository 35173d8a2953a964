#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <ctime>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/find_record.h"
#include "platform/short_names.h"

namespace vex::posix {

/// One entry of a directory as a DOS search shows it.
struct SnapshotEntry {
  ShortName shortName;
  std::uint8_t attribute = 0;
  std::uint16_t time = 0;  // packed as in the find record
  std::uint16_t date = 0;
  std::uint64_t size = 0;
  std::uint32_t nameOffset = 0;  // the host name in the snapshot's name buffer
  std::uint32_t nameLength = 0;
};

/// The DOS attribute byte of a host file: directory 10h, regular file 20h,
/// anything else (device, FIFO, socket) 04h; read-only when the owner may not
/// write; hidden for a dot name. A link to a directory also gets
/// kLinkedDirectory, so the walk lists it but never enters it.
int hostAttribute(mode_t mode, bool dotName, bool linkToDirectory);

/// The packed DOS time and date of a host time, in local time, held to
/// 1980-01-01 00:00:00 .. 2107-12-31 23:59:58 with the seconds made even.
void dosTimeDate(std::time_t when, std::uint16_t& time, std::uint16_t& date);

/// The entries of one directory, read once: "." and ".." first (except at
/// the root), then the entries in ascending order of their short names.
class DirectorySnapshot {
 public:
  /// Reads the directory open as dirFd (any descriptor of it, O_PATH will do).
  /// Returns 0, or the errno that kept it from being read; the snapshot is
  /// then empty. Entries that vanish while it is read are left out.
  int read(int dirFd, bool atRoot, ShortNamer& namer);
  void clear();

  std::span<const SnapshotEntry> entries() const { return entries_; }
  std::string_view hostName(const SnapshotEntry& entry) const {
    return std::string_view(names_).substr(entry.nameOffset, entry.nameLength);
  }
  /// The entry a typed path component names: its short name, or failing that
  /// its host name without regard to case. nullptr when there is none.
  const SnapshotEntry* lookup(std::string_view component) const;
  /// The index of the first entry from `from` on, "." and ".." never, whose
  /// host name is `name` without regard to case; entries().size() when none.
  std::size_t nextByHostName(std::string_view name, std::size_t from) const;
  /// The entry of exactly this host name; nullptr when there is none.
  const SnapshotEntry* findHostName(std::string_view name) const;

 private:
  struct Found {
    std::uint32_t nameOffset;
    std::uint32_t nameLength;
    unsigned char type;
  };

  bool statEntry(int dirFd, const char* name, unsigned char type, SnapshotEntry& entry, int& error);
  std::uint32_t addName(std::string_view name);

  std::vector<SnapshotEntry> entries_;
  std::string names_;           // host names, each followed by a zero byte
  std::size_t firstNamed_ = 0;  // entries before it are "." and ".."
  std::vector<Found> found_;
  std::vector<std::string_view> hostNames_;
  std::vector<ShortName> shortNames_;
};

}  // namespace vex::posix
