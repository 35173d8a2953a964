#include "platform/posix/posix_dos.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <thread>

#include "platform/dos_clock.h"
#include "platform/dos_error.h"
#include "platform/name_match.h"

namespace vex::posix {

namespace {

// Bytes a DOS machine of 640 KB would still have free with VEX loaded.
constexpr std::int64_t kFreeMemoryBytes = 524288;

constexpr int kStatusNotFound = 2;
constexpr int kStatusPathNotFound = 3;
constexpr int kStatusNoMoreFiles = 18;

// Levels of the current path that keep a descriptor open, besides the root.
constexpr std::size_t kOpenLevels = 64;

// Spare snapshots kept for their memory; more would hold memory of directories long left.
constexpr std::size_t kSpareSnapshots = 2;

char upper(char ch) { return (ch >= 'a' && ch <= 'z') ? static_cast<char>(ch - 'a' + 'A') : ch; }

std::string_view upToNul(std::string_view text) { return text.substr(0, text.find('\0')); }

// The failures DOS would meet as critical errors of the disk; 0 for the others.
int hardwareErrorNumber(int error) {
  switch (error) {
    case ENOMEDIUM:
      return 71;
    case EMEDIUMTYPE:
      return 72;
    case EIO:
      return 57;
    case EROFS:
      return 70;
    default:
      return 0;
  }
}

int changeErrorNumber(int error) {
  if (const int hardware = hardwareErrorNumber(error); hardware != 0) {
    return hardware;
  }
  return (error == EACCES || error == EPERM) ? 75 : 76;
}

// Drive codes of getDiskSpace and getCurrentDirectory: code AND 1Fh, 0 the current drive.
bool namesDriveC(std::string_view drive) {
  if (drive.empty()) {
    return false;
  }
  const int code = static_cast<unsigned char>(drive[0]) & 0x1F;
  return code == 0 || code == 3;
}

bool sameIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                            [](char x, char y) { return upper(x) == upper(y); });
}

std::string workingDirectory() {
  std::vector<char> buffer(PATH_MAX);
  for (;;) {
    if (getcwd(buffer.data(), buffer.size()) != nullptr) {
      return buffer.data();
    }
    if (errno != ERANGE) {
      return "/";
    }
    buffer.resize(buffer.size() * 2);
  }
}

void storeSnapshotEntry(FindRecord& record, const SnapshotEntry& found) {
  DirEntry entry;
  entry.name.assign(found.shortName.view());
  entry.attribute = found.attribute;
  entry.size = found.size;
  entry.hour = found.time >> 11;
  entry.minute = (found.time >> 5) & 0x3F;
  entry.second = (found.time & 0x1F) * 2;
  entry.year = 1980 + (found.date >> 9);
  entry.month = (found.date >> 5) & 0x0F;
  entry.day = found.date & 0x1F;
  record.storeEntry(entry);
}

bool sameTime(const timespec& a, const timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

}  // namespace

PosixDos::Descriptor& PosixDos::Descriptor::operator=(Descriptor&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) {
      close(fd_);
    }
    fd_ = other.release();
  }
  return *this;
}

PosixDos::Descriptor::~Descriptor() {
  if (fd_ >= 0) {
    close(fd_);
  }
}

int PosixDos::Descriptor::release() {
  const int fd = fd_;
  fd_ = -1;
  return fd;
}

PosixDos::PosixDos(std::string commandTailRaw, Keyboard* keyboard)
    : tail_(std::move(commandTailRaw)), keyboard_(keyboard) {
  enterStartDirectory();
}

PosixDos::~PosixDos() = default;

