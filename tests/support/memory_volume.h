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

  DirId root() override { return DirId{0}; }
  void list(DirId dir, Listing& out) override;
  int enter(DirId dir, const Listing& listing, const ListingEntry& entry, DirId& child) override;
  Space space(DirId current) override;
  std::string label() override;
  bool unchangedSince(DirId dir, const Stamp& stamp) override;

 private:
  struct Node {
    DirEntry entry;
    std::size_t parent = 0;
    std::vector<std::size_t> children;
  };

  DriveSetup setup_;
  std::vector<Node> nodes_;  // nodes_[0] is the root; ids are indices
  std::int64_t version_ = 0;
};

}  // namespace vex::test
