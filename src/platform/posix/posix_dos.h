#pragma once

#include <sys/types.h>

#include <cstdint>
#include <ctime>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos_services.h"
#include "platform/posix/directory_snapshot.h"
#include "platform/posix/keyboard.h"
#include "platform/posix/short_names.h"

namespace vex::posix {

/// The Linux host as a DOS machine with one hard disk: C: is "/", every other
/// letter is a drive that does not exist. The current directory of C: starts
/// as the process's working directory and is kept here, as open directory
/// descriptors from the root down; the process's own directory never changes.
///
/// Each directory is read once into a snapshot (short names, attributes,
/// sizes, times) that serves every search of it while it or a directory below
/// it is current; a snapshot is dropped when its directory leaves the current
/// path, and a search whose snapshot is gone ends (18). So memory follows the
/// depth of the tree and the size of its largest directory.
class PosixDos final : public DosServices {
 public:
  /// commandTailRaw: the text after the program name. keyboard: nullptr when
  /// there is none to read.
  PosixDos(std::string commandTailRaw, Keyboard* keyboard);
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
  /// 0, or the errno of the failure (ENOENT for a name that is not there).
  int resolve(std::string_view path, Resolved& out);
  bool namesLevel(std::size_t index, std::string_view component);
  int openChild(Place parent, std::string_view component, Level& out);
  /// The level of the current path, its descriptor opened again when it was
  /// closed; fd -1 (and errno) when that fails.
  Place chainPlace(std::size_t index);
  /// Keeps descriptors open only for the root and the deepest levels, so a
  /// deep tree does not run out of them.
  void closeFarLevels();
  Snapshot& snapshotOf(Place place, bool revalidate);
  Snapshot* liveByHandle(int handle);
  /// Drops the snapshots of directories that left the current path or were
  /// read off it, except the one the last search is in.
  void prune();
  void drop(std::size_t index);
  bool onPath(const DirKey& key) const;
  void addPathKey(const DirKey& key);
  void removePathKey(const DirKey& key);
  int newHandle();
  void rebuildDosPath();
  bool scan(const Snapshot& snapshot, std::uint32_t from);

  std::string tail_;
  Keyboard* keyboard_;
  FindRecord record_;
  std::vector<Level> chain_;  // chain_[0] is the root
  std::string dosPath_;       // "\" or "\HOME\ANN"
  DirKey rootKey_;
  std::vector<HomeStep> home_;
  std::vector<std::unique_ptr<Snapshot>> live_;
  std::vector<std::unique_ptr<Snapshot>> spare_;  // kept for their memory
  bool searchedOffPath_ = false;
  DirKey searched_;
  std::vector<DirKey> pathKeys_;  // the keys of chain_, sorted, for prune
  std::vector<DirKey> leftPath_;  // directories that left the path since the last prune
  std::vector<int> loose_;        // handles of snapshots read off the path
  ShortNamer namer_;
  int nextHandle_ = 0;
  int stdoutInfo_ = -1;  // not asked yet
};

}  // namespace vex::posix
