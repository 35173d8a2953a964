/*
 * Reads a whole host directory into memory as DOS entries and answers lookups from there. read
 * collects the names first, then examines each one, has the namer give short names to all of them
 * together, and sorts by short name. The entries "." and ".." stand ahead of firstNamed_, outside
 * the sort and the lookups. Host names lie in one text, names_, and entries refer to them by
 * offset, since the text may move as it grows. A read that fails leaves the snapshot empty.
 */
#include "platform/posix/directory_snapshot.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/posix/directory_stream.h"

namespace vex::posix {

namespace {

char upper(char ch) { return (ch >= 'a' && ch <= 'z') ? static_cast<char>(ch - 'a' + 'A') : ch; }

// Only a-z are folded; all other bytes must be equal.
bool sameIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) {
    return false;
  }
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (upper(a[i]) != upper(b[i])) {
      return false;
    }
  }
  return true;
}

void fillFromStat(const struct stat& st, bool dotName, bool linkToDirectory, SnapshotEntry& entry) {
  entry.attribute = static_cast<std::uint8_t>(hostAttribute(st.st_mode, dotName, linkToDirectory));
  // DOS keeps no size for a directory.
  entry.size = S_ISDIR(st.st_mode) ? 0 : static_cast<std::uint64_t>(st.st_size);
  dosTimeDate(st.st_mtim.tv_sec, entry.time, entry.date);
}

}  // namespace

// The mode is that of a link's target when the target could be examined, otherwise of the link
// itself. Devices, pipes and sockets come out as system entries.
int hostAttribute(mode_t mode, bool dotName, bool linkToDirectory) {
  int attribute = 0;
  if (S_ISDIR(mode)) {
    attribute = kDirectory;
  } else if (S_ISREG(mode) || S_ISLNK(mode)) {
    // A link that leads nowhere is shown as the small file it is.
    attribute = kArchive;
  } else {
    attribute = kSystem;
  }
  // Only the owner's write bit counts: a file of mode 0464 is read-only though its group may
  // write. A link's own mode says nothing of this.
  if ((mode & S_IWUSR) == 0 && !S_ISLNK(mode)) {
    attribute |= kReadOnly;
  }
  if (dotName) {
    attribute |= kHidden;
  }
  if (linkToDirectory && S_ISDIR(mode)) {
    attribute |= kLinkedDirectory;
  }
  return attribute;
}

void dosTimeDate(std::time_t when, std::uint16_t& time, std::uint16_t& date) {
  struct tm local {};
  const bool converted = localtime_r(&when, &local) != nullptr;
  // localtime_r fails when the year does not fit; 1979 and 2108 then lead to the nearer end of the
  // DOS range below.
  const int year = converted ? local.tm_year + 1900 : (when < 0 ? 1979 : 2108);
  if (year < 1980) {
    time = packTime(0, 0, 0);
    date = packDate(1980, 1, 1);
    return;
  }
  if (year > 2107) {
    time = packTime(23, 59, 58);
    date = packDate(2107, 12, 31);
    return;
  }
  // DOS keeps seconds in steps of two; a leap second counts as the last even one.
  const int second = std::min(local.tm_sec, 59) & ~1;
  // Seconds 59 and 60 both become 58. tm_mon counts from 0, DOS months from 1.
  time = packTime(local.tm_hour, local.tm_min, second);
  date = packDate(year, local.tm_mon + 1, local.tm_mday);
}

void DirectorySnapshot::clear() {
  entries_.clear();
  names_.clear();
  found_.clear();
  firstNamed_ = 0;
}

std::uint32_t DirectorySnapshot::addName(std::string_view name) {
  const auto offset = static_cast<std::uint32_t>(names_.size());
  names_.append(name);
  // The NUL lets statEntry pass the name straight to fstatat; nameLength does not count it.
  names_.push_back('\0');
  return offset;
}

