#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/drives/volume.h"
#include "platform/fat/block_device.h"
#include "platform/fat/boot_sector.h"
#include "platform/fat/fat_table.h"

namespace vex {

/// A FAT12, FAT16 or FAT32 volume read from an image, read-only. Its DirId
/// is the first cluster of the directory, 0 for the root.
class FatVolume final : public Volume {
 public:
  /// Opens the image, or gives nullptr when it cannot be opened.
  using Opener = std::function<std::unique_ptr<BlockDevice>()>;

  /// Opens nothing yet: every call tries again while the image is not open,
  /// so an image that appears later is read from then on.
  FatVolume(Opener opener, int partition);
  ~FatVolume() override;

  DirId root() override;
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
  struct Mounted {
    std::unique_ptr<BlockDevice> device;
    VolumeWindow window;
    FatGeometry geometry;
    std::unique_ptr<FatTable> table;
  };

  Mounted& mount();
  /// Calls visit on each 32-byte entry of dir in order, up to the end mark
  /// (first byte 00h) or until visit returns false.
  template <typename Visit>
  void forEachEntry(Mounted& volume, DirId dir, Visit&& visit);

  Opener opener_;
  int partition_;
  std::unique_ptr<Mounted> mounted_;
  std::vector<std::uint8_t> buffer_;
  std::vector<ClusterRun> runs_;
  std::optional<Space> space_;
  std::optional<std::string> label_;
};

}  // namespace vex
