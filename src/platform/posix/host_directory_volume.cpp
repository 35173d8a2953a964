#include "platform/posix/host_directory_volume.h"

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
#include <new>
#include <stdexcept>

#include "platform/dos_error.h"
#include "platform/find_record.h"
#include "platform/posix/host_errors.h"
#include "platform/posix/memory_room.h"
#include "platform/posix/outside_exchanges.h"

namespace vex::posix {

namespace {

constexpr int kAccessDenied = 75;
constexpr int kNotThere = 76;

// Directories read ahead and not yet taken, at most.
constexpr std::size_t kReadAheadWindow = 32;
// The descriptor limit below which nothing is read ahead: the walk's own
// (kMostOpenLevels and the rest) and the reading ahead's all fit in it.
constexpr rlim_t kReadAheadDescriptors = 256;

// How long the end of a run waits for the workers reading ahead to give up
// their readings; one still inside a system call after that is not waited for.
constexpr std::chrono::milliseconds kReadAheadGrace{100};

// Descriptors a run needs besides those of the directories: standard input,
// output and error, the terminal, the roots, one for reading a directory,
// one passed on while a directory is opened again by name, one going up,
// and some room.
constexpr rlim_t kOtherDescriptors = 10;

// Directories below the root that keep a descriptor open, at most.
constexpr std::size_t kMostOpenLevels = 64;

// How many directories may keep a descriptor, within the process's limit.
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

std::runtime_error descriptorFailure(int error) {
  return std::runtime_error(std::string("cannot open a directory: ") + std::strerror(error));
}

// The DOS answer to a host failure on the way to a directory: a fault of
// the device is thrown, the rest is 75 or 76.
int failureOf(int error) {
  const int number = changeErrorNumber(error);
  if (number != kAccessDenied && number != kNotThere) {
    throw DosError{number};
  }
  return number;
}

// The identity of the directory a note was made of.
DirKey keyOf(const EntryNote& note) {
  return {static_cast<dev_t>(note.identity[0]), static_cast<ino_t>(note.identity[1])};
}

// A directory opened for reading serves the stat, the reading and the disk
// figures with one descriptor; one we may not read is still opened O_PATH,
// so that it can be entered with search permission alone.
int openReadableOrPath(int atFd, const char* name, bool& readable) {
  readable = true;
  const int fd = openat(atFd, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0 || errno != EACCES) {
    return fd;
  }
  readable = false;
  return openat(atFd, name, O_PATH | O_DIRECTORY | O_CLOEXEC);
}

}  // namespace

HostDirectoryVolume::HostDirectoryVolume(const std::string& rootPath,
                                         HostListingReader::StoredAttribute storedAttribute)
    : rootPath_(rootPath),
      reader_(storedAttribute),
      openBudget_(descriptorBudget()),
      storedAttribute_(std::move(storedAttribute)) {
  Node& root = takeSlot();
  rootId_ = DirId{root.id};
  root.fd = Descriptor(openReadableOrPath(AT_FDCWD, rootPath.c_str(), root.readable));
  struct stat st {};
  if (root.fd.get() < 0 || fstat(root.fd.get(), &st) != 0) {
    throw std::runtime_error("cannot open " + rootPath + ": " + std::strerror(errno));
  }
  root.key = {st.st_dev, st.st_ino};
  root.self = directoryFacts(st);
  rootKey_ = root.key;
  idOf_[root.key] = rootId_.value;
}

HostDirectoryVolume::~HostDirectoryVolume() {
  // Workers still inside a system call of a hung server would hold the end
  // of the run for as long as the server: they are left to the end of the
  // process, with the reading ahead they use.
  if (readAhead_ != nullptr && !readAhead_->stop(kReadAheadGrace)) {
    static_cast<void>(readAhead_.release());
  }
}

void HostDirectoryVolume::watch(StopCheck* stops) {
  stops_ = stops;
  reader_.watch(stops);
  if (readAhead_ != nullptr) {
    readAhead_->watch(stops);
  }
}

int HostDirectoryVolume::rootFd() const { return find(rootId_.value)->fd.get(); }

HostDirectoryVolume::Node& HostDirectoryVolume::nodeOf(std::uint64_t id) {
  Node* found = find(id);
  if (found == nullptr) {
    throw std::logic_error("a directory the volume does not hold");
  }
  return *found;
}

HostDirectoryVolume::Node* HostDirectoryVolume::find(std::uint64_t id) {
  const auto slot = static_cast<std::uint32_t>(id);
  if (slot >= nodes_.size() || nodes_[slot]->id != id || id == 0) {
    return nullptr;
  }
  return nodes_[slot].get();
}

const HostDirectoryVolume::Node* HostDirectoryVolume::find(std::uint64_t id) const {
  return const_cast<HostDirectoryVolume*>(this)->find(id);
}

HostDirectoryVolume::Node& HostDirectoryVolume::takeSlot() {
  std::uint32_t slot = 0;
  if (!freeSlots_.empty()) {
    slot = freeSlots_.back();
    freeSlots_.pop_back();
  } else {
    if (nodes_.size() > UINT32_MAX) {
      throw std::bad_alloc();
    }
    slot = static_cast<std::uint32_t>(nodes_.size());
    nodes_.push_back(std::make_unique<Node>());
  }
  ++live_;
  Node& taken = *nodes_[slot];
  taken.id = nextNumber_++ << 32 | slot;
  return taken;
}

bool HostDirectoryVolume::is(DirId dir, const DirKey& key) const {
  const Node* found = find(dir.value);
  return found != nullptr && found->key == key;
}

std::string HostDirectoryVolume::hostPath(DirId dir) const {
  std::vector<const std::string*> names;
  for (const Node* at = find(dir.value); at != nullptr && at->parent != 0; at = find(at->parent)) {
    names.push_back(&at->hostName);
  }
  std::string path = rootPath_;
  for (auto name = names.rbegin(); name != names.rend(); ++name) {
    if (path.empty() || path.back() != '/') {
      path += '/';
    }
    path += **name;
  }
  return path;
}

int HostDirectoryVolume::openDirectory(int parentFd, const char* name, bool* readable) {
  for (bool retried = false;; retried = true) {
    const int fd = readable != nullptr ? openReadableOrPath(parentFd, name, *readable)
                                       : openat(parentFd, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0 || !outOfDescriptors(errno)) {
      return fd;
    }
    if (retried || !shedDescriptors(parentFd)) {
      throw descriptorFailure(errno);
    }
  }
}

void HostDirectoryVolume::giveDescriptor(Node& to, Descriptor fd, bool readable) {
  to.fd = std::move(fd);
  to.readable = readable;
  to.consumed = false;
}

void HostDirectoryVolume::noteOpened(std::uint64_t id) {
  const Node* opened = find(id);
  if (opened == nullptr || id == rootId_.value) {
    return;
  }
  const std::pair<std::size_t, std::uint64_t> entry{opened->depth, id};
  // A walk opens each directory deeper than the rest: mostly at the end.
  if (open_.empty() || open_.back() < entry) {
    open_.push_back(entry);
  } else if (const auto at = std::lower_bound(open_.begin(), open_.end(), entry);
             at == open_.end() || *at != entry) {
    open_.insert(at, entry);
  }
  while (open_.size() > openBudget_) {
    auto victim = open_.begin();
    if (victim->second == id) {
      ++victim;
    }
    nodeOf(victim->second).fd = Descriptor();
    open_.erase(victim);
  }
}

void HostDirectoryVolume::noteClosed(std::uint64_t id) {
  const Node* closed = find(id);
  if (closed == nullptr) {
    return;
  }
  const std::pair<std::size_t, std::uint64_t> entry{closed->depth, id};
  if (!open_.empty() && open_.back() == entry) {
    open_.pop_back();
  } else if (const auto at = std::lower_bound(open_.begin(), open_.end(), entry);
             at != open_.end() && *at == entry) {
    open_.erase(at);
  }
}

bool HostDirectoryVolume::shedDescriptors(int keepFd) {
  bool closed = false;
  const auto deepest = open_.empty() ? open_.end() : std::prev(open_.end());
  for (auto at = open_.begin(); at != open_.end();) {
    Node& victim = nodeOf(at->second);
    if (at == deepest || victim.fd.get() == keepFd) {
      ++at;
      continue;
    }
    victim.fd = Descriptor();
    at = open_.erase(at);
    closed = true;
  }
  openBudget_ = std::max<std::size_t>(1, open_.size());
  return closed;
}

int HostDirectoryVolume::fdOf(std::uint64_t id) {
  Node* target = &nodeOf(id);
  if (target->fd.get() >= 0) {
    return target->fd.get();
  }
  // Down by name from the nearest open directory above; each step must lead
  // to the directory that stood there.
  std::vector<Node*> down;
  Node* open = target;
  while (open->fd.get() < 0) {
    down.push_back(open);
    open = &nodeOf(open->parent);  // the root is always open
  }
  Descriptor passing;
  bool readable = false;
  int parentFd = open->fd.get();
  for (auto step = down.rbegin(); step != down.rend(); ++step) {
    Descriptor next(openDirectory(parentFd, (*step)->hostName.c_str(), &readable));
    struct stat st {};
    if (next.get() < 0 || fstat(next.get(), &st) != 0) {
      return -1;
    }
    if (!(DirKey{st.st_dev, st.st_ino} == (*step)->key)) {
      // Another directory now stands under that name.
      errno = ENOENT;
      return -1;
    }
    passing = std::move(next);
    parentFd = passing.get();
  }
  giveDescriptor(*target, std::move(passing), readable);
  noteOpened(id);
  return target->fd.get();
}

void HostDirectoryVolume::list(DirId dir, Listing& out) {
  out.clear();
  const int fd = fdOf(dir.value);
  if (fd < 0) {
    out.failure = failureOf(errno);
    return;
  }
  Node& at = node(dir);
  // Taken before the entries are read, so a change while they are read
  // shows on the next search; entering took one already.
  Stamp stamp;
  if (at.stampFresh) {
    stamp = at.stamp;
    at.stampFresh = false;
  } else {
    const std::uint64_t exchanges = outsideExchangeCount();
    if (struct stat st{}; fstat(fd, &st) == 0) {
      stamp = directoryStamp(st);
      at.self = directoryFacts(st, times_);
      at.noteStamp(stamp, exchanges);
    }
  }
  if (takeListingReadAhead(dir, at, stamp, out)) {
    readAheadBelow(at, fd, out, 0);
    return;
  }
  int error = 0;
  Descriptor own;
  int readFd = fd;
  if (!at.readable) {
    // Opened O_PATH because we could not read it; perhaps we may now.
    own = Descriptor(openDirectory(fd, ".", nullptr));
    readFd = own.get();
    error = own.get() < 0 ? errno : 0;
  } else if (at.consumed && lseek(fd, 0, SEEK_SET) != 0) {
    error = errno;
  }
  if (error == 0) {
    at.consumed = at.readable;
    const bool atRoot = dir == rootId_;
    const DirectoryFacts* parent = atRoot ? nullptr : &nodeOf(at.parent).self;
    error = reader_.read(readFd, atRoot ? nullptr : &at.self, parent, out);
  }
  if (error == kReadingStopped) {
    // Given up: the next reading starts again from the first entry.
    throw StopAsked{};
  }
  out.stamp = stamp;
  if (at.keyFromNote && (error != 0 || reader_.dotInode() != at.key.inode)) {
    // "." did not show the directory the parent's reading named.
    confirmKey(dir, at, fd, out);
  }
  at.keyFromNote = false;
  if (error == 0) {
    readAheadBelow(at, fd, out, 0);
    return;
  }
  out.failure = failureOf(error);
  if (out.failure != kAccessDenied) {
    return;
  }
  // A directory we may not read shows nothing, except the way to where we started.
  const DirKey key = node(dir).key;
  for (const WayThrough& way : ways_) {
    if (!(way.parent == key)) {
      continue;
    }
    ListingEntry entry;
    const std::string_view alone[] = {way.hostName};
    wayNamer_.assign(alone, std::span<ShortName>(&entry.shortName, 1));
    entry.attribute = kDirectory;
    out.add(entry, way.hostName);
  }
  out.seal();
}

int HostDirectoryVolume::enter(DirId dir, const Listing& listing, const ListingEntry& entry,
                               DirId& child) {
  if ((entry.attribute & kDirectory) == 0) {
    return kNotThere;
  }
  enterName_.assign(entry.nameLength != 0 ? listing.longName(entry) : entry.shortName.view());
  const std::string& name = enterName_;
  const int parentFd = fdOf(dir.value);
  if (parentFd < 0) {
    return failureOf(errno);
  }
  if (readAheadJobs_ > 1 && !walking_) {
    // The walk has begun: only now are the threads worth having, and the
    // directories after this one come next. Where memory is limited, as
    // many as it leaves room for beside what one thread needs, or none.
    walking_ = true;
    const MemoryRoom room = memoryRoom();
    if (const unsigned jobs = readAheadThreadsFor(room, readAheadJobs_); jobs > 1) {
      shareMallocArenas(room);
      try {
        readAhead_ = std::make_unique<ReadAhead>(jobs, kReadAheadWindow, storedAttribute_);
        readAhead_->watch(stops_);
      } catch (const std::exception&) {
        // Out of memory for it: one thread reads.
        readAhead_.reset();
      }
    }
    Node& parent = node(dir);
    if (readAhead_ != nullptr && !parent.scheduled) {
      readAheadBelow(parent, parentFd, listing,
                     static_cast<std::size_t>(&entry - listing.entries().data()) + 1);
    }
  }
  if (readAhead_ != nullptr && name[0] == '.' && name != "." && name != "..") {
    // The walk shows hidden directories (or the host keeps them unhidden).
    readAhead_->readDotNamed();
  }
  std::unique_ptr<ReadAheadResult> ahead =
      readAhead_ != nullptr ? readAhead_->take(node(dir).key, name, parentFd) : nullptr;
  bool readable = ahead != nullptr;
  // Opened as "NAME/." the directory is opened only with search permission
  // on it besides read permission: the open makes the check chdir makes.
  bool searchable = false;
  Descriptor opened;
  if (ahead != nullptr) {
    opened = std::move(ahead->fd);
  } else {
    enterPath_.assign(name).append("/.");
    opened = Descriptor(openDirectory(parentFd, enterPath_.c_str(), nullptr));
    searchable = readable = opened.get() >= 0;
    if (!searchable && errno == EACCES) {
      // Perhaps it may be searched but not read.
      opened = Descriptor(openDirectory(parentFd, name.c_str(), &readable));
    }
  }
  if (opened.get() < 0) {
    return failureOf(errno);
  }
  const std::uint64_t exchanges = outsideExchangeCount();
  Entered entered;
  if (const EntryNote* note = searchable ? noteOf(listing, entry) : nullptr; note != nullptr) {
    // Nothing went out and nothing came in since the parent's reading saw
    // it: no one outside can tell this from a stat now.
    entered.key = keyOf(*note);
    entered.self = DirectoryFacts{note->attribute, entry.time, entry.date};
    entered.stamp = note->stamp;
    entered.exchanges = note->seen;
    entered.fromNote = true;
  } else {
    struct stat st {};
    // Without the check of the open, the stat of "." makes it.
    if ((searchable ? fstat(opened.get(), &st) : fstatat(opened.get(), ".", &st, 0)) != 0) {
      return failureOf(errno);
    }
    entered.key = DirKey{st.st_dev, st.st_ino};
    entered.self = directoryFacts(st, times_);
    entered.stamp = directoryStamp(st);
    entered.exchanges = exchanges;
  }
  const auto tookStat = [&entered](Node& at) {
    at.self = entered.self;
    at.noteStamp(entered.stamp, entered.exchanges);
    at.stampFresh = true;
  };
  if (const std::uint64_t* found = idOf_.find(entered.key); found != nullptr) {
    const std::uint64_t known = *found;
    Node& existing = nodeOf(known);
    existing.held = true;
    tookStat(existing);
    if (existing.fd.get() < 0) {
      giveDescriptor(existing, std::move(opened), readable);
      if (ahead != nullptr) {
        existing.consumed = true;  // the worker read it to the end
        existing.ahead = std::move(ahead);
      }
      noteOpened(known);
    }
    child = DirId{known};
    return 0;
  }
  Node& parent = node(dir);
  Node& fresh = takeSlot();
  fresh.parent = dir.value;
  fresh.hostName = name;
  giveDescriptor(fresh, std::move(opened), readable);
  if (ahead != nullptr) {
    fresh.consumed = true;  // the worker read it to the end
    fresh.ahead = std::move(ahead);
  }
  tookStat(fresh);
  fresh.key = entered.key;
  fresh.keyFromNote = entered.fromNote;
  fresh.depth = parent.depth + 1;
  ++parent.children;
  const std::uint64_t id = fresh.id;
  idOf_[entered.key] = id;
  noteOpened(id);
  child = DirId{id};
  return 0;
}

const EntryNote* HostDirectoryVolume::noteOf(const Listing& listing,
                                             const ListingEntry& entry) const {
  if (entry.ref == 0 || entry.ref > listing.notes.size()) {
    return nullptr;
  }
  const EntryNote& note = listing.notes[entry.ref - 1];
  if (!quietSince(note.seen)) {
    return nullptr;
  }
  // A directory known already may be reached again (through a link, say):
  // which node it is, and whether the walk loops, takes its stat.
  return idOf_.find(keyOf(note)) == nullptr ? &note : nullptr;
}

void HostDirectoryVolume::confirmKey(DirId dir, Node& at, int fd, Listing& out) {
  at.keyFromNote = false;
  struct stat st {};
  if (fstat(fd, &st) != 0) {
    return;
  }
  const DirKey real{st.st_dev, st.st_ino};
  if (real == at.key) {
    return;
  }
  // Another directory took the name between its parent's reading and the
  // entering: from now on it is known as itself.
  if (const std::uint64_t* known = idOf_.find(at.key); known != nullptr && *known == dir.value) {
    idOf_.erase(at.key);
  }
  at.key = real;
  if (idOf_.find(real) == nullptr) {
    idOf_[real] = dir.value;
  }
  at.self = directoryFacts(st, times_);
  if (const auto entries = out.entries(); !entries.empty() && entries[0].shortName.view() == ".") {
    showFacts(entries[0], at.self);
  }
}

void HostDirectoryVolume::startReadingAhead(unsigned jobs) {
  // Each thread reads through a descriptor of its own, the window holds one
  // each, and so do the directories whose subdirectories are read: room for
  // all of them besides the walk's own, or no reading ahead at all.
  struct rlimit limit {};
  const bool room = getrlimit(RLIMIT_NOFILE, &limit) == 0 &&
                    (limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur >= kReadAheadDescriptors);
  readAheadJobs_ = room ? jobs : 1;
}

bool HostDirectoryVolume::takeListingReadAhead(DirId dir, Node& at, const Stamp& now,
                                               Listing& out) {
  if (at.ahead == nullptr) {
    return false;
  }
  const std::unique_ptr<ReadAheadResult> ahead = std::move(at.ahead);
  // Changed since it was read ahead, or the program waited for the outside
  // since, where someone may have changed it: read as one thread reads it, now.
  if (!noWaitSince(ahead->seen) || !(directoryStamp(ahead->st) == now)) {
    return false;
  }
  out = std::move(ahead->listing);
  out.stamp = now;
  // "." and ".." as the walk knows them at this moment.
  const auto entries = out.entries();
  if (dir != rootId_ && entries.size() >= 2 && entries[0].shortName.view() == "." &&
      entries[1].shortName.view() == "..") {
    const DirectoryFacts& parent = nodeOf(at.parent).self;
    showFacts(entries[0], at.self);
    showFacts(entries[1], parent);
  }
  return true;
}

void HostDirectoryVolume::readAheadBelow(Node& at, int fd, const Listing& listing,
                                         std::size_t from) {
  if (readAhead_ == nullptr) {
    return;
  }
  at.scheduled = true;
  if (readAhead_->schedules(at.key)) {
    return;  // a worker found them when it read the directory
  }
  readAhead_->schedule(at.key, fd, at.self,
                       subdirectoriesToReadAhead(listing, from, readAhead_->readsDotNamed()));
}

void HostDirectoryVolume::forget(DirId dir) {
  Node* at = find(dir.value);
  if (at == nullptr || dir == rootId_) {
    return;
  }
  if (readAhead_ != nullptr) {
    readAhead_->cancel(at->key);
  }
  at->held = false;
  at->scheduled = false;
  at->ahead.reset();
  if (at->children == 0) {
    erase(dir.value);
  }
}

void HostDirectoryVolume::erase(std::uint64_t id) {
  while (id != rootId_.value) {
    Node* at = find(id);
    if (at == nullptr) {
      return;
    }
    Node& gone = *at;
    Node* parent = find(gone.parent);
    if (parent != nullptr && parent->fd.get() < 0 && gone.fd.get() >= 0) {
      // Going up, the parent is reached from the child: one step, whatever the depth.
      bool readable = false;
      Descriptor up(openReadableOrPath(gone.fd.get(), "..", readable));
      struct stat st {};
      if (up.get() >= 0 && fstat(up.get(), &st) == 0 &&
          DirKey{st.st_dev, st.st_ino} == parent->key) {
        giveDescriptor(*parent, std::move(up), readable);
        noteOpened(gone.parent);
      }
    }
    noteClosed(id);
    if (const std::uint64_t* known = idOf_.find(gone.key); known != nullptr && *known == id) {
      idOf_.erase(gone.key);
    }
    const std::uint64_t parentId = gone.parent;
    freeSlot(gone);
    if (parent == nullptr) {
      return;
    }
    --parent->children;
    if (parent->held || parent->children != 0) {
      return;
    }
    id = parentId;
  }
}

void HostDirectoryVolume::freeSlot(Node& gone) {
  // The name's memory stays with the slot, for the next node there.
  std::string name = std::move(gone.hostName);
  name.clear();
  const auto slot = static_cast<std::uint32_t>(gone.id);
  gone = Node();
  gone.hostName = std::move(name);
  freeSlots_.push_back(slot);
  --live_;
}

Space HostDirectoryVolume::space(DirId current) {
  Space space;
  int fd = fdOf(current.value);
  if (fd < 0) {
    fd = rootFd();
  }
  struct statvfs figures {};
  if (fstatvfs(fd, &figures) != 0) {
    if (const int hardware = hardwareErrorNumber(errno); hardware != 0) {
      throw DosError{hardware};
    }
    return space;
  }
  space.known = true;
  const auto fragment = static_cast<std::int64_t>(figures.f_frsize);
  space.totalBytes = static_cast<std::int64_t>(figures.f_blocks) * fragment;
  space.freeBytes = static_cast<std::int64_t>(figures.f_bavail) * fragment;
  std::int64_t sectors = fragment / 512;
  std::int64_t sectorBytes = 512;
  // Sectors per cluster is a byte: larger clusters get larger sectors.
  while (sectors > 255 && sectors % 2 == 0) {
    sectors /= 2;
    sectorBytes *= 2;
  }
  if (fragment % 512 != 0 || sectors < 1 || sectors > 255 || fragment > INT_MAX) {
    space.sectorsPerCluster = 1;
    space.bytesPerSector = static_cast<int>(std::min<std::int64_t>(fragment, INT_MAX));
    return space;
  }
  space.sectorsPerCluster = static_cast<int>(sectors);
  space.bytesPerSector = static_cast<int>(sectorBytes);
  return space;
}

bool HostDirectoryVolume::unchangedSince(DirId dir, const Stamp& stamp) {
  Node& at = node(dir);
  // Nothing went out and nothing came in since the directory showed this
  // stamp: a change since then, if any, is one nobody could tell from a
  // change after this search, so the search may take the listing as it is.
  if (quietSince(at.stampExchanges) && at.stamp == stamp) {
    return true;
  }
  const std::uint64_t exchanges = outsideExchangeCount();
  const int fd = fdOf(dir.value);
  struct stat st {};
  if (fd < 0 || fstat(fd, &st) != 0 || !(directoryStamp(st) == stamp)) {
    return false;
  }
  at.noteStamp(stamp, exchanges);
  return true;
}

}  // namespace vex::posix
