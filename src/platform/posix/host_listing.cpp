#include "platform/posix/host_listing.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/find_record.h"
#include "platform/posix/directory_stream.h"

namespace vex::posix {

namespace {

constexpr int kStoredBits = kReadOnly | kHidden | kSystem | kArchive;

void fillFromStat(const struct stat& st, bool dotName, DosTimeCache& times, ListingEntry& entry) {
  entry.attribute = static_cast<std::uint8_t>(hostAttribute(st.st_mode, dotName));
  // DOS keeps no size for a directory.
  entry.size = S_ISDIR(st.st_mode) ? 0 : static_cast<std::uint64_t>(st.st_size);
  times.convert(st.st_mtim.tv_sec, entry.time, entry.date);
}

constexpr std::int64_t kBlockSeconds = 15 * 60;
constexpr std::int64_t kDaySeconds = 24 * 60 * 60;
// Beyond this every time is held to the end of the DOS range anyway.
constexpr std::int64_t kLastCachedTime = std::int64_t{1} << 36;

std::int64_t floorDiv(std::int64_t a, std::int64_t b) { return a / b - (a % b != 0 && a < 0); }

// Days since 1970-01-01 of a civil date (proleptic Gregorian), and back.
std::int64_t daysFromCivil(std::int64_t year, int month, int day) {
  year -= month <= 2;
  const std::int64_t era = floorDiv(year, 400);
  const std::int64_t yearOfEra = year - era * 400;
  const std::int64_t dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const std::int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  return era * 146097 + dayOfEra - 719468;
}

void civilFromDays(std::int64_t days, std::int64_t& year, int& month, int& day) {
  days += 719468;
  const std::int64_t era = floorDiv(days, 146097);
  const std::int64_t dayOfEra = days - era * 146097;
  const std::int64_t yearOfEra =
      (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const std::int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  const std::int64_t shifted = (5 * dayOfYear + 2) / 153;
  day = static_cast<int>(dayOfYear - (153 * shifted + 2) / 5 + 1);
  month = static_cast<int>(shifted < 10 ? shifted + 3 : shifted - 9);
  year = yearOfEra + era * 400 + (month <= 2);
}

// Local time minus UTC at `when`, leap seconds included; false when the
// host cannot convert it.
bool localOffset(std::time_t when, std::int64_t& offset) {
  struct tm local {};
  if (localtime_r(&when, &local) == nullptr) {
    return false;
  }
  const std::int64_t days =
      daysFromCivil(std::int64_t{local.tm_year} + 1900, local.tm_mon + 1, local.tm_mday);
  offset = days * kDaySeconds + local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec - when;
  return true;
}

// The local time packed as DOS keeps it, held to 1980-01-01 00:00:00 ..
// 2107-12-31 23:59:58; seconds in steps of two, a leap second as the last
// even one.
void packHeld(std::int64_t year, int month, int day, int hour, int minute, int second,
              std::uint16_t& time, std::uint16_t& date) {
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
  time = packTime(hour, minute, std::min(second, 59) & ~1);
  date = packDate(static_cast<int>(year), month, day);
}

}  // namespace

void DosTimeCache::convert(std::time_t when, std::uint16_t& time, std::uint16_t& date) {
  if (when < 0 || when >= kLastCachedTime) {
    dosTimeDate(when, time, date);
    return;
  }
  if (const std::int64_t block = when / kBlockSeconds; block != block_) {
    // Filling the cache takes two conversions: worth it only for a block
    // asked for again, not for times scattered over the years.
    if (block != missed_) {
      missed_ = block;
      dosTimeDate(when, time, date);
      return;
    }
    block_ = block;
    const auto start = static_cast<std::time_t>(block * kBlockSeconds);
    std::int64_t last = 0;
    steady_ = localOffset(start, offset_) &&
              localOffset(start + static_cast<std::time_t>(kBlockSeconds - 1), last) &&
              last == offset_;
  }
  if (!steady_) {
    dosTimeDate(when, time, date);
    return;
  }
  const std::int64_t local = when + offset_;
  const std::int64_t days = floorDiv(local, kDaySeconds);
  const std::int64_t seconds = local - days * kDaySeconds;
  std::int64_t year = 0;
  int month = 0;
  int day = 0;
  civilFromDays(days, year, month, day);
  packHeld(year, month, day, static_cast<int>(seconds / 3600), static_cast<int>(seconds / 60 % 60),
           static_cast<int>(seconds % 60), time, date);
}

namespace {

ListingEntry dotEntry(const char* name, const DirectoryFacts& facts) {
  ListingEntry entry;
  entry.shortName.assign(name);
  entry.attribute = facts.attribute;
  entry.time = facts.time;
  entry.date = facts.date;
  return entry;
}

}  // namespace

DirectoryFacts directoryFacts(const struct stat& st) {
  DirectoryFacts facts;
  facts.attribute = static_cast<std::uint8_t>(hostAttribute(st.st_mode, false));
  dosTimeDate(st.st_mtim.tv_sec, facts.time, facts.date);
  return facts;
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
    packHeld(when < 0 ? 1979 : 2108, 1, 1, 0, 0, 0, time, date);
    return;
  }
  packHeld(std::int64_t{local.tm_year} + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
           local.tm_min, local.tm_sec, time, date);
}

bool HostListingReader::statEntry(int dirFd, const char* name, bool typedLink, ListingEntry& entry,
                                  int& error) {
  struct stat st {};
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
    struct stat target {};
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
      entry.attribute =
          static_cast<std::uint8_t>((entry.attribute & ~kStoredBits) | (stored & kStoredBits));
    }
  }
  return true;
}

