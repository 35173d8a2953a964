#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/drives/volume.h"
#include "platform/fat/boot_sector.h"
#include "platform/fat/fat_table.h"
#include "platform/images/block_device.h"

namespace vex {

/// A FAT12, FAT16 or FAT32 volume read from an image, read-only. Its DirId
/// is the first cluster of the directory, 0 for the root.
class FatVolume final : public Volume {
 public:
  /// Reads the boot sector of the FAT volume at `partition` of the image (see
  /// findFatVolume), over a device that outlives this volume. Throws
  /// DosError{72} when the image holds no such FAT volume, DosError{57} when
  /// the device fails.
  FatVolume(BlockDevice& device, int partition);
  ~FatVolume() override;

  DirId root() override { return DirId{0}; }
  void list(DirId dir, Listing& out) override;
  int enter(DirId dir, const Listing& listing, const ListingEntry& entry, DirId& child) override;
  Space space(DirId current) override;
  std::string label() override;
  bool unchangedSince(DirId dir, const Stamp& stamp) override;
  /// The first cluster: two entries that name one are a cross-linked tree.
  bool lastingIdentity(DirId dir, std::uint64_t& identity) override {
    identity = dir.value;
    return true;
  }

 private:
  /// Calls visit on each 32-byte entry of dir in order, up to the end mark
  /// (first byte 00h) or until visit returns false.
  template <typename Visit>
  void forEachEntry(DirId dir, Visit&& visit);

  VolumeWindow window_;
  FatGeometry geometry_;
  std::unique_ptr<FatTable> table_;
  std::vector<std::uint8_t> buffer_;
  std::vector<ClusterRun> runs_;
  std::optional<Space> space_;
  std::optional<std::string> label_;
};

}  // namespace vex
