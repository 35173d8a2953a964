// Finding the FAT volume of an image: bare, MBR primary and logical
// partitions, GPT, against volumes made by mkfs.fat at their offsets and
// read back by mtools.

#include <gtest/gtest.h>

#include "platform/dos_error.h"
#include "platform/fat/partitions.h"
#include "platform/images/image_volumes.h"
#include "platform/posix/file_block_device.h"
#include "support/host_fat_images.h"
#include "support/host_run.h"
#include "support/memory_block_device.h"

namespace vex {
namespace {

using test::PartitionSpec;
using test::tool;

constexpr std::uint64_t kSector = 512;

/// The offset (in sectors) of partition N, or the DOS error of the search.
struct Found {
  std::uint64_t sector = 0;
  int error = 0;
  bool operator==(const Found&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Found& found) {
  return out << "sector " << found.sector << " error " << found.error;
}

Found find(const std::string& image, int number) {
  auto device = posix::FileBlockDevice::open(image);
  EXPECT_NE(device, nullptr);
  try {
    const VolumeExtent extent = findFatVolume(*device, number);
    return {extent.offset / kSector, 0};
  } catch (const DosError& error) {
    return {0, error.number};
  }
}

std::string labelOf(const std::string& image, int number) {
  return imageVolume([image] { return posix::FileBlockDevice::open(image); }, number)->label();
}

class Partitions : public testing::Test {
 protected:
  void SetUp() override {
    if (const std::string missing = test::missingFatTools(); !missing.empty()) {
      GTEST_SKIP() << missing;
    }
    image_ = (tree_.path() / "disk.img").string();
  }

  /// A FAT volume of `sectors` at `start`, labelled, with one file; the image
  /// grows to `total` sectors.
  void volumeAt(std::uint64_t start, std::uint64_t sectors, const std::string& label,
                std::uint64_t total) {
    tool("truncate -s " + std::to_string(total * kSector) + " " + test::quoted(image_));
    tool("/usr/sbin/mkfs.fat --offset " + std::to_string(start) + " " + test::quoted(image_) + " " +
         std::to_string(sectors / 2) + " >/dev/null");
    const std::string at = image_ + "@@" + std::to_string(start * kSector);
    tool("mlabel -i " + test::quoted(at) + " ::" + label);
    tool("mmd -i " + test::quoted(at) + " ::/IN" + label.substr(0, 3));
  }

