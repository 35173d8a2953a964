#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cerrno>
#include <cstdint>
#include <ctime>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/drives/listing.h"
#include "platform/local_time_cache.h"
#include "platform/posix/stop_check.h"
#include "platform/short_names.h"

namespace vex::posix {

/// The DOS attribute byte of a host file: directory 10h, regular file 20h,
/// anything else (device, FIFO, socket) 04h; read-only when the owner may not
/// write; hidden for a dot name.
int hostAttribute(mode_t mode, bool dotName);

/// The packed DOS time and date of a host time, in local time, held to
/// 1980-01-01 00:00:00 .. 2107-12-31 23:59:58 with the seconds made even.
void dosTimeDate(std::time_t when, std::uint16_t& time, std::uint16_t& date);

/// dosTimeDate through the cache of 15-minute blocks of UTC.
class DosTimeCache {
 public:
  DosTimeCache();
  void convert(std::time_t when, std::uint16_t& time, std::uint16_t& date) {
    cache_.convert(when, time, date);
  }

 private:
  LocalTimeCache cache_;
};

/// What "." and ".." show of a directory, from its stat.
struct DirectoryFacts {
  std::uint8_t attribute = 0;
  std::uint16_t time = 0;
  std::uint16_t date = 0;
};
DirectoryFacts directoryFacts(const struct stat& st);
/// The same through a cache of times (the directories of a walk are mostly
/// written close together, as the entries of one directory are).
DirectoryFacts directoryFacts(const struct stat& st, DosTimeCache& times);
/// The entry ("." or "..") shows the facts.
inline void showFacts(ListingEntry& entry, const DirectoryFacts& facts) {
  entry.attribute = facts.attribute;
  entry.time = facts.time;
  entry.date = facts.date;
}
/// A directory's stamp: its change and modification times, which any
/// change of its entries moves.
Stamp directoryStamp(const struct stat& st);

/// What a reading returns when its StopCheck asked it to give up.
inline constexpr int kReadingStopped = ECANCELED;

/// Reads host directories into listings: "." and ".." first (except at the
/// root), then the entries in ascending order of their short names, each
/// with its host name as the long name. Keeps its tables between directories
/// so that reading many reuses their memory.
class HostListingReader {
 public:
  /// The stored attribute of an entry (dirFd, name), when the host keeps one,
  /// as a byte whose kStoredDosBits replace the guessed ones
  /// (applyDosAttributes); -1 for none. Empty: nothing is asked.
  using StoredAttribute = std::function<int(int dirFd, const char* name, bool followLink)>;

  explicit HostListingReader(StoredAttribute storedAttribute = {})
      : storedAttribute_(std::move(storedAttribute)) {}

  /// From now on every reading asks stops before each block of names and
  /// each entry it examines, and gives up with kReadingStopped when told
  /// to; null: never.
  void watch(StopCheck* stops) { stops_ = stops; }

  /// Reads the directory open for reading as dirFd, from the descriptor's
  /// offset, into out (cleared first, sealed after); "." and ".." show self
  /// and parent, none at all when self is null (the root). Returns 0, or the
  /// errno that kept it from being read; the listing is then empty. Entries
  /// that vanish while it is read are left out. The stamp is left to the caller.
  /// The subdirectories (not links to them) get notes, up to a number: their
  /// identity as dev and inode, directoryStamp, what their "." shows, and as
  /// `seen` the outside exchanges before the first of them was examined.
  int read(int dirFd, const DirectoryFacts* self, const DirectoryFacts* parent, Listing& out);
  /// The inode number "." gave in the last reading; 0 when it gave none.
  std::uint64_t dotInode() const { return lastDotInode_; }

  /// The same reading in three parts, so that threads with a reader each can
  /// share the examining of one directory. readNames reads "." and ".." and
  /// the names into out, each named entry made but not examined, their number
  /// into named and which of them are links into links (a bit a name, bit
  /// i % 8 of byte i / 8: a wide directory's kinds cost an eighth of a byte
  /// each); examine fills the named entries [from, to) in from their stat
  /// (ranges apart may be examined at the same time); finish gives the short
  /// names and the order. An entry that vanished fails examine with ENOENT:
  /// the parts cannot leave it out. Each returns 0 or an errno, as read does.
  int readNames(int dirFd, const DirectoryFacts* self, const DirectoryFacts* parent, Listing& out,
                std::vector<unsigned char>& links, std::size_t& named);
  int examine(int dirFd, Listing& out, std::span<const unsigned char> links, std::size_t named,
              std::size_t from, std::size_t to);
  void finish(Listing& out, std::size_t named);

 private:
  /// Fills the entry from the stat of the name (of what a link leads to),
  /// which it leaves in st.
  bool statEntry(int dirFd, const char* name, bool link, ListingEntry& entry, int& error,
                 struct stat& st);
  /// Gives each subdirectory entry that has a note its reference to it.
  void pointToNotes(std::span<ListingEntry> named) const;
  /// "." and ".." into out, then the names (the first at firstName of the
  /// buffer), their number and their links; no entry made for them yet.
  int readNamesOnly(int dirFd, const DirectoryFacts* self, const DirectoryFacts* parent,
                    Listing& out, std::vector<unsigned char>& links, std::size_t& firstName,
                    std::size_t& named);

  bool stopAsked() { return stops_ != nullptr && stops_->stopAsked(); }

  StoredAttribute storedAttribute_;
  StopCheck* stops_ = nullptr;
  DosTimeCache times_;
  ShortNamer namer_;
  std::vector<char> block_;                 // what getdents gives
  std::vector<unsigned char> links_;        // which names read are links, until they are examined
  std::vector<std::uint32_t> noteOffsets_;  // the name offsets of the notes of the last reading
  std::uint64_t lastDotInode_ = 0;
};

}  // namespace vex::posix
