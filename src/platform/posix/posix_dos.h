#pragma once

#include <sys/types.h>

#include <cstdint>
#include <ctime>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos_services.h"
#include "platform/posix/directory_snapshot.h"
#include "platform/posix/keyboard.h"
#include "platform/short_names.h"

namespace vex::posix {

/// The Linux host as a DOS machine with one hard disk: C: is "/", every other
/// letter is a drive that does not exist. The current directory of C: starts
/// as the process's working directory (or the start directory given), found
/// from that directory itself, and is kept here as the levels from the root
/// down, of which only the root and the deepest few keep an open descriptor
/// (as many as the descriptor limit allows); the process's own directory never
/// changes.
///
/// Each directory is read once into a snapshot (short names, attributes,
/// sizes, times) that serves every search of it while it or a directory below
/// it is current; a snapshot is dropped when its directory leaves the current
/// path, and a search whose snapshot is gone ends (18). So memory follows the
/// depth of the tree and the size of its largest directory.
class PosixDos final : public DosServices {
 public:
  /// commandTailRaw: the text after the program name. keyboard: nullptr when
  /// there is none to read. startDirectory: the directory to start in in
  /// place of the working directory (-C). Throws std::runtime_error, with the
  /// whole message, when the start directory cannot be entered or placed below
  /// the root (deleted, on a detached file system, unreadable on the way, no
  /// descriptors left): no other directory is ever listed in its stead.
  PosixDos(std::string commandTailRaw, Keyboard* keyboard,
           const std::optional<std::string>& startDirectory = std::nullopt);
  ~PosixDos() override;
  PosixDos(const PosixDos&) = delete;
  PosixDos& operator=(const PosixDos&) = delete;

  std::string getCommandTail() override;
  std::string getCurrentDrive() override;
  void selectDrive(std::string_view drive) override;
  std::string getCurrentDirectory(std::string_view drive) override;
  void changeDirectory(std::string_view path) override;
  void getDiskSpace(std::string_view drive, std::int64_t& total, std::int64_t& free,
                    int& failed) override;
  void getAllocationInfo(int& sectorsPerCluster, int& bytesPerSector) override;
  void findFirst(std::string_view spec, int attributes, int& status) override;
  void findNext(int& status) override;
  FindRecord& findRecord() override { return record_; }
  void getDate(int& month, int& day, int& year, int& dayOfWeek) override;
  std::string getTimeText() override;
  int getDeviceInfo(int handle) override;
  int getMemorySize() override;
  std::int64_t getFreeMemory() override;
  int pollKey() override;
  void waitSecondsOrKey(std::int64_t seconds) override;
  bool hasKeyboard() override { return keyboard_ != nullptr; }

  /// The host path of the current directory of C: ("/" at the root).
  std::string hostDirectory() const;
  /// Directory snapshots held at the moment (for checks of memory use).
  std::size_t snapshotCount() const { return live_.size(); }

 private:
  struct DirKey {
    dev_t device = 0;
    ino_t inode = 0;
    bool operator==(const DirKey&) const = default;
    bool operator<(const DirKey& other) const {
      return device != other.device ? device < other.device : inode < other.inode;
    }
  };

  /// An open descriptor, closed with its owner.
  class Descriptor {
   public:
    Descriptor() = default;
    explicit Descriptor(int fd) : fd_(fd) {}
    Descriptor(Descriptor&& other) noexcept : fd_(other.release()) {}
    Descriptor& operator=(Descriptor&& other) noexcept;
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor();
    int get() const { return fd_; }
    int release();

   private:
    int fd_ = -1;
  };

  /// One directory of a path from the root down.
  struct Level {
    std::string hostName;  // "" for the root
    ShortName shortName;   // its name in its parent
    Descriptor fd;         // O_PATH; closed for levels far above the current directory
    DirKey key;
    std::size_t dosEnd = 0;  // the length of dosPath_ up to and with this level
  };

  /// An open directory and its identity.
  struct Place {
    int fd = -1;
    DirKey key;
  };

  struct Snapshot {
    int handle = 0;
    DirKey key;
    timespec modified{};
    timespec changed{};
    int error = 0;  // errno of a directory that could not be read
    DirectorySnapshot listing;
  };

