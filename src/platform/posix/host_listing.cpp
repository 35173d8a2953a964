#include "platform/posix/host_listing.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/byte_order.h"
#include "platform/dos_attributes.h"
#include "platform/find_record.h"
#include "platform/local_time_cache.h"
#include "platform/posix/directory_stream.h"
#include "platform/posix/outside_exchanges.h"

namespace vex::posix {

namespace {

void fillFromStat(const struct stat& st, bool dotName, DosTimeCache& times, ListingEntry& entry) {
  entry.attribute = static_cast<std::uint8_t>(hostAttribute(st.st_mode, dotName));
  // DOS keeps no size for a directory.
  entry.size = S_ISDIR(st.st_mode) ? 0 : static_cast<std::uint64_t>(st.st_size);
  times.convert(st.st_mtim.tv_sec, entry.time, entry.date);
}

// The host's local time, through localtime_r.
class HostZone final : public LocalZone {
 public:
  bool offsetAt(std::int64_t utcSeconds, std::int64_t& offset) const override {
    const auto when = static_cast<std::time_t>(utcSeconds);
    struct tm local {};
    if (localtime_r(&when, &local) == nullptr) return false;
    const std::int64_t days =
        daysFromCivil(std::int64_t{local.tm_year} + 1900, local.tm_mon + 1, local.tm_mday);
    offset = days * 86400 + local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec - utcSeconds;
    return true;
  }
  void pack(std::int64_t utcSeconds, std::uint16_t& time, std::uint16_t& date) const override {
    dosTimeDate(static_cast<std::time_t>(utcSeconds), time, date);
  }
};

const HostZone hostZone;

}  // namespace

DosTimeCache::DosTimeCache() : cache_(hostZone) {}

namespace {

ListingEntry dotEntry(const char* name, const DirectoryFacts& facts) {
  ListingEntry entry;
  entry.shortName.assign(name);
  showFacts(entry, facts);
  return entry;
}

}  // namespace

DirectoryFacts directoryFacts(const struct stat& st) {
  DirectoryFacts facts;
  facts.attribute = static_cast<std::uint8_t>(hostAttribute(st.st_mode, false));
  dosTimeDate(st.st_mtim.tv_sec, facts.time, facts.date);
  return facts;
}

DirectoryFacts directoryFacts(const struct stat& st, DosTimeCache& times) {
  DirectoryFacts facts;
  facts.attribute = static_cast<std::uint8_t>(hostAttribute(st.st_mode, false));
  times.convert(st.st_mtim.tv_sec, facts.time, facts.date);
  return facts;
}

Stamp directoryStamp(const struct stat& st) {
  Stamp stamp;
  stamp.words[0] = st.st_mtim.tv_sec;
  stamp.words[1] = st.st_mtim.tv_nsec;
  stamp.words[2] = st.st_ctim.tv_sec;
  stamp.words[3] = st.st_ctim.tv_nsec;
  return stamp;
}

int hostAttribute(mode_t mode, bool dotName) {
  int attribute = 0;
  if (S_ISDIR(mode)) {
    attribute = kDirectory;
  } else if (S_ISREG(mode) || S_ISLNK(mode)) {
    // A link that leads nowhere is shown as the small file it is.
    attribute = kArchive;
  } else {
    attribute = kSystem;
  }
  if ((mode & S_IWUSR) == 0 && !S_ISLNK(mode)) {
    attribute |= kReadOnly;
  }
  if (dotName) {
    attribute |= kHidden;
  }
  return attribute;
}

void dosTimeDate(std::time_t when, std::uint16_t& time, std::uint16_t& date) {
  struct tm local {};
  if (localtime_r(&when, &local) == nullptr) {
    packHeldDosTime(when < 0 ? 1979 : 2108, 1, 1, 0, 0, 0, time, date);
    return;
  }
  packHeldDosTime(std::int64_t{local.tm_year} + 1900, local.tm_mon + 1, local.tm_mday,
                  local.tm_hour, local.tm_min, local.tm_sec, time, date);
}

bool HostListingReader::statEntry(int dirFd, const char* name, bool typedLink, ListingEntry& entry,
                                  int& error, struct stat& st) {
  bool link = typedLink;
  if (!link) {
    if (fstatat(dirFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
      error = errno;
      return false;
    }
    link = S_ISLNK(st.st_mode);
  }
  bool linkToDirectory = false;
  if (link) {
    struct stat target;
    if (fstatat(dirFd, name, &target, 0) == 0) {
      st = target;
      linkToDirectory = S_ISDIR(st.st_mode);
    } else if (typedLink && fstatat(dirFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
      error = errno;
      return false;
    }
  }
  fillFromStat(st, name[0] == '.', times_, entry);
  entry.linkedDirectory = linkToDirectory;
  if (storedAttribute_) {
    if (const int stored = storedAttribute_(dirFd, name, link); stored >= 0) {
      entry.attribute = static_cast<std::uint8_t>(
          applyDosAttributes(entry.attribute, static_cast<std::uint8_t>(stored)));
    }
  }
  return true;
}

namespace {

constexpr std::size_t kKeptLinks = 8 * 1024;

// Subdirectories noted a listing, at most: one beyond them is entered with a
// stat of its own, and the widest directory's memory stays near its entries'.
constexpr std::size_t kMostNotes = 4096;

// The first bytes of a host name as a number that orders as they do: a
// shorter name is filled with zeros, a byte no host name holds.
constexpr std::size_t kHostNamePrefix = 4;
std::uint32_t hostNamePrefix(const char* name, std::size_t length) {
  if (length >= kHostNamePrefix) {
    std::uint32_t key = 0;
    std::memcpy(&key, name, kHostNamePrefix);
    return fromBigEndian(key);
  }
  std::uint32_t key = 0;
  for (std::size_t i = 0; i < kHostNamePrefix; ++i) {
    key = (key << 8) | (i < length ? static_cast<unsigned char>(name[i]) : 0u);
  }
  return key;
}

// How many first bytes all the names share; worth finding only where there
// are enough names for the sort to cost more than the search (none below).
constexpr std::size_t kSharedPrefixNames = 64;
std::size_t sharedPrefix(const Listing& listing, std::span<const ListingEntry> entries) {
  if (entries.size() < kSharedPrefixNames) {
    return 0;
  }
  const std::string_view first = listing.longName(entries[0]);
  std::size_t shared = first.size();
  for (const ListingEntry& entry : entries.subspan(1)) {
    const std::string_view name = listing.longName(entry);
    std::size_t at = 0;
    const std::size_t most = std::min(shared, name.size());
    while (at < most && name[at] == first[at]) {
      ++at;
    }
    shared = at;
    if (shared == 0) {
      break;
    }
  }
  return shared;
}

// Byte order of two texts, eight bytes a step: the names that share their
// prefix are short, and a call of memcmp would cost more than comparing them.
bool bytesBefore(const char* a, std::size_t aLength, const char* b, std::size_t bLength) {
  const std::size_t common = std::min(aLength, bLength);
  std::size_t at = 0;
  for (; at + 8 <= common; at += 8) {
    std::uint64_t x = 0;
    std::uint64_t y = 0;
    std::memcpy(&x, a + at, 8);
    std::memcpy(&y, b + at, 8);
    if (x != y) {
      return fromBigEndian(x) < fromBigEndian(y);
    }
  }
  for (; at < common; ++at) {
    if (a[at] != b[at]) {
      return static_cast<unsigned char>(a[at]) < static_cast<unsigned char>(b[at]);
    }
  }
  return aLength < bLength;
}

// Sorts entries whose short names mostly stand in order already: an
// insertion sort moves each only as far as it is out of place. Names far out
// of order (whose case or underscores the short names reorder) would cost it
// the square of their number: past a few moves an entry, std::sort takes over.
void sortByShortName(std::span<ListingEntry> entries) {
  if (entries.empty()) {
    return;
  }
  const std::size_t allowed = 8 * entries.size();
  std::size_t moved = 0;
  // The greatest short name so far, the last of those in order.
  ShortNameOrder last = shortNameOrderKey(entries[0].shortName);
  for (std::size_t i = 1; i < entries.size(); ++i) {
    const ShortNameOrder key = shortNameOrderKey(entries[i].shortName);
    if (!(key < last)) {
      last = key;
      continue;
    }
    const ListingEntry entry = entries[i];
    std::size_t at = i;
    do {
      entries[at] = entries[at - 1];
      --at;
    } while (at > 0 && key < shortNameOrderKey(entries[at - 1].shortName));
    entries[at] = entry;
    moved += i - at;
    if (moved > allowed) {
      std::sort(entries.begin(), entries.end(), [](const ListingEntry& a, const ListingEntry& b) {
        return shortNameOrderKey(a.shortName) < shortNameOrderKey(b.shortName);
      });
      return;
    }
  }
}

bool isLink(std::span<const unsigned char> links, std::size_t index) {
  return ((links[index / 8] >> (index % 8)) & 1) != 0;
}

// The named entries of a listing as the short namer sees them.
class ListingSlots final : public ShortNameSlots {
 public:
  ListingSlots(const Listing& listing, std::span<ListingEntry> named)
      : names_(listing.nameBuffer().data()), named_(named) {}
  std::size_t size() const override { return named_.size(); }
  // Every name the listing was given lies within its buffer: no test of
  // its bounds at each of the namer's calls.
  std::string_view name(std::size_t index) const override {
    const ListingEntry& entry = named_[index];
    return {names_ + entry.nameOffset, entry.nameLength};
  }
  ShortName& shortName(std::size_t index) override { return named_[index].shortName; }
  // A host entry keeps no reference of the volume's: the namer's links fit
  // there, and a wide directory is not given a table of them besides.
  std::uint32_t* link(std::size_t index) override { return &named_[index].ref; }
  // finish sorts them by host name first.
  bool inByteOrder() const override { return true; }

 private:
  const char* names_;
  std::span<ListingEntry> named_;
};

}  // namespace

int HostListingReader::readNamesOnly(int dirFd, const DirectoryFacts* self,
                                     const DirectoryFacts* parent, Listing& out,
                                     std::vector<unsigned char>& links, std::size_t& firstName,
                                     std::size_t& named) {
  out.clear();
  links.clear();
  named = 0;
  if (self != nullptr) {
    out.add(dotEntry(".", *self), ".");
    out.add(dotEntry("..", parent != nullptr ? *parent : *self), "..");
  }
  firstName = out.nameBuffer().size();
  // The names go straight into the listing; its entries are made once their
  // number is known, so the largest directory is not copied as it grows.
  DirectoryEntries stream(dirFd, block_, stops_);
  lastDotInode_ = 0;
  for (DirectoryEntries::Entry found{}; stream.next(found); ++named) {
    out.addTerminatedName(found.name);
    if (named % 8 == 0) {
      links.push_back(0);
    }
    if (found.type == DT_LNK) {
      links.back() = static_cast<unsigned char>(links.back() | (1u << (named % 8)));
    }
  }
  lastDotInode_ = stream.dotInode();
  return stream.error();
}

int HostListingReader::read(int dirFd, const DirectoryFacts* self, const DirectoryFacts* parent,
                            Listing& out) {
  // Taken before any entry is examined: what a note says is at least this old.
  const std::uint64_t seen = outsideExchangeCount();
  std::size_t offset = 0;
  std::size_t named = 0;
  int error = readNamesOnly(dirFd, self, parent, out, links_, offset, named);
  const std::size_t firstNamed = out.entries().size();
  out.reserve(firstNamed + named);
  noteOffsets_.clear();
  for (std::size_t i = 0; i < named && error == 0; ++i) {
    if (stopAsked()) {
      error = kReadingStopped;
      break;
    }
    const char* name = out.nameBuffer().data() + offset;
    ListingEntry entry;
    entry.nameOffset = static_cast<std::uint32_t>(offset);
    entry.nameLength = static_cast<std::uint16_t>(std::strlen(name));
    offset += entry.nameLength + 1;
    int statError = 0;
    struct stat st;
    if (statEntry(dirFd, name, isLink(links_, i), entry, statError, st)) {
      out.addNamed(entry);
      if (S_ISDIR(st.st_mode) && !entry.linkedDirectory && out.notes.size() < kMostNotes) {
        EntryNote& note = out.notes.emplace_back();
        note.identity[0] = static_cast<std::uint64_t>(st.st_dev);
        note.identity[1] = static_cast<std::uint64_t>(st.st_ino);
        note.stamp = directoryStamp(st);
        note.seen = seen;
        note.attribute = static_cast<std::uint8_t>(hostAttribute(st.st_mode, false));
        noteOffsets_.push_back(entry.nameOffset);
      }
    } else if (statError != ENOENT) {
      // Without search permission on the directory no entry can be examined.
      error = statError;
    }
  }
  // The links of a very wide directory are not kept for the next.
  links_.clear();
  if (links_.capacity() > kKeptLinks) {
    links_.shrink_to_fit();
  }
  if (error != 0) {
    out.clear();
    return error;
  }
  finish(out, out.entries().size() - firstNamed);
  pointToNotes(out.entries().subspan(firstNamed));
  return 0;
}

void HostListingReader::pointToNotes(std::span<ListingEntry> named) const {
  if (noteOffsets_.empty()) {
    return;
  }
  // The notes stand in the order the names were read, as their offsets do.
  for (ListingEntry& entry : named) {
    if ((entry.attribute & kDirectory) == 0 || entry.linkedDirectory) {
      continue;
    }
    const auto at = std::lower_bound(noteOffsets_.begin(), noteOffsets_.end(), entry.nameOffset);
    if (at != noteOffsets_.end() && *at == entry.nameOffset) {
      entry.ref = static_cast<std::uint32_t>(at - noteOffsets_.begin()) + 1;
    }
  }
}

int HostListingReader::readNames(int dirFd, const DirectoryFacts* self,
                                 const DirectoryFacts* parent, Listing& out,
                                 std::vector<unsigned char>& links, std::size_t& named) {
  std::size_t offset = 0;
  if (const int error = readNamesOnly(dirFd, self, parent, out, links, offset, named); error != 0) {
    out.clear();
    named = 0;
    return error;
  }
  out.reserve(out.entries().size() + named);
  for (std::size_t i = 0; i < named; ++i) {
    ListingEntry entry;
    entry.nameOffset = static_cast<std::uint32_t>(offset);
    entry.nameLength = static_cast<std::uint16_t>(std::strlen(out.nameBuffer().data() + offset));
    offset += entry.nameLength + 1;
    out.addNamed(entry);
  }
  return 0;
}

int HostListingReader::examine(int dirFd, Listing& out, std::span<const unsigned char> links,
                               std::size_t named, std::size_t from, std::size_t to) {
  const std::span<ListingEntry> entries = out.entries().last(named);
  for (std::size_t i = from; i < to; ++i) {
    if (stopAsked()) {
      return kReadingStopped;
    }
    ListingEntry& entry = entries[i];
    int error = 0;
    struct stat st;
    if (!statEntry(dirFd, out.nameBuffer().data() + entry.nameOffset, isLink(links, i), entry,
                   error, st)) {
      return error;
    }
  }
  return 0;
}

void HostListingReader::finish(Listing& out, std::size_t named) {
  const std::span<ListingEntry> entries = out.entries().last(named);
  // In byte order the namer needs no table of the order of its own. Most
  // names differ in their first bytes past those all of them share: those,
  // as a number in the entry's reference (free until the namer lends it),
  // decide without comparing the names.
  const char* names = out.nameBuffer().data();
  const std::size_t shared = sharedPrefix(out, entries);
  for (ListingEntry& entry : entries) {
    entry.ref = hostNamePrefix(names + entry.nameOffset + shared, entry.nameLength - shared);
  }
  const auto before = [names](std::size_t from, const ListingEntry& a, const ListingEntry& b) {
    if (a.ref != b.ref) {
      return a.ref < b.ref;
    }
    // Equal numbers: the names are alike up to the shorter of the two
    // lengths and 4 past the shared bytes, and equally long when one ends
    // before that.
    const std::size_t skip = from + std::min<std::size_t>(kHostNamePrefix, a.nameLength - from);
    return bytesBefore(names + a.nameOffset + skip, a.nameLength - skip,
                       names + b.nameOffset + skip, b.nameLength - skip);
  };
  // Most directories share nothing: their comparison knows it.
  if (shared == 0) {
    std::sort(entries.begin(), entries.end(),
              [&before](const ListingEntry& a, const ListingEntry& b) { return before(0, a, b); });
  } else {
    std::sort(entries.begin(), entries.end(),
              [&before, shared](const ListingEntry& a, const ListingEntry& b) {
                return before(shared, a, b);
              });
  }
  for (ListingEntry& entry : entries) {
    entry.ref = 0;
  }
  ListingSlots slots(out, entries);
  namer_.assign(slots);
  // The short names mostly keep the order of the host names they come from.
  sortByShortName(entries);
  out.seal();
}

}  // namespace vex::posix
