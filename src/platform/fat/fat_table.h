#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "platform/fat/boot_sector.h"
#include "platform/images/block_device.h"

namespace vex {

/// The bytes of one volume inside its device. Every read must fall inside
/// and come back whole; anything else is damage: DosError{57}.
struct VolumeWindow {
  BlockDevice* device = nullptr;
  std::uint64_t offset = 0;
  std::uint64_t length = 0;

  void read(std::uint64_t at, std::span<std::uint8_t> out) const;
};

/// A run of contiguous clusters of a chain.
struct ClusterRun {
  std::uint32_t first = 0;
  std::uint32_t count = 0;
};

/// The file allocation table of a volume, read in blocks as chains need it,
/// a few blocks kept, so that a FAT of many megabytes is never held whole.
class FatTable {
 public:
  FatTable(VolumeWindow window, const FatGeometry& geometry);

  /// The chain from `first` as runs of contiguous clusters. Throws
  /// DosError{57} when a cluster is out of range, the chain meets a free or
  /// bad cluster, or it is longer than the volume has clusters (a loop).
  void chain(std::uint32_t first, std::vector<ClusterRun>& out);
  /// The clusters whose entry is 0; entries that the FAT is too short to
  /// hold count as used.
  std::uint64_t countFree();

 private:
  static constexpr std::uint32_t kBlockBytes = 64 * 1024;
  static constexpr std::size_t kBlocks = 8;

  struct Block {
    std::uint64_t index = UINT64_MAX;
    std::uint64_t lastUse = 0;
    std::vector<std::uint8_t> bytes;
  };

  std::uint32_t entry(std::uint32_t cluster);
  std::uint8_t byteAt(std::uint64_t offset);
  const Block& block(std::uint64_t index);
  std::uint64_t entriesHeld() const;

  VolumeWindow window_;
  FatGeometry geometry_;
  std::uint64_t fatOffset_ = 0;  // of the FAT in the window
  std::array<Block, kBlocks> blocks_;
  std::size_t lastBlock_ = 0;
  std::uint64_t uses_ = 0;
};

}  // namespace vex