  /// A path resolved against the current one: the first `kept` levels of the
  /// current path, then the levels added below them.
  struct Resolved {
    std::size_t kept = 0;
    std::vector<Level> added;
  };

  /// One directory of the start path, remembered for a parent we may not read.
  struct HomeStep {
    DirKey parent;
    std::string hostName;
    ShortName shortName;
  };

  void enterStartDirectory();
  /// A descriptor of the directory, when it can be entered; throws otherwise.
  static int openStartDirectory(const std::string& directory);
  /// The keys of the directories from the one below the root down to the
  /// working directory, found by going up from it.
  std::vector<DirKey> startKeys();
  /// The host names of those directories: the kernel's path of the working
  /// directory when every step of it leads to the same directories, else each
  /// name read from its parent. Throws when a name cannot be found.
  std::vector<std::string> startNames(int rootFd, const std::vector<DirKey>& keys);
  /// 0, or the errno of the failure (ENOENT for a name that is not there).
  int resolve(std::string_view path, Resolved& out);
  /// The number of levels of the current path that an absolute path (after
  /// its first "\") names exactly as dosPath_ writes them; the rest of the
  /// path is left in `rest`. 0 when it does not begin that way.
  std::size_t exactLevels(std::string_view path, std::string_view& rest) const;
  bool namesLevel(std::size_t index, std::string_view component);
  int openChild(Place parent, std::string_view component, Level& out);
  /// The level of the current path, its descriptor opened again when it was
  /// closed; fd -1 (and errno) when that fails.
  Place chainPlace(std::size_t index);
  /// Opens a directory below parentFd (O_PATH). When the descriptors run
  /// out, closes those of far levels and tries once more; throws when even
  /// that does not help. -1 and errno for every other failure.
  int openDirectory(int parentFd, const char* name);
  /// Closes the descriptors of the shallowest open levels, but never that of
  /// the deepest level nor `keepFd`, and keeps fewer open from now on. False
  /// when there was nothing to close.
  bool shedDescriptors(int keepFd);
  /// Level index has an open descriptor: beyond the budget, the shallowest
  /// other one is closed.
  void noteOpened(std::size_t index);
  void pushLevel(Level level);
  void popLevel();
  Snapshot& snapshotOf(Place place, bool revalidate);
  Snapshot* liveByHandle(int handle);
  /// Drops the snapshots of directories that left the current path or were
  /// read off it, except the one the last search is in.
  void prune();
  void drop(int handle);
  bool onPath(const DirKey& key) const;
  int newHandle();
  bool scan(const Snapshot& snapshot, std::uint32_t from);
  /// The first entry from `from` on that the search by host name gives for
  /// `name`; the number of entries when there is none.
  std::uint32_t nextByHostName(const Snapshot& snapshot, std::string_view name,
                               std::uint32_t from) const;
  /// The entry the search by host name gives next, into the record.
  bool takeByHostName(const Snapshot& snapshot);

  std::string tail_;
  Keyboard* keyboard_;
  Descriptor start_;  // the start directory given by -C; -1 for the working directory
  FindRecord record_;
  std::vector<Level> chain_;  // chain_[0] is the root
  std::string dosPath_;       // "" at the root, else "\HOME\ANN"
  DirKey rootKey_;
  std::vector<HomeStep> home_;
  std::set<std::size_t> openLevels_;               // levels below the root with an open descriptor
  std::size_t openBudget_ = 64;                    // how many of them may stay open
  std::map<int, std::unique_ptr<Snapshot>> live_;  // by handle
  std::map<DirKey, int> handleOf_;                 // the live snapshot of a directory
  std::vector<std::unique_ptr<Snapshot>> spare_;   // kept for their memory
  bool searchedOffPath_ = false;
  DirKey searched_;
  std::multiset<DirKey> pathKeys_;  // the keys of chain_, for prune
  std::vector<DirKey> leftPath_;    // directories that left the path since the last prune
  std::vector<int> loose_;          // handles of snapshots read off the path
  ShortNamer namer_;
  int nextHandle_ = 0;
  int stdoutInfo_ = -1;  // not asked yet
};

}  // namespace vex::posix