// Follows links, so an entry shows the size and time of what it leads to. Returns false with the
// errno in error when not even the entry itself can be examined.
bool DirectorySnapshot::statEntry(int dirFd, const char* name, unsigned char type,
                                  SnapshotEntry& entry, int& error) {
  struct stat st {};
  // The type from the directory spares a known link its first call. When the type is unknown, the
  // mode read below tells.
  bool link = type == DT_LNK;
  if (!link) {
    if (fstatat(dirFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
      error = errno;
      return false;
    }
    link = S_ISLNK(st.st_mode);
  }
  bool linkToDirectory = false;
  if (link) {
    struct stat target {};
    if (fstatat(dirFd, name, &target, 0) == 0) {
      st = target;
      // A link that cannot be followed, for whatever reason, is described by itself. Its own data
      // is fetched only if the call above was skipped.
      linkToDirectory = S_ISDIR(st.st_mode);
    } else if (type == DT_LNK && fstatat(dirFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
      error = errno;
      return false;
    }
  }
  fillFromStat(st, name[0] == '.', linkToDirectory, entry);
  return true;
}

int DirectorySnapshot::read(int dirFd, bool atRoot, ShortNamer& namer) {
  clear();
  DirectoryStream stream(dirFd);
  if (stream.error() != 0) {
    return stream.error();
  }
  const int readFd = stream.fd();

  int error = 0;
  if (!atRoot) {
    struct stat self {};
    struct stat parent {};
    // A failure here makes both loops below do nothing, and the common exit clears the two entries
    // again.
    if (fstat(readFd, &self) != 0) {
      error = errno;
    } else if (fstatat(readFd, "..", &parent, 0) != 0) {
      // If the parent cannot be examined, ".." takes the data of the directory itself.
      parent = self;
    }
    SnapshotEntry dot;
    dot.shortName.assign(".");
    // Passing false for dotName keeps "." and ".." from being marked hidden, as other names with a
    // leading dot are.
    fillFromStat(self, false, false, dot);
    SnapshotEntry dotDot;
    dotDot.shortName.assign("..");
    fillFromStat(parent, false, false, dotDot);
    dot.nameOffset = addName(".");
    dot.nameLength = 1;
    dotDot.nameOffset = addName("..");
    dotDot.nameLength = 2;
    entries_.push_back(dot);
    entries_.push_back(dotDot);
  }
  firstNamed_ = entries_.size();

  while (error == 0) {
    const dirent* found = stream.next();
    if (found == nullptr) {
      error = stream.error();
      break;
    }
    const char* name = found->d_name;
    const std::size_t length = std::strlen(name);
    found_.push_back({addName({name, length}), static_cast<std::uint32_t>(length), found->d_type});
  }

  // The names are complete by now, so the pointers into names_ stay valid through this loop.
  for (const Found& item : found_) {
    if (error != 0) {
      break;
    }
    SnapshotEntry entry;
    entry.nameOffset = item.nameOffset;
    entry.nameLength = item.nameLength;
    int statError = 0;
    if (statEntry(readFd, names_.data() + item.nameOffset, item.type, entry, statError)) {
      // A name that has vanished since it was listed (ENOENT) is left out; any other error ends
      // the read.
      entries_.push_back(entry);
    } else if (statError != ENOENT) {
      // Without search permission on the directory no entry can be examined.
      error = statError;
    }
  }
  if (error != 0) {
    clear();
    return error;
  }

  const std::size_t named = entries_.size() - firstNamed_;
  hostNames_.resize(named);
  shortNames_.resize(named);
  for (std::size_t i = 0; i < named; ++i) {
    hostNames_[i] = hostName(entries_[firstNamed_ + i]);
  }
  // Names and results are matched by index, so the sort must wait until the short names are copied
  // back.
  namer.assign(hostNames_, shortNames_);
  for (std::size_t i = 0; i < named; ++i) {
    entries_[firstNamed_ + i].shortName = shortNames_[i];
  }
  // lookup's binary search relies on this order.
  std::sort(entries_.begin() + static_cast<std::ptrdiff_t>(firstNamed_), entries_.end(),
            [](const SnapshotEntry& a, const SnapshotEntry& b) {
              return a.shortName.view() < b.shortName.view();
            });
  return 0;
}

// Short names go before host names: if one entry's short name and another's host name both fit,
// the first wins. The result points into entries_, so the next read or clear ends its use.
const SnapshotEntry* DirectorySnapshot::lookup(std::string_view component) const {
  const auto named = std::span<const SnapshotEntry>(entries_).subspan(firstNamed_);
  // 12 is the longest 8.3 name: 8 + 1 + 3.
  if (component.size() <= 12) {
    ShortName wanted;
    for (char ch : component) {
      wanted.append(upper(ch));
    }
    const auto at = std::lower_bound(named.begin(), named.end(), wanted.view(),
                                     [](const SnapshotEntry& entry, std::string_view name) {
                                       return entry.shortName.view() < name;
                                     });
    if (at != named.end() && at->shortName.view() == wanted.view()) {
      return &*at;
    }
  }
  const std::size_t at = nextByHostName(component, 0);
  return at < entries_.size() ? &entries_[at] : nullptr;
}

// Goes through the entries from index from on, and returns the entry count when none is left. Host
// names that differ only in case can be visited in turn by passing the last result plus one.
std::size_t DirectorySnapshot::nextByHostName(std::string_view name, std::size_t from) const {
  for (std::size_t i = std::max(from, firstNamed_); i < entries_.size(); ++i) {
    if (sameIgnoringCase(hostName(entries_[i]), name)) {
      return i;
    }
  }
  return entries_.size();
}

// Here case counts. The search is linear because the entries are sorted by short name, not by host
// name.
const SnapshotEntry* DirectorySnapshot::findHostName(std::string_view name) const {
  for (const SnapshotEntry& entry : std::span<const SnapshotEntry>(entries_).subspan(firstNamed_)) {
    if (hostName(entry) == name) {
      return &entry;
    }
  }
  return nullptr;
}

}  // namespace vex::posix
