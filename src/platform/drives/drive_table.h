#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/dos_services.h"
#include "platform/drives/flat_map.h"
#include "platform/drives/volume.h"
#include "platform/forwarding_services.h"
#include "platform/machine.h"

namespace vex {

/// DOS over volumes: the drive letters, the current drive and each drive's
/// current directory, DOS paths, the directory search with its find record
/// and one table of search handles across the drives, disk space, cluster
/// size and the label. The rest of DosServices is the machine's, passed on
/// by the base.
///
/// Each directory is listed once into a cache that serves every search of it
/// while it, or a directory below it, is current on its drive; a listing goes
/// when its directory leaves the current paths, and a search whose listing is
/// gone ends (18). So memory follows the depth of the tree and the size of
/// its largest directory, and a volume is told (forget) when a directory is
/// no longer held.
class DriveTable : public MachineForwarder<DosServices> {
 public:
  explicit DriveTable(Machine& machine);
  ~DriveTable() override;
  DriveTable(const DriveTable&) = delete;
  DriveTable& operator=(const DriveTable&) = delete;

  /// Gives the letter (A-Z) a volume, which must outlive the table. The
  /// drive starts at its root; the first drive mounted becomes current.
  void mount(char letter, Volume& volume);
  /// Makes a mounted drive current.
  void setCurrentDrive(char letter);
  /// Makes the directory reached from the drive's root through these exact
  /// long (host) names, else short names, the drive's current directory.
  /// Returns 0, or the DOS number of the failure (75, 76); device faults throw.
  int enterExactNames(char letter, std::span<const std::string> names);
  /// The drive's current directory as its volume knows it.
  DirId currentDirectoryId(char letter);
  /// Listings held at the moment (for checks of memory use).
  std::size_t listingCount() const { return live_.size(); }

  // DosServices: the drives.
  std::string getCurrentDrive() override;
  void selectDrive(std::string_view drive) override;
  std::string getCurrentDirectory(std::string_view drive) override;
  void changeDirectory(std::string_view path) override;
  void enterFoundDirectory(const FindRecord& found) override;
  void leaveDirectory(std::string_view drive) override;
  void getDiskSpace(std::string_view drive, std::int64_t& total, std::int64_t& free,
                    int& failed) override;
  void getAllocationInfo(int& sectorsPerCluster, int& bytesPerSector) override;
  void findFirst(std::string_view spec, int attributes, int& status) override;
  void findNext(int& status) override;
  FindRecord& findRecord() override { return record_; }

 private:
  /// A directory of a drive.
  struct Key {
    int drive = 0;
    DirId id;
    bool operator==(const Key&) const = default;
  };
  struct KeyHash {
    std::uint64_t operator()(const Key& key) const {
      return mixBits(key.id.value * 32 + static_cast<std::uint64_t>(key.drive));
    }
  };
  struct HandleHash {
    std::uint64_t operator()(int handle) const {
      return mixBits(static_cast<std::uint64_t>(handle));
    }
  };

  static constexpr std::size_t kOffPath = static_cast<std::size_t>(-1);

  /// A held directory: how many paths and listings hold it, its level on
  /// its drive's current path, the handle of its live listing.
  struct Directory {
    int holds = 0;
    std::size_t level = kOffPath;  // kOffPath: on no current path
    int handle = 0;                // 0: no listing
  };

  /// One directory of a current path, from the root down.
  struct Level {
    DirId id;
    ShortName name;          // its name in its parent ("" for the root)
    std::size_t dosEnd = 0;  // the length of the drive's DOS path up to and with it
  };

  struct Drive {
    Volume* volume = nullptr;
    std::vector<Level> path;  // empty until the root was reached; path[0] is the root
    std::string dosPath;      // "" at the root, else "\DOS\UTIL"
  };

  struct Held {
    int handle = 0;
    Key key;
    Listing listing;
  };

