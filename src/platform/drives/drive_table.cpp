#include "platform/drives/drive_table.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "platform/dos_error.h"
#include "platform/name_match.h"

namespace vex {

namespace {

constexpr int kStatusNotFound = 2;
constexpr int kStatusPathNotFound = 3;
constexpr int kStatusNoMoreFiles = 18;
constexpr int kAccessDenied = 75;
constexpr int kNotThere = 76;
constexpr int kDamaged = 57;

// The table's byte of the search state: 1 while a search gives the entries
// of a long name.
constexpr int kStateByLongName = FindRecord::kStateHost;

// Spare listings kept for their memory; more would hold memory of directories long left.
constexpr std::size_t kSpareListings = 2;

std::string_view upToNul(std::string_view text) { return text.substr(0, text.find('\0')); }

// The pattern of "*.*" and the like, which every name matches (as
// matchesPattern11 says), told without a call per entry.
bool matchesEveryName(std::string_view pattern11) {
  static_assert(FindRecord::kStateIndex - FindRecord::kStatePattern == 11);
  // Two words of eight that overlap cover the eleven: two loads, no copy.
  constexpr std::uint64_t kEight = 0x3F3F3F3F3F3F3F3FULL;
  std::uint64_t head = 0;
  std::uint64_t tail = 0;
  std::memcpy(&head, pattern11.data(), 8);
  std::memcpy(&tail, pattern11.data() + 3, 8);
  return head == kEight && tail == kEight;
}

// The first entry from `from` on that the record's attribute mask allows and
// whose name `nameMatches` takes; entries.size() when none. Every search by
// short names steps through here, so the mask is applied in one place; a
// search of every name passes a test that is always true, which leaves the
// loop with no call.
template <class NameMatches>
std::size_t nextAllowed(const FindRecord& record, std::span<const ListingEntry> entries,
                        std::size_t from, NameMatches nameMatches) {
  const SearchMask mask(record.searchMask());
  std::size_t i = from;
  while (i < entries.size() && !(mask.allows(entries[i].attribute) && nameMatches(entries[i]))) {
    ++i;
  }
  return i;
}

bool hasWildcards(std::string_view pattern) {
  return pattern.find_first_of("*?") != std::string_view::npos;
}

int letterIndex(char letter) {
  const char up = upperDos(letter);
  return (up >= 'A' && up <= 'Z') ? up - 'A' : -1;
}

// A failure of the device the listing met when it was read is raised again;
// the others are the caller's to answer.
void raiseDeviceFailure(const Listing& listing) {
  if (listing.failure != 0 && listing.failure != kAccessDenied && listing.failure != kNotThere) {
    throw DosError{listing.failure};
  }
}

void storeListingEntry(FindRecord& record, const ListingEntry& found) {
  record.storePaddedName(found.shortName.text, found.attribute, found.time, found.date, found.size,
                         found.linkedDirectory);
}

// The label as a search shows it: a dot after the eighth character of a
// longer one.
std::string labelName(std::string_view label) {
  std::string name(label.substr(0, 8));
  if (label.size() > 8) {
    name += '.';
    name += label.substr(8, 3);
  }
  return name;
}

}  // namespace

DriveTable::DriveTable(Machine& machine) : MachineForwarder(machine) {}

DriveTable::~DriveTable() = default;

void DriveTable::mount(char letter, Volume& volume) {
  const int index = letterIndex(letter);
  if (index < 0) {
    throw std::invalid_argument("a drive letter must be A to Z");
  }
  Drive& drive = drives_[index];
  if (drive.volume != nullptr) {
    throw std::invalid_argument(std::string("drive ") + upperDos(letter) + ": is mounted already");
  }
  drive.volume = &volume;
  if (current_ < 0) {
    current_ = index;
  }
}

void DriveTable::setCurrentDrive(char letter) {
  const int index = letterIndex(letter);
  if (index < 0 || drives_[index].volume == nullptr) {
    throw std::invalid_argument("the current drive must be mounted");
  }
  current_ = index;
}

DriveTable::Drive* DriveTable::driveAt(int index) {
  if (index < 0 || index >= static_cast<int>(drives_.size()) || drives_[index].volume == nullptr) {
    return nullptr;
  }
  return &drives_[index];
}

int DriveTable::driveForCode(std::string_view text) const {
  if (text.empty()) {
    return -1;
  }
  const int code = static_cast<unsigned char>(text[0]) & 0x1F;
  const int index = code == 0 ? current_ : code - 1;
  if (index < 0 || index >= static_cast<int>(drives_.size()) || drives_[index].volume == nullptr) {
    return -1;
  }
  return index;
}

void DriveTable::reachRoot(int drive) {
  Drive& at = drives_[drive];
  // A volume that cannot be reached (an image not there yet) throws here,
  // and is asked again on the next use.
  Level root;
  root.id = at.volume->root();
  at.path.push_back(root);
  at.dosPath.clear();
  holdOnPath({drive, root.id}, 0);
}

DirId DriveTable::currentDirectoryId(char letter) {
  const int index = letterIndex(letter);
  if (driveAt(index) == nullptr) {
    throw std::invalid_argument("no such drive");
  }
  return pathOf(index).back().id;
}

int DriveTable::enterExactNames(char letter, std::span<const std::string> names) {
  const int drive = letterIndex(letter);
  if (driveAt(drive) == nullptr) {
    throw std::invalid_argument("no such drive");
  }
  pathOf(drive);
  for (const std::string& name : names) {
    const Key parent{drive, drives_[drive].path.back().id};
    const Held& held = listingOf(parent, false);
    raiseDeviceFailure(held.listing);
    const ListingEntry* entry = held.listing.findExactName(name);
    if (entry == nullptr) {
      prune();
      return kNotThere;
    }
    Level level;
    if (const int failure = enterChild(parent, held.listing, *entry, level); failure != 0) {
      prune();
      return failure;
    }
    pushLevel(drive, level);
    unhold({drive, level.id});  // the path holds it now
  }
  prune();
  return 0;
}

void DriveTable::hold(const Key& key) { ++directories_[key].holds; }

void DriveTable::holdOnPath(const Key& key, std::size_t level) {
  Directory& held = directories_[key];
  ++held.holds;
  // One on a path already keeps the level it has there.
  if (held.level == kOffPath) {
    held.level = level;
  }
}

void DriveTable::unhold(const Key& key) {
  if (Directory* held = directories_.find(key); held != nullptr) {
    unhold(key, *held);
  }
}

void DriveTable::unhold(const Key& key, Directory& held) {
  if (--held.holds > 0) {
    return;
  }
  // No path and no listing has it now: each holds it while it has it.
  directories_.erase(key);
  drives_[key.drive].volume->forget(key.id);
}

void DriveTable::pushLevel(int drive, Level level) {
  Drive& at = drives_[drive];
  at.dosPath += '\\';
  at.dosPath += level.name.view();
  level.dosEnd = at.dosPath.size();
  holdOnPath({drive, level.id}, at.path.size());
  at.path.push_back(level);
}

void DriveTable::popLevel(int drive) {
  Drive& at = drives_[drive];
  const Level popped = at.path.back();
  at.path.pop_back();
  at.dosPath.resize(at.path.back().dosEnd);
  const Key key{drive, popped.id};
  leftPath_.push_back(key);
  if (Directory* held = directories_.find(key); held != nullptr) {
    held->level = kOffPath;
    unhold(key, *held);
  }
}

std::string DriveTable::getCurrentDrive() {
  if (current_ < 0) {
    return "";
  }
  return std::string(1, static_cast<char>('A' + current_)) + ":";
}

void DriveTable::selectDrive(std::string_view drive) {
  if (drive.empty()) {
    return;
  }
  const int index = (static_cast<unsigned char>(drive[0]) & 0x9F) - 1;
  if (driveAt(index) != nullptr) {
    current_ = index;
  }
}

std::string DriveTable::getCurrentDirectory(std::string_view drive) {
  const int index = driveForCode(drive);
  if (index < 0) {
    return "";
  }
  const std::string& path = drives_[index].dosPath;
  return path.empty() ? std::string("\\") : path;
}

bool DriveTable::namesLevel(int drive, std::size_t index, std::string_view component) {
  const std::vector<Level>& path = drives_[drive].path;
  if (sameIgnoringCase(component, path[index].name.view())) {
    return true;
  }
  const Held& parent = listingOf({drive, path[index - 1].id}, false);
  const ListingEntry* entry = parent.listing.lookup(component);
  return entry != nullptr && entry->shortName == path[index].name;
}

int DriveTable::enterChild(const Key& parent, const Listing& listing, const ListingEntry& entry,
                           Level& out) {
  DirId child;
  if (const int failure = drives_[parent.drive].volume->enter(parent.id, listing, entry, child);
      failure != 0) {
    return failure;
  }
  out.id = child;
  out.name = entry.shortName;
  hold({parent.drive, child});
  return 0;
}

void DriveTable::release(Resolved& resolved) {
  while (!resolved.added.empty()) {
    unhold({resolved.drive, resolved.added.back().id});
    resolved.added.pop_back();
  }
}

std::size_t DriveTable::exactLevels(const Drive& drive, std::string_view path,
                                    std::string_view& rest) const {
  // The DOS path is "\A\B"; the path (without its first "\") "A\B\C" keeps
  // both levels, "A" keeps one. One comparison of the texts, not one per
  // level, so a walk deep down costs no more per step than near the top.
  const std::string_view current =
      std::string_view(drive.dosPath).substr(drive.dosPath.empty() ? 0 : 1);
  if (current.empty()) {
    rest = path;
    return 0;
  }
  if (path.size() >= current.size() && path.compare(0, current.size(), current) == 0 &&
      (path.size() == current.size() || path[current.size()] == '\\')) {
    rest = path.substr(std::min(path.size(), current.size() + 1));
    return drive.path.size() - 1;
  }
  if (path.size() < current.size() && current[path.size()] == '\\' &&
      current.compare(0, path.size(), path) == 0) {
    // The level whose text ends there; dosEnd counts the leading "\".
    const auto at =
        std::lower_bound(drive.path.begin() + 1, drive.path.end(), path.size() + 1,
                         [](const Level& level, std::size_t end) { return level.dosEnd < end; });
    rest = std::string_view();
    return static_cast<std::size_t>(at - drive.path.begin());
  }
  rest = path;
  return 0;
}

int DriveTable::resolve(int drive, std::string_view path, Resolved& out) {
  out.drive = drive;
  out.added.clear();
  const std::vector<Level>& current = pathOf(drive);
  if (path.empty()) {
    return kNotThere;
  }
  std::size_t kept = current.size();
  if (path[0] == '\\') {
    path.remove_prefix(1);
    kept = 1 + exactLevels(drives_[drive], path, path);
  }
  // One closing backslash is allowed, as in "\DOS\".
  if (!path.empty() && path.back() == '\\') {
    path.remove_suffix(1);
    if (path.empty() || path.back() == '\\') {
      return kNotThere;
    }
  }
  while (!path.empty()) {
    const std::size_t slash = path.find('\\');
    const std::string_view component = path.substr(0, slash);
    path = slash == std::string_view::npos ? std::string_view() : path.substr(slash + 1);
    if (component.empty() || (slash != std::string_view::npos && path.empty())) {
      release(out);
      return kNotThere;
    }
    if (component == ".") {
      continue;
    }
    if (component == "..") {
      // At the root ".." stays there: nothing above a drive's root is reached.
      if (!out.added.empty()) {
        unhold({drive, out.added.back().id});
        out.added.pop_back();
      } else if (kept > 1) {
        --kept;
      }
      continue;
    }
    if (out.added.empty() && kept < current.size() && namesLevel(drive, kept, component)) {
      ++kept;
      continue;
    }
    const Key parent{drive, out.added.empty() ? current[kept - 1].id : out.added.back().id};
    const Held& held = listingOf(parent, false);
    raiseDeviceFailure(held.listing);
    // A walk enters the directory its search of the parent just gave.
    const std::size_t near = record_.searchDirectory() == held.handle
                                 ? static_cast<std::size_t>(record_.searchIndex()) - 1
                                 : static_cast<std::size_t>(-1);
    const ListingEntry* entry = held.listing.lookup(component, near);
    if (entry == nullptr) {
      release(out);
      return kNotThere;
    }
    Level level;
    if (const int failure = enterChild(parent, held.listing, *entry, level); failure != 0) {
      release(out);
      return failure;
    }
    if (leadsToAnAncestor(drive, kept, out, level.id)) {
      // A tree that loops is damaged: a walk into it would never end.
      unhold({drive, level.id});
      release(out);
      throw DosError{kDamaged};
    }
    out.added.push_back(level);
  }
  out.kept = kept;
  return 0;
}

bool DriveTable::leadsToAnAncestor(int drive, std::size_t kept, const Resolved& resolved,
                                   DirId child) const {
  if (const Directory* held = directories_.find({drive, child});
      held != nullptr && held->level != kOffPath && held->level < kept) {
    return true;
  }
  return std::any_of(resolved.added.begin(), resolved.added.end(),
                     [child](const Level& level) { return level.id == child; });
}

DirId DriveTable::directoryOf(const Resolved& resolved) {
  return resolved.added.empty() ? drives_[resolved.drive].path[resolved.kept - 1].id
                                : resolved.added.back().id;
}

void DriveTable::changeDirectory(std::string_view path) {
  path = upToNul(path);
  int drive = current_;
  if (path.size() >= 2 && path[1] == ':') {
    drive = letterIndex(path[0]);
    path.remove_prefix(2);
  }
  if (driveAt(drive) == nullptr) {
    throw DosError{kNotThere};
  }
  Resolved& resolved = resolved_;
  if (const int failure = resolve(drive, path, resolved); failure != 0) {
    prune();
    throw DosError{failure};
  }
  while (drives_[drive].path.size() > resolved.kept) {
    popLevel(drive);
  }
  for (const Level& level : resolved.added) {
    pushLevel(drive, level);
  }
  release(resolved);  // the path holds them now
  searchedOffPath_ = false;
  // A walk begins afresh from here.
  if (!foundEntered_.empty()) {
    foundEntered_ = {};
  }
  prune();
}

void DriveTable::enterFoundDirectory(const FindRecord& found) {
  const Held* held = liveByHandle(found.searchDirectory());
  if (held == nullptr || held->listing.failure != 0 || found.bytes[kStateByLongName] != 0) {
    throw DosError{kNotThere};
  }
  const Key parent = held->key;
  // Only a subdirectory of the drive's current directory: it goes below it.
  if (pathOf(parent.drive).back().id != parent.id) {
    throw DosError{kNotThere};
  }
  const auto entries = held->listing.entries();
  const std::uint32_t next = found.searchIndex();
  if (next == 0 || next > entries.size()) {
    throw DosError{kNotThere};
  }
  // The entry the search stored last, byte for byte, whatever its name holds.
  const ListingEntry& entry = entries[next - 1];
  if (std::memcmp(found.bytes.data() + FindRecord::kName, entry.shortName.text.data(),
                  entry.shortName.text.size()) != 0 ||
      found.bytes[FindRecord::kAttribute] != entry.attribute) {
    throw DosError{kNotThere};
  }
  Level level;
  if (const int failure = enterChild(parent, held->listing, entry, level); failure != 0) {
    prune();
    throw DosError{failure};
  }
  const Key child{parent.drive, level.id};
  std::uint64_t identity = 0;
  // A directory above it, or one entered before from another entry, is a
  // damaged tree: walked, it would never end.
  bool damaged = onPath(child);
  if (!damaged && drives_[parent.drive].volume->lastingIdentity(level.id, identity)) {
    const Key lasting{parent.drive, DirId{identity}};
    damaged = foundEntered_.contains(lasting);
    if (!damaged) {
      foundEntered_[lasting] = 1;
    }
  }
  if (damaged) {
    unhold(child);
    prune();
    throw DosError{kDamaged};
  }
  pushLevel(parent.drive, level);
  unhold(child);  // the path holds it now
  searchedOffPath_ = false;
  prune();
}

void DriveTable::leaveDirectory(std::string_view drive) {
  const int index = drive.empty() ? -1 : letterIndex(drive[0]);
  if (driveAt(index) == nullptr) {
    throw DosError{kNotThere};
  }
  if (pathOf(index).size() > 1) {
    popLevel(index);
  }
  searchedOffPath_ = false;
  prune();
}

void DriveTable::getDiskSpace(std::string_view drive, std::int64_t& total, std::int64_t& free,
                              int& failed) {
  const int index = driveForCode(drive);
  if (index < 0) {
    failed = -1;
    return;
  }
  const Space space = drives_[index].volume->space(pathOf(index).back().id);
  if (!space.known) {
    failed = -1;
    return;
  }
  total = space.totalBytes;
  free = space.freeBytes;
  failed = 0;
}

void DriveTable::getAllocationInfo(int& sectorsPerCluster, int& bytesPerSector) {
  if (driveAt(current_) == nullptr) {
    sectorsPerCluster = 0;
    bytesPerSector = 0;
    return;
  }
  const Space space = drives_[current_].volume->space(pathOf(current_).back().id);
  // No cluster size known: the allocated sizes are then the sizes themselves.
  sectorsPerCluster = space.known ? space.sectorsPerCluster : 0;
  bytesPerSector = space.known ? space.bytesPerSector : 0;
}

DriveTable::Held& DriveTable::listingOf(const Key& key, bool revalidate) {
  Volume& volume = *drives_[key.drive].volume;
  // The directory stays held while its listing is read again.
  std::unique_ptr<Held> replaced;
  const auto letGo = [&] {
    if (replaced != nullptr) {
      replaced->listing.clear();
      if (spare_.size() < kSpareListings) {
        spare_.push_back(std::move(replaced));
      }
      unhold(key);
    }
  };
  if (Directory* known = directories_.find(key); known != nullptr && known->handle != 0) {
    const int handle = known->handle;
    std::unique_ptr<Held>& at = *live_.find(handle);
    Held& held = *at;
    if (!revalidate ||
        (held.listing.failure == 0 && volume.unchangedSince(key.id, held.listing.stamp))) {
      return held;
    }
    // The directory changed since it was read, or a search tries again after
    // a failed read: the old listing goes, and searches in it end.
    known->handle = 0;
    replaced = std::move(at);
    live_.erase(handle);
    lastHeld_ = nullptr;
  }

  std::unique_ptr<Held> fresh;
  if (spare_.empty()) {
    fresh = std::make_unique<Held>();
  } else {
    fresh = std::move(spare_.back());
    spare_.pop_back();
  }
  fresh->key = key;
  try {
    volume.list(key.id, fresh->listing);
  } catch (...) {
    fresh->listing.clear();
    if (spare_.size() < kSpareListings) {
      spare_.push_back(std::move(fresh));
    }
    letGo();
    throw;
  }
  fresh->handle = newHandle();
  hold(key);
  letGo();
  // Held by this listing at least, so it is there.
  Directory& directory = *directories_.find(key);
  if (directory.level == kOffPath) {
    loose_.push_back(fresh->handle);
  }
  const int handle = fresh->handle;
  directory.handle = handle;
  Held& held = *fresh;
  live_[handle] = std::move(fresh);
  return held;
}

DriveTable::Held* DriveTable::liveByHandle(int handle) {
  // A search asks for the same listing entry after entry.
  if (lastHeld_ != nullptr && handle == lastHandle_) {
    return lastHeld_;
  }
  const std::unique_ptr<Held>* at = live_.find(handle);
  if (at == nullptr) {
    return nullptr;
  }
  lastHandle_ = handle;
  lastHeld_ = at->get();
  return lastHeld_;
}

int DriveTable::newHandle() {
  if (live_.size() >= static_cast<std::size_t>(FindRecord::kLastSearchHandle)) {
    throw std::runtime_error("too many directories held at once");
  }
  // 0 means no search.
  for (;;) {
    nextHandle_ = (nextHandle_ % FindRecord::kLastSearchHandle) + 1;
    if (!live_.contains(nextHandle_)) {
      return nextHandle_;
    }
  }
}

void DriveTable::drop(int handle) {
  std::unique_ptr<Held>* at = live_.find(handle);
  if (at == nullptr) {
    return;
  }
  std::unique_ptr<Held> held = std::move(*at);
  live_.erase(handle);
  lastHeld_ = nullptr;
  const Key key = held->key;
  if (spare_.size() < kSpareListings) {
    held->listing.clear();
    spare_.push_back(std::move(held));
  }
  Directory* known = directories_.find(key);
  if (known == nullptr) {
    return;
  }
  if (known->handle == handle) {
    known->handle = 0;
  }
  unhold(key, *known);
}

void DriveTable::prune() {
  // Only directories that left the paths and those read off them can be
  // dropped, so a deep path is not swept on every change.
  for (const Key& key : leftPath_) {
    // One back on a path stays, with its listing.
    if (const Directory* known = directories_.find(key);
        known != nullptr && known->level == kOffPath && known->handle != 0) {
      drop(known->handle);
    }
  }
  leftPath_.clear();
  for (std::size_t at = 0; at < loose_.size();) {
    const Held* held = liveByHandle(loose_[at]);
    if (held != nullptr && !onPath(held->key) && searchedOffPath_ && held->key == searched_) {
      ++at;
      continue;
    }
    if (held != nullptr && !onPath(held->key)) {
      drop(loose_[at]);
    }
    // Gone, dropped, or held by the path from now on.
    loose_.erase(loose_.begin() + static_cast<std::ptrdiff_t>(at));
  }
}

std::uint32_t DriveTable::nextByLongName(const Held& held, std::string_view name,
                                         std::uint32_t from) const {
  const SearchMask mask(record_.searchMask());
  const std::string_view pattern = record_.searchPatternView();
  const Listing& listing = held.listing;
  const auto entries = listing.entries();
  for (std::size_t i = listing.nextByLongName(name, from); i < entries.size();
       i = listing.nextByLongName(name, i + 1)) {
    // The entry whose short name matched was found first.
    if (mask.allows(entries[i].attribute) &&
        !matchesPattern11(pattern, entries[i].shortName.view())) {
      return static_cast<std::uint32_t>(i);
    }
  }
  return static_cast<std::uint32_t>(entries.size());
}

bool DriveTable::takeByLongName(const Held& held) {
  const auto entries = held.listing.entries();
  const std::uint32_t at = record_.searchIndex();
  if (at >= entries.size()) {
    return false;
  }
  storeListingEntry(record_, entries[at]);
  // Every further entry has this long name too, in another case; the record
  // alone leads to it, also a copy of the record.
  record_.setSearchIndex(nextByLongName(held, held.listing.longName(entries[at]), at + 1));
  return true;
}

std::size_t DriveTable::nextByPattern(std::span<const ListingEntry> entries,
                                      std::size_t from) const {
  return nextAllowed(record_, entries, from, [&record = record_](const ListingEntry& entry) {
    return matchesPattern11(record.searchPatternView(), entry.shortName.view());
  });
}

// Inline: findNext takes this step for every entry of a search.
inline bool DriveTable::scan(const Held& held, std::uint32_t from) {
  const auto entries = held.listing.entries();
  std::size_t i = from;
  if (matchesEveryName(record_.searchPatternView())) {
    i = nextAllowed(record_, entries, i, [](const ListingEntry&) { return true; });
  } else {
    i = nextByPattern(entries, i);
  }
  if (i >= entries.size()) {
    record_.setSearchIndex(static_cast<std::uint32_t>(entries.size()));
    return false;
  }
  storeListingEntry(record_, entries[i]);
  record_.setSearchIndex(static_cast<std::uint32_t>(i + 1));
  return true;
}

void DriveTable::findLabel(Drive& drive, std::string_view pattern, int& status) {
  // The label lives in the root, whatever the path says; it is the one
  // entry such a search finds.
  const std::string label = drive.volume->label();
  const std::string name = labelName(label);
  if (label.empty() || !matchesPattern(pattern, name)) {
    status = kStatusNotFound;
    return;
  }
  DirEntry entry;
  entry.name = name;
  entry.attribute = kVolumeLabel;
  record_.storeEntry(entry);
  status = 0;
}

void DriveTable::findFirst(std::string_view spec, int attributes, int& status) {
  spec = upToNul(spec);
  // Whatever happens below, a findNext after a failed findFirst finds nothing.
  record_.setSearchDirectory(0);
  record_.setSearchIndex(0);
  if (spec.empty()) {
    status = -1;
    return;
  }
  int drive = current_;
  std::string_view rest = spec;
  if (rest.size() >= 2 && rest[1] == ':') {
    drive = letterIndex(rest[0]);
    rest.remove_prefix(2);
  }
  if (driveAt(drive) == nullptr) {
    status = kStatusPathNotFound;
    return;
  }
  const std::size_t slash = rest.rfind('\\');
  const std::string_view pattern = slash == std::string_view::npos ? rest : rest.substr(slash + 1);
  if (attributes == kVolumeLabel) {
    pathOf(drive);  // a volume that cannot be reached fails here
    findLabel(drives_[drive], pattern, status);
    return;
  }
  const std::string_view directory =
      slash == std::string_view::npos ? std::string_view() : rest.substr(0, slash == 0 ? 1 : slash);

  Resolved& resolved = resolved_;
  resolved.drive = drive;
  resolved.kept = pathOf(drive).size();
  resolved.added.clear();
  if (!directory.empty()) {
    if (const int failure = resolve(drive, directory, resolved); failure != 0) {
      prune();
      if (failure == kAccessDenied) {
        throw DosError{failure};
      }
      status = kStatusPathNotFound;
      return;
    }
  }
  const Key target{drive, directoryOf(resolved)};
  Held* held = nullptr;
  try {
    held = &listingOf(target, true);
  } catch (...) {
    release(resolved);
    prune();
    throw;
  }
  release(resolved);  // the listing holds its directory now
  searchedOffPath_ = true;
  searched_ = target;
  prune();
  if (held->listing.failure != 0) {
    // A directory whose entries may not be read is refused as DOS refuses
    // access, not shown as one without entries.
    if (held->listing.failure == kNotThere) {
      status = kStatusPathNotFound;
      return;
    }
    throw DosError{held->listing.failure};
  }
  record_.setSearchMask(attributes);
  // A walk searches with the same pattern directory after directory.
  if (pattern != patternText_) {
    patternText_.assign(pattern);
    pattern11_ = toPattern11(pattern);
  }
  record_.setSearchPattern(pattern11_);
  record_.setSearchDirectory(held->handle);
  record_.bytes[kStateByLongName] = 0;
  bool found = scan(*held, 0);
  if (!hasWildcards(pattern)) {
    // After the entry of the short name it matches, the entries the name is
    // the long name of, without regard to case.
    record_.bytes[kStateByLongName] = 1;
    record_.setSearchIndex(nextByLongName(*held, pattern, 0));
    found = found || takeByLongName(*held);
  }
  status = found ? 0 : kStatusNotFound;
}

void DriveTable::findNext(int& status) {
  const Held* held = liveByHandle(record_.searchDirectory());
  if (held == nullptr || held->listing.failure != 0) {
    status = kStatusNoMoreFiles;
    return;
  }
  if (record_.bytes[kStateByLongName] != 0) {
    status = takeByLongName(*held) ? 0 : kStatusNoMoreFiles;
    return;
  }
  status = scan(*held, record_.searchIndex()) ? 0 : kStatusNoMoreFiles;
}

}  // namespace vex
