#include "platform/images/image_volumes.h"

#include <utility>

#include "platform/dos_error.h"
#include "platform/fat/fat_volume.h"

namespace vex {

namespace {

/// Reads the volume of one kind at `partition` of an open image, over a
/// device that outlives it. Throws DosError{72} when the image holds no volume
/// of this kind there, DosError{57} when the device fails.
using MountKind = std::unique_ptr<Volume> (*)(BlockDevice& device, int partition);

template <typename KindVolume>
std::unique_ptr<Volume> mountAs(BlockDevice& device, int partition) {
  return std::make_unique<KindVolume>(device, partition);
}

// The kinds an image may hold, asked in this order: the first that finds its
// volume reads the image. A kind is a Volume made from (BlockDevice&, int
// partition) that throws DosError{72} for bytes not its own; it joins here
// with one line.
constexpr MountKind kKinds[] = {
    mountAs<FatVolume>,
};

/// An image drive: the volume of its kind once the image has been opened and
/// told, asked again on each use until then.
class ImageVolume final : public Volume {
 public:
  ImageVolume(BlockDeviceOpener open, int partition)
      : open_(std::move(open)), partition_(partition) {}

  DirId root() override { return mounted().root(); }
  void list(DirId dir, Listing& out) override { mounted().list(dir, out); }
  int enter(DirId dir, const Listing& listing, const ListingEntry& entry, DirId& child) override {
    return mounted().enter(dir, listing, entry, child);
  }
  Space space(DirId current) override { return mounted().space(current); }
  std::string label() override { return mounted().label(); }
  bool unchangedSince(DirId dir, const Stamp& stamp) override {
    return mounted().unchangedSince(dir, stamp);
  }
  // A directory id exists only once the volume does: these never open it.
  bool lastingIdentity(DirId dir, std::uint64_t& identity) override {
    return volume_ && volume_->lastingIdentity(dir, identity);
  }
  void forget(DirId dir) override {
    if (volume_) {
      volume_->forget(dir);
    }
  }

 private:
  Volume& mounted() { return volume_ ? *volume_ : mount(); }
  Volume& mount();

  BlockDeviceOpener open_;
  int partition_;
  // Declared before the volume that reads it, so that it is closed after.
  std::unique_ptr<BlockDevice> device_;
  std::unique_ptr<Volume> volume_;
};

Volume& ImageVolume::mount() {
  std::unique_ptr<BlockDevice> device = open_ ? open_() : nullptr;
  if (!device) {
    throw DosError{71};
  }
  for (const MountKind kind : kKinds) {
    try {
      volume_ = kind(*device, partition_);
    } catch (const DosError& error) {
      if (error.number != 72) {
        throw;
      }
      continue;
    }
    device_ = std::move(device);
    return *volume_;
  }
  throw DosError{72};
}

}  // namespace

std::unique_ptr<Volume> imageVolume(BlockDeviceOpener open, int partition) {
  return std::make_unique<ImageVolume>(std::move(open), partition);
}

}  // namespace vex