  test::TempTree tree_;
  std::string image_;
};

TEST_F(Partitions, MbrPrimariesCountFromOneAndOnlyFatTypesHoldFat) {
  volumeAt(2048, 4096, "FIRST", 12288);
  volumeAt(6144, 2048, "LINUX", 12288);  // FAT inside, but the table says Linux
  volumeAt(8192, 2048, "SECOND", 12288);
  test::writeMbr(image_, {{2048, 4096, 0x06},
                          {6144, 2048, 0x83},
                          {8192, 2048, 0x0C},
                          {20000, 2048, 0x0E}});  // the last starts past the end
  EXPECT_EQ(find(image_, 0), (Found{2048, 0}));
  EXPECT_EQ(find(image_, 1), (Found{2048, 0}));
  EXPECT_EQ(find(image_, 2), (Found{0, 72}));
  EXPECT_EQ(find(image_, 3), (Found{8192, 0}));
  EXPECT_EQ(find(image_, 4), (Found{0, 72}));
  EXPECT_EQ(find(image_, 5), (Found{0, 72}));
  EXPECT_EQ(labelOf(image_, 1), "FIRST");
  EXPECT_EQ(labelOf(image_, 3), "SECOND");

  // What the volume lists at its offset is what mtools lists there.
  const std::unique_ptr<Volume> volume =
      imageVolume([this] { return posix::FileBlockDevice::open(image_); }, 3);
  EXPECT_EQ(test::volumeTree(*volume), test::mdirTree(image_ + "@@" + std::to_string(8192 * 512)));
}

TEST_F(Partitions, FirstFatPartitionSkipsOthers) {
  volumeAt(4096, 2048, "ONLY", 8192);
  test::writeMbr(image_, {{2048, 2048, 0x83}, {4096, 2048, 0x0B}});
  EXPECT_EQ(find(image_, 0), (Found{4096, 0}));
  EXPECT_EQ(labelOf(image_, 0), "ONLY");
}

TEST_F(Partitions, LogicalPartitionsCountFromFive) {
  volumeAt(2049, 4094, "LOGONE", 12288);
  volumeAt(6145, 2046, "LOGTWO", 12288);
  volumeAt(8193, 2046, "LOGTHREE", 12288);
  test::writeLogicalPartitions(image_, 2048, 10240,
                               {{2049, 4094, 0x06}, {6145, 2046, 0x83}, {8193, 2046, 0x0E}});
  EXPECT_EQ(find(image_, 0), (Found{2049, 0}));
  EXPECT_EQ(find(image_, 1), (Found{0, 72}));  // the extended partition itself
  EXPECT_EQ(find(image_, 5), (Found{2049, 0}));
  EXPECT_EQ(find(image_, 6), (Found{0, 72}));  // Linux
  EXPECT_EQ(find(image_, 7), (Found{8193, 0}));
  EXPECT_EQ(find(image_, 8), (Found{0, 72}));
  EXPECT_EQ(labelOf(image_, 7), "LOGTHREE");
}

TEST_F(Partitions, LoopingEbrChainEnds) {
  volumeAt(2049, 2046, "LOOPED", 8192);
  test::writeLogicalPartitions(image_, 2048, 6144, {{2049, 2046, 0x06}, {4097, 2046, 0x06}});
  // The second EBR links back to the first: the chain would never end.
  std::vector<std::uint8_t> ebr(512, 0);
  ebr[446 + 4] = 0x83;
  ebr[446 + 8] = 1;
  ebr[446 + 12] = 0x10;
  ebr[462 + 4] = 0x05;  // the link: offset 0 in the extended partition, the first EBR
  ebr[462 + 12] = 0x10;
  ebr[510] = 0x55;
  ebr[511] = 0xAA;
  test::writeBytes(image_, 4096 * kSector, ebr);
  EXPECT_EQ(find(image_, 5), (Found{2049, 0}));
  EXPECT_EQ(find(image_, 0), (Found{2049, 0}));
  EXPECT_EQ(find(image_, 7), (Found{0, 72}));  // the loop only repeats 5 and 6
  EXPECT_EQ(find(image_, 3000), (Found{0, 72}));
}

TEST_F(Partitions, GptEntriesCountBySlotAndOnlyFatGuidsHoldFat) {
  volumeAt(2048, 2048, "LINUX", 16384);
  volumeAt(4096, 4096, "ESP", 16384);
  volumeAt(8192, 4096, "DATA", 16384);
  test::writeGpt(image_, 16384, {{2048, 2048, 0x83}, {4096, 4096, 0xEF}, {8192, 4096, 0x07}});
  EXPECT_EQ(find(image_, 0), (Found{4096, 0}));
  EXPECT_EQ(find(image_, 1), (Found{0, 72}));
  EXPECT_EQ(find(image_, 2), (Found{4096, 0}));
  EXPECT_EQ(find(image_, 3), (Found{8192, 0}));
  EXPECT_EQ(find(image_, 4), (Found{0, 72}));
  EXPECT_EQ(labelOf(image_, 0), "ESP");
  EXPECT_EQ(labelOf(image_, 3), "DATA");
}

TEST_F(Partitions, BareVolumeIsPartitionZeroOnly) {
  tool("mformat -C -f 1440 -i " + test::quoted(image_) + " ::");
  EXPECT_EQ(find(image_, 0), (Found{0, 0}));
  EXPECT_EQ(find(image_, 1), (Found{0, 72}));
  // A FAT32 superfloppy ends its boot sector in 55AA too, with boot code
  // where an MBR keeps its table.
  const std::string big = (tree_.path() / "super.img").string();
  tool("/usr/sbin/mkfs.fat -C -F 32 " + test::quoted(big) + " 40000 >/dev/null");
  const std::vector<std::uint8_t> boot = test::fileBytes(big);
  ASSERT_EQ(boot[510], 0x55);
  EXPECT_EQ(find(big, 0), (Found{0, 0}));
}

TEST(PartitionTable, BootCodeBeforeTheTableIsNoBpb) {
  // An MBR that starts with boot code and holds one FAT16 partition at 1.
  std::vector<std::uint8_t> disk(64 * 512, 0);
  const std::uint8_t code[] = {0xFA, 0x33, 0xC0, 0x8E, 0xD0, 0xBC, 0x00, 0x7C, 0x8E,
                               0xC0, 0x8E, 0xD8, 0xBE, 0x00, 0x7C, 0xBF, 0x00, 0x06};
  std::copy(std::begin(code), std::end(code), disk.begin());
  disk[446 + 4] = 0x06;
  disk[446 + 8] = 1;
  disk[446 + 12] = 63;
  disk[510] = 0x55;
  disk[511] = 0xAA;
  test::MemoryBlockDevice device(disk);
  // The partition holds no boot sector: not FAT.
  EXPECT_THROW(findFatVolume(device, 0), DosError);
  try {
    findFatVolume(device, 1);
  } catch (const DosError& error) {
    EXPECT_EQ(error.number, 72);
  }
  // Zeros, or a sector without the signature: nothing to find.
  test::MemoryBlockDevice zeros(std::vector<std::uint8_t>(4096, 0));
  EXPECT_THROW(findFatVolume(zeros, 0), DosError);
}

}  // namespace
}  // namespace vex
