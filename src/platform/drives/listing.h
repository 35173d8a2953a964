#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/short_names.h"

namespace vex {

/// When a volume read a directory, in its own terms (host times, a counter):
/// only the volume that made it compares it.
struct Stamp {
  std::int64_t words[4] = {0, 0, 0, 0};
  bool operator==(const Stamp&) const = default;
};

/// One entry of a directory as a DOS search shows it. Its fields are packed
/// in 40 bytes: the widest directories hold hundreds of thousands.
struct ListingEntry {
  std::uint64_t size = 0;
  /// The volume's own reference of the entry (a first cluster, a node); the
  /// drive layer only hands it back to the volume.
  std::uint32_t ref = 0;
  std::uint32_t nameOffset = 0;  // the long or host name in the listing's buffer
  std::uint16_t nameLength = 0;  // 0: the entry has no name but its short one
  std::uint16_t time = 0;        // packed as in the find record
  std::uint16_t date = 0;
  ShortName shortName;         // the 8.3 name, "." and ".." included
  std::uint8_t attribute = 0;  // the DOS attribute byte, as stored
  /// The host's mark of a link to a directory: listed, never entered by the
  /// walk (a loop of links would never end). Not an attribute bit: a FAT
  /// entry may carry any of the eight.
  bool linkedDirectory = false;
};
static_assert(sizeof(ListingEntry) == 40, "ListingEntry has grown, or has a hole");

/// What a volume saw of a subdirectory as it read the entry, in its own terms
/// (as a Stamp is): enough to enter it without asking again while nothing
/// can have changed it since.
struct EntryNote {
  std::uint64_t identity[2] = {0, 0};  // which directory it was
  Stamp stamp;                         // its stamp then
  std::uint64_t seen = 0;              // when the volume looked, by a count of its own
  std::uint8_t attribute = 0;          // what its "." shows (the time is the entry's)
};

/// The entries of one directory, read once, in the order a search gives them.
/// A listing that could not be read carries the failure, and searches refuse
/// it; its entries (if any) are only the ways through it that the volume
/// knows without reading it, found by lookup but never by a search.
class Listing {
 public:
  /// Empties the listing, keeping its memory.
  void clear();
  /// Adds an entry with its long or host name ("" for none; at most 65,535
  /// bytes). The entries of a directory that are not "." or ".." must have
  /// distinct short names.
  ListingEntry& add(const ListingEntry& entry, std::string_view longName = {});
  /// For a volume that reads the names before the entries: appends a name
  /// (and its zero byte) to the buffer; returns its offset, for an entry
  /// given to addNamed.
  std::uint32_t addName(std::string_view name);
  /// addName of a name whose zero byte follows it where it stands, as the
  /// names of a directory read from the system do: one copy, both at once.
  std::uint32_t addTerminatedName(std::string_view name) {
    const auto offset = static_cast<std::uint32_t>(names_.size());
    names_.append(name.data(), name.size() + 1);
    return offset;
  }
  /// Adds an entry whose nameOffset and nameLength name a name already added.
  void addNamed(const ListingEntry& entry) { entries_.push_back(entry); }
  /// Room for this many entries, so that a large directory is not copied as it grows.
  void reserve(std::size_t entries) { entries_.reserve(entries); }
  /// The names added so far, each followed by a zero byte.
  std::string_view nameBuffer() const { return names_; }
  /// Builds the lookup index; after the last add, before the first lookup.
  void seal();

  std::span<const ListingEntry> entries() const { return entries_; }
  std::span<ListingEntry> entries() { return entries_; }
  std::string_view longName(const ListingEntry& entry) const {
    return std::string_view(names_).substr(entry.nameOffset, entry.nameLength);
  }
  /// The entry a typed path component names, never "." or "..": its short
  /// name without regard to case, or failing that its long name without
  /// regard to case. nullptr when there is none. `near` is the index of the
  /// entry it most likely is (the one a search just gave), tried first; the
  /// answer is the same whatever it is.
  const ListingEntry* lookup(std::string_view component,
                             std::size_t near = static_cast<std::size_t>(-1)) const;
  /// The index of the first entry from `from` on, "." and ".." never, whose
  /// long name is `name` without regard to case; entries().size() when none.
  std::size_t nextByLongName(std::string_view name, std::size_t from) const;
  /// The entry of exactly this long name, else of exactly this short name;
  /// nullptr when there is none.
  const ListingEntry* findExactName(std::string_view name) const;

  /// 0, or the DOS error number that kept the directory from being read:
  /// 75 access denied, 76 not there any more, or a hardware number (57, 70,
  /// 71, 72) that the next search tries again.
  int failure = 0;
  /// When it was read, for Volume::unchangedSince.
  Stamp stamp;
  /// Notes of some of its subdirectories, for a volume that keeps them: such
  /// an entry's ref is 1 + the index of its note.
  std::vector<EntryNote> notes;

 private:
  std::vector<ListingEntry> entries_;
  std::string names_;                   // long names, each followed by a zero byte
  std::vector<std::uint32_t> byShort_;  // indices of the named entries by short name
  // When the named entries are entries_[sortedFrom_..] in order of their short
  // names (a host directory), byShort_ is not needed: the index of the first.
  std::size_t sortedFrom_ = 0;
  bool sorted_ = false;
};

}  // namespace vex