namespace {

constexpr std::size_t kKeptLinks = 8 * 1024;

bool isLink(std::span<const unsigned char> links, std::size_t index) {
  return ((links[index / 8] >> (index % 8)) & 1) != 0;
}

// The named entries of a listing as the short namer sees them.
class ListingSlots final : public ShortNameSlots {
 public:
  ListingSlots(const Listing& listing, std::span<ListingEntry> named)
      : listing_(listing), named_(named) {}
  std::size_t size() const override { return named_.size(); }
  std::string_view name(std::size_t index) const override {
    return listing_.longName(named_[index]);
  }
  ShortName& shortName(std::size_t index) override { return named_[index].shortName; }
  // A host entry keeps no reference of the volume's: the namer's links fit
  // there, and a wide directory is not given a table of them besides.
  std::uint32_t* link(std::size_t index) override { return &named_[index].ref; }

 private:
  const Listing& listing_;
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
  DirectoryEntries stream(dirFd, block_);
  for (DirectoryEntries::Entry found{}; stream.next(found); ++named) {
    out.addName(found.name);
    if (named % 8 == 0) {
      links.push_back(0);
    }
    if (found.type == DT_LNK) {
      links.back() = static_cast<unsigned char>(links.back() | (1u << (named % 8)));
    }
  }
  return stream.error();
}

int HostListingReader::read(int dirFd, const DirectoryFacts* self, const DirectoryFacts* parent,
                            Listing& out) {
  std::size_t offset = 0;
  std::size_t named = 0;
  int error = readNamesOnly(dirFd, self, parent, out, links_, offset, named);
  const std::size_t firstNamed = out.entries().size();
  out.reserve(firstNamed + named);
  for (std::size_t i = 0; i < named && error == 0; ++i) {
    const char* name = out.nameBuffer().data() + offset;
    ListingEntry entry;
    entry.nameOffset = static_cast<std::uint32_t>(offset);
    entry.nameLength = static_cast<std::uint16_t>(std::strlen(name));
    offset += entry.nameLength + 1;
    int statError = 0;
    if (statEntry(dirFd, name, isLink(links_, i), entry, statError)) {
      out.addNamed(entry);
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
  return 0;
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
    ListingEntry& entry = entries[i];
    int error = 0;
    if (!statEntry(dirFd, out.nameBuffer().data() + entry.nameOffset, isLink(links, i), entry,
                   error)) {
      return error;
    }
  }
  return 0;
}

void HostListingReader::finish(Listing& out, std::size_t named) {
  const std::span<ListingEntry> entries = out.entries().last(named);
  // In byte order the namer needs no table of the order of its own.
  std::sort(entries.begin(), entries.end(), [&out](const ListingEntry& a, const ListingEntry& b) {
    return out.longName(a) < out.longName(b);
  });
  ListingSlots slots(out, entries);
  namer_.assign(slots);
  std::sort(entries.begin(), entries.end(), [](const ListingEntry& a, const ListingEntry& b) {
    return a.shortName.view() < b.shortName.view();
  });
  out.seal();
}

}  // namespace vex::posix
