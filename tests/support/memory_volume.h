#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/drives/volume.h"
#include "platform/find_record.h"

namespace vex::test {

/// A drive's geometry and state.
struct DriveSetup {
  char letter = 'C';
  int sectorsPerCluster = 4;
  int bytesPerSector = 512;
  std::int64_t totalClusters = 10000;
  std::int64_t freeClusters = 5000;
  std::string currentDirectory = "\\";
};

/// A volume in memory, built from a short table of entries: names as given
/// (8.3 names), entries in the order they were added, "." and ".." first
/// below the root with the directory's own date, the label as the root's
/// entry with the label bit.
class MemoryVolume final : public Volume {
 public:
  explicit MemoryVolume(const DriveSetup& setup);

  /// Adds the entry at the path below the root ("DOS\EDIT.COM"), making the
  /// directories above it that do not exist yet; an entry added again takes
  /// the new details. Throws std::invalid_argument for an empty name.
  void add(std::string_view path, const DirEntry& entry);
  /// Removes the entry at the path below the root, with everything below it:
  /// a directory removed is one no entry leads to, whose listing fails (76),
  /// as a host's removed directory is. Throws std::invalid_argument when there is none.
  void remove(std::string_view path);

  DirId root() override { return DirId{0}; }
  void list(DirId dir, Listing& out) override;
  int enter(DirId dir, const Listing& listing, const ListingEntry& entry, DirId& child) override;
  Space space(DirId current) override;
  std::string label() override;
  bool unchangedSince(DirId dir, const Stamp& stamp) override;
  /// The node: each entry of the table is its own.
  bool lastingIdentity(DirId dir, std::uint64_t& identity) override {
    identity = dir.value;
    return true;
  }

 private:
  struct Node {
    DirEntry entry;
    std::size_t parent = 0;
    std::vector<std::size_t> children;
    bool removed = false;
  };

  DriveSetup setup_;
  std::vector<Node> nodes_;  // nodes_[0] is the root; ids are indices
  std::int64_t version_ = 0;
};

}  // namespace vex::test
