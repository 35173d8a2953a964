// The image factory: when it opens an image and tells its kind, what it keeps
// and what it asks again, and which faults pass through it.

#include "platform/images/image_volumes.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "platform/dos_error.h"
#include "support/dos_error_of.h"
#include "support/memory_block_device.h"

namespace vex {
namespace {

/// A FAT12 volume of 64 sectors whose root holds only the label "IMAGE".
std::vector<std::uint8_t> fatImage() {
  std::vector<std::uint8_t> bytes(64 * 512, 0);
  bytes[11] = 0x00;  // 512 bytes a sector
  bytes[12] = 0x02;
  bytes[13] = 1;   // a sector a cluster
  bytes[14] = 1;   // one reserved sector
  bytes[16] = 1;   // one FAT
  bytes[17] = 16;  // root entries
  bytes[19] = 64;  // sectors
  bytes[21] = 0xF8;
  bytes[22] = 1;  // sectors of the FAT
  bytes[510] = 0x55;
  bytes[511] = 0xAA;
  std::memcpy(bytes.data() + 2 * 512, "IMAGE      \x08", 12);
  return bytes;
}

using test::dosErrorOf;

/// Every read fails, as a disk that cannot be read.
class FailingDevice final : public BlockDevice {
 public:
  std::uint64_t size() override { return 64 * 512; }
  std::size_t read(std::uint64_t, std::span<std::uint8_t>) override { throw DosError{57}; }
};

TEST(ImageVolumes, BytesOfNoKindAreAMediaErrorUntilTheyBecomeAVolumeWhichIsThenKept) {
  std::vector<std::uint8_t> bytes(64 * 512, 0);
  int opens = 0;
  const std::unique_ptr<Volume> volume = imageVolume(
      [&]() -> std::unique_ptr<BlockDevice> {
        ++opens;
        return std::make_unique<test::MemoryBlockDevice>(bytes);
      },
      0);
  // Nothing is opened before a use, nor to answer what only a read volume knows.
  std::uint64_t identity = 0;
  EXPECT_FALSE(volume->lastingIdentity(DirId{5}, identity));
  volume->forget(DirId{5});
  EXPECT_EQ(opens, 0);

  EXPECT_EQ(dosErrorOf([&] { volume->root(); }), 72);
  EXPECT_EQ(dosErrorOf([&] { volume->label(); }), 72);
  EXPECT_EQ(opens, 2);

  bytes = fatImage();
  EXPECT_EQ(volume->root().value, 0u);
  EXPECT_EQ(volume->label(), "IMAGE");
  Listing listing;
  volume->list(volume->root(), listing);
  EXPECT_TRUE(listing.entries().empty());
  EXPECT_TRUE(volume->space(DirId{0}).known);
  // The volume of its kind answers through it.
  EXPECT_TRUE(volume->lastingIdentity(DirId{5}, identity));
  EXPECT_EQ(identity, 5u);
  EXPECT_EQ(opens, 3);

  // Read once, the image is not opened or told again, whatever it becomes.
  bytes.assign(bytes.size(), 0);
  EXPECT_EQ(volume->label(), "IMAGE");
  EXPECT_EQ(opens, 3);
}

TEST(ImageVolumes, AnImageThatCannotBeOpenedIsNotReadyAndOneThatCannotBeReadAHardwareFault) {
  const std::unique_ptr<Volume> missing = imageVolume([] { return nullptr; }, 0);
  EXPECT_EQ(dosErrorOf([&] { missing->root(); }), 71);
  EXPECT_EQ(dosErrorOf([&] { imageVolume(nullptr, 0)->root(); }), 71);
  // A failing device is not an image of another kind.
  const std::unique_ptr<Volume> failing =
      imageVolume([] { return std::make_unique<FailingDevice>(); }, 0);
  EXPECT_EQ(dosErrorOf([&] { failing->root(); }), 57);
}

}  // namespace
}  // namespace vex