  /// A path resolved against a drive's current one: the first `kept` levels
  /// of it, then the directories added below them (held while resolved).
  struct Resolved {
    int drive = 0;
    std::size_t kept = 0;
    std::vector<Level> added;
  };

  Drive* driveAt(int index);
  /// The drive of a getDiskSpace or getCurrentDirectory code; -1 for none.
  int driveForCode(std::string_view text) const;
  /// The drive's path, its root reached first (which may throw: a volume
  /// not ready). Inline: every directory change and search asks for it.
  std::vector<Level>& pathOf(int drive) {
    Drive& at = drives_[drive];
    if (at.path.empty()) {
      reachRoot(drive);
    }
    return at.path;
  }
  void reachRoot(int drive);
  /// 0, or the DOS number of the failure: 76 (not there), 75 (access
  /// denied); device faults throw. On failure nothing stays held.
  int resolve(int drive, std::string_view path, Resolved& out);
  std::size_t exactLevels(const Drive& drive, std::string_view path, std::string_view& rest) const;
  bool namesLevel(int drive, std::size_t index, std::string_view component);
  /// Enters the entry of the parent's listing; holds the child.
  int enterChild(const Key& parent, const Listing& listing, const ListingEntry& entry, Level& out);
  void release(Resolved& resolved);
  /// Whether the child is one of the directories above it: the first `kept`
  /// levels of the drive's path or those resolved below them.
  bool leadsToAnAncestor(int drive, std::size_t kept, const Resolved& resolved, DirId child) const;
  DirId directoryOf(const Resolved& resolved);
  void pushLevel(int drive, Level level);
  void popLevel(int drive);

  void hold(const Key& key);
  /// hold of a directory of a current path, at that level of it.
  void holdOnPath(const Key& key, std::size_t level);
  void unhold(const Key& key);
  /// unhold of a directory found already.
  void unhold(const Key& key, Directory& held);
  Held& listingOf(const Key& key, bool revalidate);
  Held* liveByHandle(int handle);
  void prune();
  void drop(int handle);
  bool onPath(const Key& key) const {
    const Directory* directory = directories_.find(key);
    return directory != nullptr && directory->level != kOffPath;
  }
  int newHandle();
  /// Finds the search's next entry from `from` on and stores it in the
  /// record, else leaves the index at the end. A search of every name, the
  /// walk's and most listings', tests the mask alone in a loop with no call.
  bool scan(const Held& held, std::uint32_t from);
  /// The first entry from `from` on that the search's mask and pattern
  /// allow; entries.size() when none.
  std::size_t nextByPattern(std::span<const ListingEntry> entries, std::size_t from) const;
  std::uint32_t nextByLongName(const Held& held, std::string_view name, std::uint32_t from) const;
  bool takeByLongName(const Held& held);
  void findLabel(Drive& drive, std::string_view pattern, int& status);

  std::array<Drive, 26> drives_{};
  int current_ = -1;
  FindRecord record_;
  FlatMap<Key, Directory, KeyHash> directories_;          // the held ones
  FlatMap<int, std::unique_ptr<Held>, HandleHash> live_;  // listings by handle
  int lastHandle_ = 0;  // the last one found in live_, while it is there
  Held* lastHeld_ = nullptr;
  std::vector<std::unique_ptr<Held>> spare_;  // kept for their memory
  std::vector<Key> leftPath_;                 // left the paths since the last prune
  std::vector<int> loose_;                    // listings read off the paths
  /// The lasting identities of the directories enterFoundDirectory entered since the last
  /// changeDirectory, with their drives.
  FlatMap<Key, char, KeyHash> foundEntered_;
  Resolved resolved_;        // of the path being changed to or searched, its memory kept
  std::string patternText_;  // the last search's pattern as given
  std::string pattern11_;    // and in its 11 places
  bool searchedOffPath_ = false;
  Key searched_;
  int nextHandle_ = 0;
};

}  // namespace vex