void PosixDos::enterStartDirectory() {
  Level root;
  root.fd = Descriptor(open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
  struct stat st {};
  if (fstat(root.fd.get(), &st) == 0) {
    root.key = {st.st_dev, st.st_ino};
  }
  rootKey_ = root.key;
  addPathKey(root.key);
  chain_.push_back(std::move(root));

  const std::string start = workingDirectory();
  std::size_t at = 0;
  while (at < start.size()) {
    const std::size_t end = std::min(start.find('/', at), start.size());
    const std::string name = start.substr(at, end - at);
    at = end + 1;
    if (name.empty() || name == ".") {
      continue;
    }
    const Level& parent = chain_.back();
    Level level;
    level.hostName = name;
    const Snapshot& listing = snapshotOf({parent.fd.get(), parent.key}, false);
    const SnapshotEntry* entry = listing.error == 0 ? listing.listing.findHostName(name) : nullptr;
    if (entry != nullptr) {
      level.shortName = entry->shortName;
    } else {
      // A parent we may not read: the name is shortened as if it stood alone.
      const std::string_view names[] = {name};
      namer_.assign(names, std::span<ShortName>(&level.shortName, 1));
    }
    level.fd = Descriptor(openat(parent.fd.get(), name.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (level.fd.get() < 0 || fstat(level.fd.get(), &st) != 0) {
      break;
    }
    level.key = {st.st_dev, st.st_ino};
    home_.push_back({parent.key, level.hostName, level.shortName});
    addPathKey(level.key);
    chain_.push_back(std::move(level));
    closeFarLevels();
  }
  rebuildDosPath();
  prune();
}

std::string PosixDos::getCommandTail() {
  std::string_view raw = tail_;
  raw = raw.substr(0, raw.find_first_of(std::string_view("\r\0", 2)));
  const std::size_t first = raw.find_first_not_of(' ');
  if (first == std::string_view::npos) {
    return "";
  }
  std::string tail(raw.substr(first));
  for (char& ch : tail) {
    ch = upper(ch);
  }
  return tail;
}

std::string PosixDos::getCurrentDrive() { return "C:"; }

void PosixDos::selectDrive(std::string_view) {
  // C: is the only drive and always current; selecting any other letter changes nothing.
}

std::string PosixDos::getCurrentDirectory(std::string_view drive) {
  return namesDriveC(drive) ? dosPath_ : std::string();
}

std::string PosixDos::hostDirectory() const {
  if (chain_.size() == 1) {
    return "/";
  }
  std::string path;
  for (std::size_t i = 1; i < chain_.size(); ++i) {
    path += '/';
    path += chain_[i].hostName;
  }
  return path;
}

void PosixDos::rebuildDosPath() {
  dosPath_.clear();
  for (std::size_t i = 1; i < chain_.size(); ++i) {
    dosPath_ += '\\';
    dosPath_ += chain_[i].shortName.view();
  }
  if (dosPath_.empty()) {
    dosPath_ = "\\";
  }
}

PosixDos::Place PosixDos::chainPlace(std::size_t index) {
  Level& level = chain_[index];
  if (level.fd.get() >= 0) {
    return {level.fd.get(), level.key};
  }
  std::size_t open = index;
  while (chain_[open].fd.get() < 0) {
    --open;  // the root is always open
  }
  // Reopen downwards, keeping the levels just above the one asked for, where
  // the walk goes next.
  const std::size_t keepFrom = index >= kOpenLevels ? index - kOpenLevels + 1 : 0;
  Descriptor passing;
  int parentFd = chain_[open].fd.get();
  for (std::size_t i = open + 1; i <= index; ++i) {
    Descriptor next(openat(parentFd, chain_[i].hostName.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    struct stat st {};
    if (next.get() < 0 || fstat(next.get(), &st) != 0) {
      return {-1, level.key};
    }
    if (!(DirKey{st.st_dev, st.st_ino} == chain_[i].key)) {
      // Another directory now stands under that name.
      errno = ENOENT;
      return {-1, level.key};
    }
    if (i >= keepFrom) {
      chain_[i].fd = std::move(next);
      parentFd = chain_[i].fd.get();
    } else {
      passing = std::move(next);
      parentFd = passing.get();
    }
  }
  return {level.fd.get(), level.key};
}

void PosixDos::closeFarLevels() {
  if (chain_.size() <= kOpenLevels + 1) {
    return;
  }
  for (std::size_t i = 1; i < chain_.size() - kOpenLevels; ++i) {
    chain_[i].fd = Descriptor();
  }
}

PosixDos::Snapshot& PosixDos::snapshotOf(Place place, bool revalidate) {
  struct stat now {};
  const bool statted = revalidate && fstat(place.fd, &now) == 0;
  for (auto it = live_.rbegin(); it != live_.rend(); ++it) {
    Snapshot& held = **it;
    if (!(held.key == place.key)) {
      continue;
    }
    const bool unchanged =
        !statted || (sameTime(held.modified, now.st_mtim) && sameTime(held.changed, now.st_ctim));
    if (unchanged && (held.error == 0 || !revalidate)) {
      return held;
    }
    // The directory changed since it was read, or a search tries again after a
    // failed read (a drive that was not ready): the old snapshot goes, and
    // searches in it end.
    spare_.push_back(std::move(*it));
    live_.erase(std::next(it).base());
    break;
  }

  std::unique_ptr<Snapshot> fresh;
  if (spare_.empty()) {
    fresh = std::make_unique<Snapshot>();
  } else {
    fresh = std::move(spare_.back());
    spare_.pop_back();
  }
  fresh->handle = newHandle();
  fresh->key = place.key;
  if (!statted && fstat(place.fd, &now) != 0) {
    now = {};
  }
  fresh->modified = now.st_mtim;
  fresh->changed = now.st_ctim;
  fresh->error = fresh->listing.read(place.fd, place.key == rootKey_, namer_);
  if (!onPath(place.key)) {
    loose_.push_back(fresh->handle);
  }
  live_.push_back(std::move(fresh));
  return *live_.back();
}

PosixDos::Snapshot* PosixDos::liveByHandle(int handle) {
  if (handle == 0) {
    return nullptr;
  }
  for (auto it = live_.rbegin(); it != live_.rend(); ++it) {
    if ((*it)->handle == handle) {
      return it->get();
    }
  }
  return nullptr;
}

int PosixDos::newHandle() {
  // Handles are 16 bits in the find record; 0 means no search.
  for (;;) {
    nextHandle_ = (nextHandle_ % 0xFFFF) + 1;
    if (liveByHandle(nextHandle_) == nullptr) {
      return nextHandle_;
    }
  }
}

void PosixDos::addPathKey(const DirKey& key) {
  pathKeys_.insert(std::upper_bound(pathKeys_.begin(), pathKeys_.end(), key), key);
}

void PosixDos::removePathKey(const DirKey& key) {
  const auto at = std::lower_bound(pathKeys_.begin(), pathKeys_.end(), key);
  if (at != pathKeys_.end() && *at == key) {
    pathKeys_.erase(at);
  }
}

bool PosixDos::onPath(const DirKey& key) const {
  return std::binary_search(pathKeys_.begin(), pathKeys_.end(), key);
}

void PosixDos::drop(std::size_t index) {
  if (spare_.size() < kSpareSnapshots) {
    live_[index]->listing.clear();
    spare_.push_back(std::move(live_[index]));
  }
  live_.erase(live_.begin() + static_cast<std::ptrdiff_t>(index));
}

void PosixDos::prune() {
  // Only directories that left the path and those read off it can be dropped,
  // so a deep path is not swept on every change.
  for (const DirKey& key : leftPath_) {
    if (onPath(key)) {
      continue;
    }
    for (std::size_t i = live_.size(); i-- > 0;) {
      if (live_[i]->key == key) {
        drop(i);
        break;
      }
    }
  }
  leftPath_.clear();
  for (std::size_t at = 0; at < loose_.size();) {
    const int handle = loose_[at];
    std::size_t i = live_.size();
    while (i-- > 0 && live_[i]->handle != handle) {
    }
    const bool gone = i == static_cast<std::size_t>(-1);
    if (!gone && !onPath(live_[i]->key) && searchedOffPath_ && live_[i]->key == searched_) {
      ++at;
      continue;
    }
    if (!gone && !onPath(live_[i]->key)) {
      drop(i);
    }
    // Gone, dropped, or held by the path from now on.
    loose_.erase(loose_.begin() + static_cast<std::ptrdiff_t>(at));
  }
}

bool PosixDos::namesLevel(std::size_t index, std::string_view component) {
  const Level& level = chain_[index];
  if (sameIgnoringCase(component, level.shortName.view())) {
    return true;
  }
  const Snapshot& listing = snapshotOf(chainPlace(index - 1), false);
  if (listing.error != 0) {
    return sameIgnoringCase(component, level.hostName);
  }
  const SnapshotEntry* entry = listing.listing.lookup(component);
  return entry != nullptr && listing.listing.hostName(*entry) == level.hostName;
}

int PosixDos::openChild(Place parent, std::string_view component, Level& out) {
  const Snapshot& listing = snapshotOf(parent, false);
  if (listing.error == 0) {
    const SnapshotEntry* entry = listing.listing.lookup(component);
    if (entry == nullptr) {
      return ENOENT;
    }
    out.hostName = listing.listing.hostName(*entry);
    out.shortName = entry->shortName;
  } else {
    if (hardwareErrorNumber(listing.error) != 0) {
      return listing.error;
    }
    // A directory we may not read shows nothing, except the way to where we started.
    const auto step = std::find_if(home_.begin(), home_.end(), [&](const HomeStep& known) {
      return known.parent == parent.key && (sameIgnoringCase(component, known.shortName.view()) ||
                                            sameIgnoringCase(component, known.hostName));
    });
    if (step == home_.end()) {
      return ENOENT;
    }
    out.hostName = step->hostName;
    out.shortName = step->shortName;
  }
  out.fd = Descriptor(openat(parent.fd, out.hostName.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (out.fd.get() < 0) {
    return errno;
  }
  // Entering a directory takes search permission on it, as chdir does.
  struct stat st {};
  if (fstatat(out.fd.get(), ".", &st, 0) != 0) {
    return errno;
  }
  out.key = {st.st_dev, st.st_ino};
  return 0;
}

int PosixDos::resolve(std::string_view path, Resolved& out) {
  path = upToNul(path);
  if (path.size() >= 2 && path[1] == ':') {
    if (upper(path[0]) != 'C') {
      return ENODEV;
    }
    path.remove_prefix(2);
  }
  if (path.empty()) {
    return ENOENT;
  }
  std::size_t kept = chain_.size();
  if (path[0] == '\\') {
    kept = 1;
    path.remove_prefix(1);
  }
  out.added.clear();
  while (!path.empty()) {
    const std::size_t slash = path.find('\\');
    const std::string_view component = path.substr(0, slash);
    path = slash == std::string_view::npos ? std::string_view() : path.substr(slash + 1);
    if (component.empty() || (slash != std::string_view::npos && path.empty())) {
      return ENOENT;
    }
    if (component == ".") {
      continue;
    }
    if (component == "..") {
      if (!out.added.empty()) {
        out.added.pop_back();
      } else if (kept > 1) {
        --kept;
      } else {
        return ENOENT;
      }
      continue;
    }
    if (out.added.empty() && kept < chain_.size() && namesLevel(kept, component)) {
      ++kept;
      continue;
    }
    const Place parent = out.added.empty() ? chainPlace(kept - 1)
                                           : Place{out.added.back().fd.get(), out.added.back().key};
    if (parent.fd < 0) {
      return errno;
    }
    Level child;
    if (const int error = openChild(parent, component, child); error != 0) {
      return error;
    }
    out.added.push_back(std::move(child));
  }
  out.kept = kept;
  return 0;
}

void PosixDos::changeDirectory(std::string_view path) {
  Resolved resolved;
  if (const int error = resolve(path, resolved); error != 0) {
    prune();
    throw DosError{changeErrorNumber(error)};
  }
  while (chain_.size() > resolved.kept) {
    removePathKey(chain_.back().key);
    leftPath_.push_back(chain_.back().key);
    chain_.pop_back();
  }
  for (Level& level : resolved.added) {
    addPathKey(level.key);
    chain_.push_back(std::move(level));
  }
  rebuildDosPath();
  closeFarLevels();
  searchedOffPath_ = false;
  prune();
}

void PosixDos::getDiskSpace(std::string_view drive, std::int64_t& total, std::int64_t& free,
                            int& failed) {
  struct statvfs figures {};
  if (!namesDriveC(drive)) {
    failed = -1;
    return;
  }
  if (fstatvfs(chainPlace(chain_.size() - 1).fd, &figures) != 0) {
    if (const int hardware = hardwareErrorNumber(errno); hardware != 0) {
      throw DosError{hardware};
    }
    failed = -1;
    return;
  }
  const auto fragment = static_cast<std::int64_t>(figures.f_frsize);
  total = static_cast<std::int64_t>(figures.f_blocks) * fragment;
  free = static_cast<std::int64_t>(figures.f_bavail) * fragment;
  failed = 0;
}

void PosixDos::getAllocationInfo(int& sectorsPerCluster, int& bytesPerSector) {
  struct statvfs figures {};
  if (fstatvfs(chainPlace(chain_.size() - 1).fd, &figures) != 0) {
    if (const int hardware = hardwareErrorNumber(errno); hardware != 0) {
      throw DosError{hardware};
    }
    // No cluster size known: the allocated sizes are then the sizes themselves.
    sectorsPerCluster = 0;
    bytesPerSector = 0;
    return;
  }
  const auto fragment = static_cast<std::int64_t>(figures.f_frsize);
  std::int64_t sectors = fragment / 512;
  std::int64_t sectorBytes = 512;
  // Sectors per cluster is a byte: larger clusters get larger sectors.
  while (sectors > 255 && sectors % 2 == 0) {
    sectors /= 2;
    sectorBytes *= 2;
  }
  if (fragment % 512 != 0 || sectors < 1 || sectors > 255 || fragment > INT_MAX) {
    sectorsPerCluster = 1;
    bytesPerSector = static_cast<int>(std::min<std::int64_t>(fragment, INT_MAX));
    return;
  }
  sectorsPerCluster = static_cast<int>(sectors);
  bytesPerSector = static_cast<int>(sectorBytes);
}

bool PosixDos::scan(const Snapshot& snapshot, std::uint32_t from) {
  const int mask = record_.searchMask();
  const std::string pattern = record_.searchPattern();
  const auto entries = snapshot.listing.entries();
  for (std::size_t i = from; i < entries.size(); ++i) {
    const SnapshotEntry& entry = entries[i];
    if (!attributeAllowed(mask, entry.attribute) ||
        !matchesPattern11(pattern, entry.shortName.view())) {
      continue;
    }
    storeSnapshotEntry(record_, entry);
    record_.setSearchIndex(static_cast<std::uint32_t>(i + 1));
    return true;
  }
  record_.setSearchIndex(static_cast<std::uint32_t>(entries.size()));
  return false;
}

void PosixDos::findFirst(std::string_view spec, int attributes, int& status) {
  spec = upToNul(spec);
  // Whatever happens below, a findNext after a failed findFirst finds nothing.
  record_.setSearchDirectory(0);
  if (spec.empty()) {
    status = -1;
    return;
  }
  std::string_view rest = spec;
  std::string_view drive;
  if (rest.size() >= 2 && rest[1] == ':') {
    drive = rest.substr(0, 2);
    rest.remove_prefix(2);
  }
  const std::size_t slash = rest.rfind('\\');
  const std::string_view pattern = slash == std::string_view::npos ? rest : rest.substr(slash + 1);
  std::string directory(drive);
  if (slash == 0) {
    directory += '\\';
  } else if (slash != std::string_view::npos) {
    directory += rest.substr(0, slash);
  }

  Resolved resolved;
  resolved.kept = chain_.size();
  if (!drive.empty() && upper(drive[0]) != 'C') {
    status = kStatusPathNotFound;
    return;
  }
  if (directory.size() > drive.size()) {
    if (const int error = resolve(directory, resolved); error != 0) {
      prune();
      if (const int hardware = hardwareErrorNumber(error); hardware != 0) {
        throw DosError{hardware};
      }
      status = kStatusPathNotFound;
      return;
    }
  }
  const Place target = resolved.added.empty()
                           ? chainPlace(resolved.kept - 1)
                           : Place{resolved.added.back().fd.get(), resolved.added.back().key};
  if (target.fd < 0) {
    status = kStatusPathNotFound;
    return;
  }
  Snapshot& snapshot = snapshotOf(target, true);
  searchedOffPath_ = true;
  searched_ = target.key;
  prune();
  if (snapshot.error != 0) {
    if (const int hardware = hardwareErrorNumber(snapshot.error); hardware != 0) {
      throw DosError{hardware};
    }
    status = kStatusPathNotFound;
    return;
  }
  record_.setSearchMask(attributes);
  record_.setSearchPattern(toPattern11(pattern));
  record_.setSearchDirectory(snapshot.handle);
  status = scan(snapshot, 0) ? 0 : kStatusNotFound;
}

void PosixDos::findNext(int& status) {
  const Snapshot* snapshot = liveByHandle(record_.searchDirectory());
  if (snapshot == nullptr || snapshot->error != 0) {
    status = kStatusNoMoreFiles;
    return;
  }
  status = scan(*snapshot, record_.searchIndex()) ? 0 : kStatusNoMoreFiles;
}

void PosixDos::getDate(int& month, int& day, int& year, int& dayOfWeek) {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  struct tm local {};
  localtime_r(&now.tv_sec, &local);
  month = local.tm_mon + 1;
  day = local.tm_mday;
  year = local.tm_year + 1900;
  dayOfWeek = local.tm_wday + 1;
}

std::string PosixDos::getTimeText() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  struct tm local {};
  localtime_r(&now.tv_sec, &local);
  return formatTimeText(local.tm_hour, local.tm_min, std::min(local.tm_sec, 59),
                        static_cast<int>(now.tv_nsec / 10000000));
}

int PosixDos::getDeviceInfo(int handle) {
  if (handle == 1 && stdoutInfo_ >= 0) {
    return stdoutInfo_;
  }
  struct stat st {};
  const int info = (fstat(handle, &st) == 0 && S_ISCHR(st.st_mode)) ? 0x80 : 0;
  if (handle == 1) {
    stdoutInfo_ = info;
  }
  return info;
}

int PosixDos::getMemorySize() { return 640; }

std::int64_t PosixDos::getFreeMemory() { return kFreeMemoryBytes; }

int PosixDos::pollKey() {
  if (stopSignalled()) {
    return kKeyCtrlC;
  }
  return keyboard_ != nullptr ? keyboard_->pollKey() : 0;
}

void PosixDos::waitSecondsOrKey(std::int64_t seconds) {
  const std::int64_t ticks = ticksForSeconds(seconds);
  if (keyboard_ != nullptr) {
    keyboard_->waitTicks(ticks);
    return;
  }
  // No key can end the wait: a wait without limit returns at once, a timed
  // one passes its ticks in slices so that a stop signal ends it early.
  const auto end =
      std::chrono::steady_clock::now() + std::chrono::microseconds(ticks * 1000000 * 10 / 182);
  while (ticks > 0 && !stopSignalled() && std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(
        end - std::chrono::steady_clock::now(), std::chrono::milliseconds(50)));
  }
}

}  // namespace vex::posix
