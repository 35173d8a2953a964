#include "platform/posix/posix_dos.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <stdexcept>
#include <thread>

#include "platform/dos_clock.h"
#include "platform/dos_error.h"
#include "platform/name_match.h"
#include "platform/posix/directory_stream.h"
#include "platform/posix/host_errors.h"

namespace vex::posix {

namespace {

// Bytes a DOS machine of 640 KB would still have free with VEX loaded.
constexpr std::int64_t kFreeMemoryBytes = 524288;

constexpr int kStatusNotFound = 2;
constexpr int kStatusPathNotFound = 3;
constexpr int kStatusNoMoreFiles = 18;

// The implementation's byte of the search state: 1 while a search gives the
// entries of a host name.
constexpr int kStateByHostName = FindRecord::kStateHost;

bool hasWildcards(std::string_view pattern) {
  return pattern.find_first_of("*?") != std::string_view::npos;
}

// Spare snapshots kept for their memory; more would hold memory of directories long left.
constexpr std::size_t kSpareSnapshots = 2;

char upper(char ch) { return (ch >= 'a' && ch <= 'z') ? static_cast<char>(ch - 'a' + 'A') : ch; }

std::string_view upToNul(std::string_view text) { return text.substr(0, text.find('\0')); }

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

// Levels of a path typed at once that keep their descriptors while it is resolved.
constexpr std::size_t kOpenAddedLevels = 2;

// Descriptors a run needs besides those of the levels: standard input, output
// and error, the terminal, the root, one for reading a directory, one passed
// on while a level is opened again by name, one going up, and some room.
constexpr rlim_t kOtherDescriptors = 10;

// Levels below the root that keep a descriptor open, at most.
constexpr std::size_t kMostOpenLevels = 64;

// How many levels may keep a descriptor, within the process's limit.
std::size_t descriptorBudget() {
  struct rlimit limit {};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) {
    return kMostOpenLevels;
  }
  if (limit.rlim_cur <= kOtherDescriptors + 1) {
    return 1;
  }
  return std::min<std::size_t>(kMostOpenLevels, limit.rlim_cur - kOtherDescriptors);
}

bool outOfDescriptors(int error) { return error == EMFILE || error == ENFILE; }

std::runtime_error startFailure(int error) {
  return std::runtime_error(std::string("cannot find the working directory: ") +
                            std::strerror(error));
}

std::runtime_error descriptorFailure(int error) {
  return std::runtime_error(std::string("cannot open a directory: ") + std::strerror(error));
}

// The working directory as the kernel spells it; "" when it cannot (a path
// too long, a directory removed or not below the root).
std::string kernelWorkingDirectory() {
  std::vector<char> buffer(PATH_MAX);
  while (buffer.size() <= (std::size_t{1} << 24)) {
    if (getcwd(buffer.data(), buffer.size()) != nullptr) {
      return buffer.data();
    }
    if (errno != ERANGE) {
      return "";
    }
    buffer.resize(buffer.size() * 2);
  }
  return "";
}

// The path of an open directory as the kernel spells it; "" when it cannot.
std::string kernelPathOf(int fd) {
  const std::string link = "/proc/self/fd/" + std::to_string(fd);
  std::vector<char> buffer(PATH_MAX);
  while (buffer.size() <= (std::size_t{1} << 24)) {
    const ssize_t length = readlink(link.c_str(), buffer.data(), buffer.size());
    if (length < 0) {
      return "";
    }
    if (static_cast<std::size_t>(length) < buffer.size()) {
      return std::string(buffer.data(), static_cast<std::size_t>(length));
    }
    buffer.resize(buffer.size() * 2);
  }
  return "";
}

// The names of an absolute host path; none for anything else.
std::vector<std::string> splitHostPath(std::string_view path) {
  std::vector<std::string> names;
  if (path.empty() || path[0] != '/') {
    return names;
  }
  std::size_t at = 0;
  while (at < path.size()) {
    const std::size_t end = std::min(path.find('/', at), path.size());
    const std::string_view name = path.substr(at, end - at);
    at = end + 1;
    if (!name.empty() && name != ".") {
      names.emplace_back(name);
    }
  }
  return names;
}

// The name under which the directory (device, inode) stands in the directory
// open as parentFd: 0, or the errno that kept it from being found.
int nameInParent(int parentFd, dev_t parentDevice, dev_t device, ino_t inode, std::string& name) {
  DirectoryStream stream(parentFd);
  // On one file system the inode number of the entry tells; the top of a
  // file system mounted there, or one whose entries carry other numbers, is
  // known only by its stat.
  for (int pass = parentDevice == device ? 0 : 1; pass < 2 && stream.error() == 0; ++pass) {
    stream.rewind();
    while (const dirent* entry = stream.next()) {
      if ((pass == 0 && entry->d_ino != inode) ||
          (entry->d_type != DT_DIR && entry->d_type != DT_UNKNOWN)) {
        continue;
      }
      struct stat st {};
      if (fstatat(stream.fd(), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
          S_ISDIR(st.st_mode) && st.st_dev == device && st.st_ino == inode) {
        name = entry->d_name;
        return 0;
      }
    }
  }
  return stream.error() != 0 ? stream.error() : ENOENT;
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

PosixDos::PosixDos(std::string commandTailRaw, Keyboard* keyboard,
                   const std::optional<std::string>& startDirectory)
    : tail_(std::move(commandTailRaw)),
      keyboard_(keyboard),
      start_(startDirectory ? openStartDirectory(*startDirectory) : -1),
      openBudget_(descriptorBudget()) {
  enterStartDirectory();
}

int PosixDos::openStartDirectory(const std::string& directory) {
  Descriptor opened(::open(directory.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  // A directory is entered as cd enters it: its "." is looked up, which
  // needs the right to search it.
  const Descriptor entered(
      opened.get() < 0 ? -1 : openat(opened.get(), ".", O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (entered.get() < 0) {
    throw std::runtime_error("cannot enter " + directory + ": " + std::strerror(errno));
  }
  return opened.release();
}

PosixDos::~PosixDos() = default;

std::vector<PosixDos::DirKey> PosixDos::startKeys() {
  Descriptor current(start_.get() >= 0 ? fcntl(start_.get(), F_DUPFD_CLOEXEC, 0)
                                       : ::open(".", O_PATH | O_DIRECTORY | O_CLOEXEC));
  struct stat st {};
  if (current.get() < 0 || fstat(current.get(), &st) != 0) {
    throw startFailure(errno);
  }
  // A directory that was removed keeps no links; its ".." can no longer be
  // looked up either.
  if (st.st_nlink == 0) {
    throw startFailure(ENOENT);
  }
  std::vector<DirKey> keys;
  DirKey key{st.st_dev, st.st_ino};
  while (!(key == rootKey_)) {
    keys.push_back(key);
    Descriptor up(openat(current.get(), "..", O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (up.get() < 0 || fstat(up.get(), &st) != 0) {
      throw startFailure(errno);
    }
    const DirKey upKey{st.st_dev, st.st_ino};
    // The top of a file system that is no longer mounted below the root.
    if (upKey == key) {
      throw std::runtime_error(
          "cannot find the working directory: it is not reachable from the root directory");
    }
    current = std::move(up);
    key = upKey;
  }
  std::reverse(keys.begin(), keys.end());
  return keys;
}

std::vector<std::string> PosixDos::startNames(int rootFd, const std::vector<DirKey>& keys) {
  // The kernel knows the names even where a parent may not be read, but
  // only for paths it can spell; every step is checked against the keys,
  // so a name that now leads elsewhere is never taken.
  std::vector<std::string> names =
      splitHostPath(start_.get() >= 0 ? kernelPathOf(start_.get()) : kernelWorkingDirectory());
  if (names.size() == keys.size()) {
    Descriptor passing;
    int parentFd = rootFd;
    bool same = true;
    for (std::size_t i = 0; i < names.size() && same; ++i) {
      Descriptor next(openat(parentFd, names[i].c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
      struct stat st {};
      same =
          next.get() >= 0 && fstat(next.get(), &st) == 0 && DirKey{st.st_dev, st.st_ino} == keys[i];
      passing = std::move(next);
      parentFd = passing.get();
    }
    if (same) {
      return names;
    }
  }
  names.clear();
  Descriptor passing;
  int parentFd = rootFd;
  DirKey parentKey = rootKey_;
  for (const DirKey& key : keys) {
    std::string name;
    if (const int error = nameInParent(parentFd, parentKey.device, key.device, key.inode, name);
        error != 0) {
      throw startFailure(error);
    }
    Descriptor next(openat(parentFd, name.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (next.get() < 0) {
      throw startFailure(errno);
    }
    names.push_back(std::move(name));
    passing = std::move(next);
    parentFd = passing.get();
    parentKey = key;
  }
  return names;
}

void PosixDos::enterStartDirectory() {
  Level root;
  root.fd = Descriptor(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
  struct stat st {};
  if (root.fd.get() < 0 || fstat(root.fd.get(), &st) != 0) {
    throw startFailure(errno);
  }
  root.key = {st.st_dev, st.st_ino};
  rootKey_ = root.key;
  pathKeys_.insert(root.key);
  chain_.push_back(std::move(root));

  const std::vector<DirKey> keys = startKeys();
  const std::vector<std::string> names = startNames(chain_[0].fd.get(), keys);
  for (std::size_t i = 0; i < keys.size(); ++i) {
    const Place parent = chainPlace(chain_.size() - 1);
    if (parent.fd < 0) {
      throw startFailure(errno);
    }
    Level level;
    level.hostName = names[i];
    const Snapshot& listing = snapshotOf(parent, false);
    const SnapshotEntry* entry =
        listing.error == 0 ? listing.listing.findHostName(level.hostName) : nullptr;
    if (entry != nullptr) {
      level.shortName = entry->shortName;
    } else {
      // A parent we may not read: the name is shortened as if it stood alone.
      const std::string_view alone[] = {level.hostName};
      namer_.assign(alone, std::span<ShortName>(&level.shortName, 1));
    }
    level.fd = Descriptor(openDirectory(parent.fd, level.hostName.c_str()));
    if (level.fd.get() < 0 || fstat(level.fd.get(), &st) != 0) {
      throw startFailure(errno);
    }
    level.key = {st.st_dev, st.st_ino};
    if (!(level.key == keys[i])) {
      throw startFailure(ENOENT);
    }
    home_.push_back({parent.key, level.hostName, level.shortName});
    pushLevel(std::move(level));
  }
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
  if (!namesDriveC(drive)) {
    return std::string();
  }
  return dosPath_.empty() ? std::string("\\") : dosPath_;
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

void PosixDos::pushLevel(Level level) {
  dosPath_ += '\\';
  dosPath_ += level.shortName.view();
  level.dosEnd = dosPath_.size();
  pathKeys_.insert(level.key);
  const bool open = level.fd.get() >= 0;
  chain_.push_back(std::move(level));
  if (open) {
    noteOpened(chain_.size() - 1);
  }
}

void PosixDos::popLevel() {
  Level popped = std::move(chain_.back());
  chain_.pop_back();
  openLevels_.erase(chain_.size());
  dosPath_.resize(chain_.back().dosEnd);
  if (const auto at = pathKeys_.find(popped.key); at != pathKeys_.end()) {
    pathKeys_.erase(at);
  }
  leftPath_.push_back(popped.key);
  // Going up, the parent is reached from the child, one step whatever the depth.
  Level& parent = chain_.back();
  if (parent.fd.get() >= 0 || popped.fd.get() < 0) {
    return;
  }
  Descriptor up(openat(popped.fd.get(), "..", O_PATH | O_DIRECTORY | O_CLOEXEC));
  struct stat st {};
  if (up.get() < 0 || fstat(up.get(), &st) != 0 || !(DirKey{st.st_dev, st.st_ino} == parent.key)) {
    return;  // reopened by name when it is needed
  }
  parent.fd = std::move(up);
  noteOpened(chain_.size() - 1);
}

void PosixDos::noteOpened(std::size_t index) {
  openLevels_.insert(index);
  while (openLevels_.size() > openBudget_) {
    auto victim = openLevels_.begin();
    if (*victim == index) {
      ++victim;
    }
    chain_[*victim].fd = Descriptor();
    openLevels_.erase(victim);
  }
}

bool PosixDos::shedDescriptors(int keepFd) {
  const std::size_t deepest = chain_.size() - 1;
  bool closed = false;
  for (auto at = openLevels_.begin(); at != openLevels_.end();) {
    if (*at == deepest || chain_[*at].fd.get() == keepFd) {
      ++at;
      continue;
    }
    chain_[*at].fd = Descriptor();
    at = openLevels_.erase(at);
    closed = true;
  }
  openBudget_ = std::max<std::size_t>(1, openLevels_.size());
  return closed;
}

int PosixDos::openDirectory(int parentFd, const char* name) {
  for (bool retried = false;; retried = true) {
    const int fd = openat(parentFd, name, O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0 || !outOfDescriptors(errno)) {
      return fd;
    }
    if (retried || !shedDescriptors(parentFd)) {
      throw descriptorFailure(errno);
    }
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
  // Down by name from the nearest open level; each step must lead to the
  // directory that stood there.
  Descriptor passing;
  int parentFd = chain_[open].fd.get();
  for (std::size_t i = open + 1; i <= index; ++i) {
    Descriptor next(openDirectory(parentFd, chain_[i].hostName.c_str()));
    struct stat st {};
    if (next.get() < 0 || fstat(next.get(), &st) != 0) {
      return {-1, level.key};
    }
    if (!(DirKey{st.st_dev, st.st_ino} == chain_[i].key)) {
      // Another directory now stands under that name.
      errno = ENOENT;
      return {-1, level.key};
    }
    passing = std::move(next);
    parentFd = passing.get();
  }
  level.fd = std::move(passing);
  noteOpened(index);
  return {level.fd.get(), level.key};
}

PosixDos::Snapshot& PosixDos::snapshotOf(Place place, bool revalidate) {
  struct stat now {};
  const bool statted = revalidate && fstat(place.fd, &now) == 0;
  if (const auto known = handleOf_.find(place.key); known != handleOf_.end()) {
    const auto held = live_.find(known->second);
    Snapshot& snapshot = *held->second;
    const bool unchanged = !statted || (sameTime(snapshot.modified, now.st_mtim) &&
                                        sameTime(snapshot.changed, now.st_ctim));
    if (unchanged && (snapshot.error == 0 || !revalidate)) {
      return snapshot;
    }
    // The directory changed since it was read, or a search tries again after a
    // failed read (a drive that was not ready): the old snapshot goes, and
    // searches in it end.
    spare_.push_back(std::move(held->second));
    live_.erase(held);
    handleOf_.erase(known);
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
  const bool atRoot = place.key == rootKey_;
  fresh->error = fresh->listing.read(place.fd, atRoot, namer_);
  if (outOfDescriptors(fresh->error)) {
    if (!shedDescriptors(place.fd)) {
      throw descriptorFailure(fresh->error);
    }
    fresh->error = fresh->listing.read(place.fd, atRoot, namer_);
    if (outOfDescriptors(fresh->error)) {
      throw descriptorFailure(fresh->error);
    }
  }
  if (!onPath(place.key)) {
    loose_.push_back(fresh->handle);
  }
  const int handle = fresh->handle;
  handleOf_[place.key] = handle;
  Snapshot& snapshot = *fresh;
  live_[handle] = std::move(fresh);
  return snapshot;
}

PosixDos::Snapshot* PosixDos::liveByHandle(int handle) {
  const auto at = live_.find(handle);
  return at == live_.end() ? nullptr : at->second.get();
}

int PosixDos::newHandle() {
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

bool PosixDos::onPath(const DirKey& key) const { return pathKeys_.contains(key); }

void PosixDos::drop(int handle) {
  const auto at = live_.find(handle);
  if (at == live_.end()) {
    return;
  }
  if (const auto known = handleOf_.find(at->second->key);
      known != handleOf_.end() && known->second == handle) {
    handleOf_.erase(known);
  }
  if (spare_.size() < kSpareSnapshots) {
    at->second->listing.clear();
    spare_.push_back(std::move(at->second));
  }
  live_.erase(at);
}

void PosixDos::prune() {
  // Only directories that left the path and those read off it can be dropped,
  // so a deep path is not swept on every change.
  for (const DirKey& key : leftPath_) {
    if (onPath(key)) {
      continue;
    }
    if (const auto known = handleOf_.find(key); known != handleOf_.end()) {
      drop(known->second);
    }
  }
  leftPath_.clear();
  for (std::size_t at = 0; at < loose_.size();) {
    const Snapshot* snapshot = liveByHandle(loose_[at]);
    if (snapshot != nullptr && !onPath(snapshot->key) && searchedOffPath_ &&
        snapshot->key == searched_) {
      ++at;
      continue;
    }
    if (snapshot != nullptr && !onPath(snapshot->key)) {
      drop(loose_[at]);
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
  const Place parent = chainPlace(index - 1);
  if (parent.fd < 0) {
    return false;
  }
  const Snapshot& listing = snapshotOf(parent, false);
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
  out.fd = Descriptor(openDirectory(parent.fd, out.hostName.c_str()));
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

std::size_t PosixDos::exactLevels(std::string_view path, std::string_view& rest) const {
  // dosPath_ is "\A\B"; the path (without its first "\") "A\B\C" keeps both
  // levels, "A" keeps one. One comparison of the texts, not one per level,
  // so a walk deep down costs no more per step than near the top.
  const std::string_view current = std::string_view(dosPath_).substr(dosPath_.empty() ? 0 : 1);
  if (current.empty()) {
    rest = path;
    return 0;
  }
  if (path.size() >= current.size() && path.compare(0, current.size(), current) == 0 &&
      (path.size() == current.size() || path[current.size()] == '\\')) {
    rest = path.substr(std::min(path.size(), current.size() + 1));
    return chain_.size() - 1;
  }
  if (path.size() < current.size() && current[path.size()] == '\\' &&
      current.compare(0, path.size(), path) == 0) {
    // The level whose text ends there; dosEnd counts the leading "\".
    const auto at =
        std::lower_bound(chain_.begin() + 1, chain_.end(), path.size() + 1,
                         [](const Level& level, std::size_t end) { return level.dosEnd < end; });
    rest = std::string_view();
    return static_cast<std::size_t>(at - chain_.begin());
  }
  rest = path;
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
    path.remove_prefix(1);
    kept = 1 + exactLevels(path, path);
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
        Level popped = std::move(out.added.back());
        out.added.pop_back();
        if (!out.added.empty() && out.added.back().fd.get() < 0) {
          // Its descriptor was given up on the way down: one step up again.
          Descriptor up(openat(popped.fd.get(), "..", O_PATH | O_DIRECTORY | O_CLOEXEC));
          struct stat st {};
          if (up.get() < 0 || fstat(up.get(), &st) != 0 ||
              !(DirKey{st.st_dev, st.st_ino} == out.added.back().key)) {
            return ENOENT;
          }
          out.added.back().fd = std::move(up);
        }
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
    // A long path typed at once holds descriptors only for its last steps.
    if (out.added.size() > kOpenAddedLevels) {
      out.added[out.added.size() - kOpenAddedLevels - 1].fd = Descriptor();
    }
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
    popLevel();
  }
  for (Level& level : resolved.added) {
    pushLevel(std::move(level));
  }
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

std::uint32_t PosixDos::nextByHostName(const Snapshot& snapshot, std::string_view name,
                                       std::uint32_t from) const {
  const int mask = record_.searchMask();
  const std::string pattern = record_.searchPattern();
  const DirectorySnapshot& listing = snapshot.listing;
  const auto entries = listing.entries();
  for (std::size_t i = listing.nextByHostName(name, from); i < entries.size();
       i = listing.nextByHostName(name, i + 1)) {
    // The entry whose short name matched was found first.
    if (attributeAllowed(mask, entries[i].attribute) &&
        !matchesPattern11(pattern, entries[i].shortName.view())) {
      return static_cast<std::uint32_t>(i);
    }
  }
  return static_cast<std::uint32_t>(entries.size());
}

bool PosixDos::takeByHostName(const Snapshot& snapshot) {
  const auto entries = snapshot.listing.entries();
  const std::uint32_t at = record_.searchIndex();
  if (at >= entries.size()) {
    return false;
  }
  storeSnapshotEntry(record_, entries[at]);
  // Every further entry has this host name too, in another case; the record
  // alone leads to it, also a copy of the record.
  record_.setSearchIndex(nextByHostName(snapshot, snapshot.listing.hostName(entries[at]), at + 1));
  return true;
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
      if (const int number = searchErrorNumber(error); number != 0) {
        throw DosError{number};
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
  // A host directory holds no volume label: nothing to read for one.
  if (attributes == kVolumeLabel) {
    status = kStatusNotFound;
    return;
  }
  Snapshot& snapshot = snapshotOf(target, true);
  searchedOffPath_ = true;
  searched_ = target.key;
  prune();
  if (snapshot.error != 0) {
    // A directory whose entries may not be read is refused as DOS refuses
    // access, not shown as one without entries.
    if (const int number = searchErrorNumber(snapshot.error); number != 0) {
      throw DosError{number};
    }
    status = kStatusPathNotFound;
    return;
  }
  record_.setSearchMask(attributes);
  record_.setSearchPattern(toPattern11(pattern));
  record_.setSearchDirectory(snapshot.handle);
  record_.bytes[kStateByHostName] = 0;
  bool found = scan(snapshot, 0);
  if (!hasWildcards(pattern)) {
    // After the entry of the short name it matches, the entries the name is
    // the host name of, without regard to case.
    record_.bytes[kStateByHostName] = 1;
    record_.setSearchIndex(nextByHostName(snapshot, pattern, 0));
    found = found || takeByHostName(snapshot);
  }
  status = found ? 0 : kStatusNotFound;
}

void PosixDos::findNext(int& status) {
  const Snapshot* snapshot = liveByHandle(record_.searchDirectory());
  if (snapshot == nullptr || snapshot->error != 0) {
    status = kStatusNoMoreFiles;
    return;
  }
  if (record_.bytes[kStateByHostName] != 0) {
    status = takeByHostName(*snapshot) ? 0 : kStatusNoMoreFiles;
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
