// The FAT image volume, made as the hosts make it, against what mtools and
// dosfstools say of the same images, and against damaged images.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <future>
#include <vector>

#include "platform/dos_error.h"
#include "platform/find_record.h"
#include "platform/images/image_volumes.h"
#include "platform/posix/file_block_device.h"
#include "support/dos_error_of.h"
#include "support/host_fat_images.h"
#include "support/host_run.h"
#include "support/memory_block_device.h"

namespace vex {
namespace {

using test::tool;

BlockDeviceOpener fileOpener(const std::string& path) {
  return [path]() -> std::unique_ptr<BlockDevice> { return posix::FileBlockDevice::open(path); };
}

BlockDeviceOpener memoryOpener(const std::vector<std::uint8_t>& bytes) {
  return [bytes]() -> std::unique_ptr<BlockDevice> {
    return std::make_unique<test::MemoryBlockDevice>(bytes);
  };
}

using test::dosErrorOf;

/// A host file of `size` bytes with this modification time, for mcopy -m.
std::string hostFile(const test::TempTree& tree, const std::string& name, std::uint64_t size,
                     const std::string& when) {
  const std::string path = (tree.path() / name).string();
  tool("head -c " + std::to_string(size) + " /dev/urandom >" + test::quoted(path) +
       " && touch -d '" + when + "' " + test::quoted(path));
  return path;
}

/// Directories (one fragmented over several clusters on small clusters),
/// long names beside short ones, attributes, a deleted file and a label.
void fill(const std::string& image, const test::TempTree& tree, std::uint64_t padBytes) {
  const std::string i = " -i " + test::quoted(image) + " ";
  if (padBytes != 0) {
    tool("mcopy" + i + test::quoted(hostFile(tree, "pad", padBytes, "2000-01-01 00:00:00")) +
         " ::/PAD.BIN");
  }
  const std::string small = hostFile(tree, "small", 5, "1980-01-01 00:00:00");
  const std::string odd = hostFile(tree, "odd", 777, "2023-12-31 23:59:59");
  const std::string big = hostFile(tree, "big", 70000, "2001-09-09 01:46:40");
  tool("mmd" + i + "::/DOS ::/DOS/UTIL '::/Long Directory Name'");
  tool("mcopy -m" + i + test::quoted(small) + " ::/README.TXT");
  // Twenty files, a big one elsewhere, then twenty more: on small clusters
  // DOS\ spans clusters that are not contiguous.
  for (int n = 0; n < 20; ++n) {
    tool("mcopy -m" + i + test::quoted(small) + " ::/DOS/F" + std::to_string(n) + ".COM");
  }
  tool("mcopy -m" + i + test::quoted(big) + " ::/BIG.DAT");
  for (int n = 0; n < 20; ++n) {
    tool("mcopy -m" + i + test::quoted(odd) + " '::/DOS/a longer name " + std::to_string(n) +
         ".text'");
  }
  tool("mcopy -m" + i + test::quoted(odd) + " '::/DOS/UTIL/Mixed Case.Extension'");
  tool("mcopy -m" + i + test::quoted(big) + " '::/Long Directory Name/DATA.BIN'");
  tool("mcopy -m" + i + test::quoted(small) + " ::/GONE.TXT");
  tool("mcopy -m" + i + test::quoted(small) + " ::/IO.SYS");
  tool("mdel" + i + "::/GONE.TXT");
  tool("mattrib" + i + "+h +s +r ::/IO.SYS");
  tool("mattrib" + i + "-a ::/BIG.DAT");
  tool("mattrib" + i + "+h ::/DOS/UTIL");
  tool("mlabel" + i + "'::VEX TEST'");
}

struct Format {
  const char* name;
  std::string make;  // IMG stands for the image
  int bits;
  std::uint64_t clusterBytes;
  // A file that comes first, so that what follows lies above cluster 65535
  // (the high word of FAT32's first clusters).
  std::uint64_t padBytes = 0;
};

class ToolAgreement : public testing::TestWithParam<Format> {};

TEST_P(ToolAgreement, NamesOrderSizesTimesAttributesLabelAndSpaceAgreeWithMtools) {
  if (const std::string missing = test::missingFatTools(); !missing.empty()) {
    GTEST_SKIP() << missing;
  }
  const Format& format = GetParam();
  test::TempTree tree;
  const std::string image = (tree.path() / "disk.img").string();
  std::string make = format.make;
  make.replace(make.find("IMG"), 3, test::quoted(image));
  tool(make + " >/dev/null");
  fill(image, tree, format.padBytes);

  const std::unique_ptr<Volume> volume = imageVolume(fileOpener(image), 0);
  const test::ToolTree expected = test::mdirTree(image);
  ASSERT_EQ(expected.size(), 4u);
  EXPECT_EQ(test::volumeTree(*volume), expected);
  EXPECT_EQ(test::volumeAttributes(*volume), test::mattribTree(image));
  EXPECT_EQ(volume->label(), "VEX TEST");
  EXPECT_EQ(volume->label(), test::mdirLabel(image));

  const test::FsckFigures fsck = test::fsckFigures(image);
  ASSERT_EQ(fsck.bits, format.bits);
  ASSERT_EQ(fsck.clusterBytes, format.clusterBytes);
  const Space space = volume->space(volume->root());
  EXPECT_TRUE(space.known);
  EXPECT_EQ(static_cast<std::uint64_t>(space.bytesPerSector) *
                static_cast<std::uint64_t>(space.sectorsPerCluster),
            format.clusterBytes);
  EXPECT_EQ(space.totalBytes, static_cast<std::int64_t>(fsck.clusters * fsck.clusterBytes));
  EXPECT_EQ(space.freeBytes, static_cast<std::int64_t>(test::mdirFreeBytes(image)));
}

INSTANTIATE_TEST_SUITE_P(
    Formats, ToolAgreement,
    testing::Values(
        Format{"Fat12Floppy", "mformat -C -f 1440 -i IMG ::", 12, 512},
        Format{"Fat12Clusters4k", "/usr/sbin/mkfs.fat -C -F 12 -s 8 IMG 8192", 12, 4096},
        Format{"Fat16Clusters2k", "/usr/sbin/mkfs.fat -C -F 16 -s 4 IMG 40000", 16, 2048},
        Format{"Fat16Clusters32k", "/usr/sbin/mkfs.fat -C -F 16 -s 64 IMG 200000", 16, 32768},
        Format{"Fat16Clusters64k", "/usr/sbin/mkfs.fat -C -F 16 -s 128 IMG 300000", 16, 65536},
        Format{"Fat32Clusters512", "/usr/sbin/mkfs.fat -C -F 32 -s 1 IMG 40000", 32, 512, 34000000},
        Format{"Fat32Clusters4k", "/usr/sbin/mkfs.fat -C -F 32 -s 8 IMG 300000", 32, 4096}),
    [](const testing::TestParamInfo<Format>& info) { return std::string(info.param.name); });

/// A 1.44 MB floppy with SUB\ (one 512-byte cluster) holding a file, and a
/// long-named file in the root; its bytes, and the layout that the damage
/// tests write into.
class Floppy : public testing::Test {
 protected:
  static constexpr std::size_t kFat = 512;        // the first FAT
  static constexpr std::size_t kRoot = 19 * 512;  // the root directory
  static constexpr std::size_t kData = 33 * 512;  // cluster 2

  void SetUp() override {
    if (const std::string missing = test::missingFatTools(); !missing.empty()) {
      GTEST_SKIP() << missing;
    }
    image_ = (tree_.path() / "floppy.img").string();
    tool("mformat -C -f 1440 -i " + test::quoted(image_) + " ::");
    const std::string i = " -i " + test::quoted(image_) + " ";
    const std::string file = hostFile(tree_, "file", 1500, "1999-12-31 12:00:00");
    tool("mmd" + i + "::/SUB");
    tool("mcopy -m" + i + test::quoted(file) + " ::/SUB/FILE.TXT");
    tool("mcopy -m" + i + test::quoted(file) + " '::/A long name.txt'");
    bytes_ = test::fileBytes(image_);
    ASSERT_EQ(bytes_.size(), 1474560u);
  }

  /// The root entry whose short name is this, as the volume lists it.
  ListingEntry rootEntry(const std::string& name) {
    const std::unique_ptr<Volume> volume = imageVolume(memoryOpener(bytes_), 0);
    Listing listing;
    volume->list(volume->root(), listing);
    const ListingEntry* entry = listing.lookup(name);
    EXPECT_NE(entry, nullptr) << name;
    return entry != nullptr ? *entry : ListingEntry{};
  }

  /// Where the root entry of this 11-byte name lies in the image.
  std::size_t rootSlot(const std::string& name11) {
    for (std::size_t at = kRoot; at < kData; at += 32) {
      if (std::equal(name11.begin(), name11.end(), bytes_.begin() + at)) {
        return at;
      }
    }
    ADD_FAILURE() << "no root entry " << name11;
    return kRoot;
  }

  void setFat12(std::uint32_t cluster, std::uint32_t value) {
    const std::size_t at = kFat + cluster + cluster / 2;
    if ((cluster & 1) != 0) {
      bytes_[at] = static_cast<std::uint8_t>((bytes_[at] & 0x0F) | ((value & 0x0F) << 4));
      bytes_[at + 1] = static_cast<std::uint8_t>(value >> 4);
    } else {
      bytes_[at] = static_cast<std::uint8_t>(value);
      bytes_[at + 1] = static_cast<std::uint8_t>((bytes_[at + 1] & 0xF0) | ((value >> 8) & 0x0F));
    }
  }

  /// The error that listing SUB\ of the bytes gives (0: none).
  int listSubError() {
    const ListingEntry sub = rootEntry("SUB");
    const std::unique_ptr<Volume> volume = imageVolume(memoryOpener(bytes_), 0);
    return dosErrorOf([&] {
      DirId child;
      EXPECT_EQ(volume->enter(volume->root(), Listing{}, sub, child), 0);
      Listing listing;
      volume->list(child, listing);
    });
  }

  test::TempTree tree_;
  std::string image_;
  std::vector<std::uint8_t> bytes_;
};

TEST_F(Floppy, DamageInsideIsAHardwareFault) {
  const std::uint32_t sub = static_cast<std::uint32_t>(rootEntry("SUB").ref);
  ASSERT_GE(sub, 2u);
  const std::vector<std::uint8_t> original = bytes_;
  ASSERT_EQ(listSubError(), 0);

  setFat12(sub, sub);  // a chain that loops at once
  EXPECT_EQ(listSubError(), 57);
  bytes_ = original;
  setFat12(sub, sub + 100);  // a longer loop, through another cluster
  setFat12(sub + 100, sub);
  EXPECT_EQ(listSubError(), 57);
  bytes_ = original;
  setFat12(sub, 3000);  // past the last of 2847 clusters
  EXPECT_EQ(listSubError(), 57);
  bytes_ = original;
  setFat12(sub, 0);  // marked free, though in use
  EXPECT_EQ(listSubError(), 57);
  bytes_ = original;
  setFat12(sub, 0xFF7);  // a bad cluster in the chain
  EXPECT_EQ(listSubError(), 57);
  bytes_ = original;
  const std::size_t slot = rootSlot("SUB        ");
  bytes_[slot + 26] = 0xF0;  // the first cluster out of range
  bytes_[slot + 27] = 0x0F;
  EXPECT_EQ(listSubError(), 57);
  bytes_ = original;
  bytes_.resize(kData + 512 * (sub - 2));  // truncated before SUB's cluster
  EXPECT_EQ(listSubError(), 57);
  const std::unique_ptr<Volume> truncated = imageVolume(memoryOpener(bytes_), 0);
  Listing listing;
  truncated->list(truncated->root(), listing);  // the root still reads
  EXPECT_EQ(listing.entries().size(), 2u);
}

TEST_F(Floppy, BootSectorThatIsNotFatIsNotRecognised) {
  std::vector<std::uint8_t> garbage = bytes_;
  for (std::size_t i = 0; i < 510; ++i) {
    garbage[i] = static_cast<std::uint8_t>(i * 151 + 7);
  }
  const std::unique_ptr<Volume> volume = imageVolume(memoryOpener(garbage), 0);
  EXPECT_EQ(dosErrorOf([&] { volume->root(); }), 72);
  EXPECT_EQ(dosErrorOf([&] { volume->label(); }), 72);
  std::vector<std::uint8_t> zeroSectorSize = bytes_;
  zeroSectorSize[11] = 0;
  zeroSectorSize[12] = 0;
  const std::unique_ptr<Volume> zero = imageVolume(memoryOpener(zeroSectorSize), 0);
  EXPECT_EQ(dosErrorOf([&] { zero->root(); }), 72);
  const std::unique_ptr<Volume> tooShort =
      imageVolume(memoryOpener(std::vector<std::uint8_t>(100, 0)), 0);
  EXPECT_EQ(dosErrorOf([&] { tooShort->root(); }), 72);
}

// Sizes that are no power of two, in a boot sector that is otherwise sound:
// with 3 sectors a cluster, 949 whole clusters would fit the floppy.
TEST_F(Floppy, BootSectorOfAnUnsoundSizeIsAMediaError) {
  struct Case {
    const char* field;
    std::size_t at;
    std::vector<std::uint8_t> value;
  };
  const std::vector<Case> cases = {
      {"3 sectors a cluster", 13, {3}},         {"6 sectors a cluster", 13, {6}},
      {"96 sectors a cluster", 13, {96}},       {"no sectors a cluster", 13, {0}},
      {"768 bytes a sector", 11, {0x00, 0x03}},
  };
  for (const Case& c : cases) {
    std::vector<std::uint8_t> bytes = bytes_;
    std::copy(c.value.begin(), c.value.end(), bytes.begin() + static_cast<std::ptrdiff_t>(c.at));
    const std::unique_ptr<Volume> volume = imageVolume(memoryOpener(bytes), 0);
    EXPECT_EQ(dosErrorOf([&] { volume->root(); }), 72) << c.field;
  }
}

TEST_F(Floppy, MissingImageIsNotReadyUntilItAppears) {
  const std::string later = (tree_.path() / "later.img").string();
  const std::unique_ptr<Volume> volume = imageVolume(fileOpener(later), 0);
  EXPECT_EQ(dosErrorOf([&] { volume->root(); }), 71);
  Listing listing;
  EXPECT_EQ(dosErrorOf([&] { volume->list(DirId{0}, listing); }), 71);
  EXPECT_EQ(dosErrorOf([&] { volume->space(DirId{0}); }), 71);
  std::filesystem::copy_file(image_, later);
  EXPECT_EQ(volume->root().value, 0u);
  volume->list(DirId{0}, listing);
  EXPECT_EQ(listing.entries().size(), 2u);
}

// A FIFO made where the image is awaited: open must not wait for a writer
// (nothing could stop the run then). It is no image, so the drive stays not
// ready, until an image takes its place.
TEST_F(Floppy, AFifoAtTheImagePathIsNotReadyWithoutWaiting) {
  const std::string later = (tree_.path() / "later.img").string();
  ASSERT_EQ(::mkfifo(later.c_str(), 0644), 0);
  const std::unique_ptr<Volume> volume = imageVolume(fileOpener(later), 0);
  std::future<int> error =
      std::async(std::launch::async, [&] { return dosErrorOf([&] { volume->root(); }); });
  if (error.wait_for(std::chrono::seconds(3)) != std::future_status::ready) {
    ADD_FAILURE() << "opening the FIFO waited for a writer";
    // A writer lets the waiting open go on, so that the test can end.
    const int writer = ::open(later.c_str(), O_WRONLY | O_NONBLOCK);
    error.wait();
    if (writer >= 0) ::close(writer);
  }
  EXPECT_EQ(error.get(), 71);
  std::filesystem::remove(later);
  std::filesystem::copy_file(image_, later);
  EXPECT_EQ(volume->root().value, 0u);
}

TEST_F(Floppy, FirstByte05IsE5AndDeletedEntriesAreSkipped) {
  const std::size_t slot = rootSlot("SUB        ");
  bytes_[slot] = 0x05;
  const std::size_t deleted = rootSlot("ALONGN~1TXT");
  bytes_[deleted] = 0xE5;  // the short entry deleted, its long-name entries left
  const std::unique_ptr<Volume> volume = imageVolume(memoryOpener(bytes_), 0);
  Listing listing;
  volume->list(volume->root(), listing);
  ASSERT_EQ(listing.entries().size(), 1u);
  EXPECT_EQ(listing.entries()[0].shortName.view(), "\xE5UB");
  EXPECT_EQ(listing.entries()[0].attribute, kDirectory);
}

TEST_F(Floppy, LongNameNeedsItsWholeSequenceAndChecksum) {
  const std::size_t shortSlot = rootSlot("ALONGN~1TXT");
  ASSERT_EQ(bytes_[shortSlot - 32 + 11], 0x0F);
  EXPECT_EQ(test::volumeTree(*imageVolume(memoryOpener(bytes_), 0))["::/"][1].longName,
            "A long name.txt");
  struct Damage {
    const char* what;
    std::function<void(std::vector<std::uint8_t>&)> apply;
  };
  const Damage damages[] = {
      {"checksum of the short name changed",
       [&](std::vector<std::uint8_t>& b) { b[shortSlot - 32 + 13] ^= 1; }},
      {"the part next to the short entry deleted",
       [&](std::vector<std::uint8_t>& b) { b[shortSlot - 32] = 0xE5; }},
      {"the first part no longer marked last",
       [&](std::vector<std::uint8_t>& b) { b[shortSlot - 64] &= 0x3F; }},
  };
  for (const Damage& damage : damages) {
    std::vector<std::uint8_t> bytes = bytes_;
    damage.apply(bytes);
    const std::unique_ptr<Volume> volume = imageVolume(memoryOpener(bytes), 0);
    Listing listing;
    volume->list(volume->root(), listing);
    const ListingEntry* entry = listing.lookup("ALONGN~1.TXT");
    ASSERT_NE(entry, nullptr) << damage.what;
    EXPECT_EQ(listing.longName(*entry), "") << damage.what;
  }
}

TEST_F(Floppy, ReadingLeavesTheImageAndItsTimesAsTheyWere) {
  const std::string sumBefore = tool("sha256sum " + test::quoted(image_));
  // An access time before the modification time: relatime would update it.
  const timespec times[2] = {{1000000000, 0}, {UTIME_OMIT, UTIME_OMIT}};
  ASSERT_EQ(::utimensat(AT_FDCWD, image_.c_str(), times, 0), 0);
  struct stat before {};
  ASSERT_EQ(::stat(image_.c_str(), &before), 0);

  const std::unique_ptr<Volume> volume = imageVolume(fileOpener(image_), 0);
  EXPECT_EQ(test::volumeTree(*volume).size(), 2u);
  EXPECT_TRUE(volume->space(DirId{0}).known);
  EXPECT_EQ(volume->label(), "");

  struct stat after {};
  ASSERT_EQ(::stat(image_.c_str(), &after), 0);
  EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
  EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
  EXPECT_EQ(after.st_atim.tv_sec, before.st_atim.tv_sec);
  EXPECT_EQ(tool("sha256sum " + test::quoted(image_)), sumBefore);
}

TEST(FatVolumeRoot, FullFloppyRootListsEveryEntryInOrder) {
  if (const std::string missing = test::missingFatTools(); !missing.empty()) {
    GTEST_SKIP() << missing;
  }
  test::TempTree tree;
  const std::string image = (tree.path() / "full.img").string();
  tool("mformat -C -f 360 -i " + test::quoted(image) + " ::");  // 112 root entries
  const std::string file = (tree.path() / "f").string();
  tool("printf x >" + test::quoted(file));
  // Names out of sorted order, so directory order shows.
  for (int n = 111; n >= 0; --n) {
    tool("mcopy -i " + test::quoted(image) + " " + test::quoted(file) + " ::/N" +
         std::to_string(n) + ".TXT");
  }
  const std::unique_ptr<Volume> volume = imageVolume(fileOpener(image), 0);
  const test::ToolTree listed = test::volumeTree(*volume);
  ASSERT_EQ(listed.at("::/").size(), 112u);
  EXPECT_EQ(listed.at("::/")[0].shortName, "N111.TXT");
  EXPECT_EQ(listed.at("::/")[111].shortName, "N0.TXT");
  EXPECT_EQ(listed, test::mdirTree(image));
}

/// Counts the reads of the device under it.
class CountingDevice final : public BlockDevice {
 public:
  explicit CountingDevice(std::unique_ptr<BlockDevice> inner, std::uint64_t& reads)
      : inner_(std::move(inner)), reads_(reads) {}
  std::uint64_t size() override { return inner_->size(); }
  std::size_t read(std::uint64_t offset, std::span<std::uint8_t> out) override {
    ++reads_;
    return inner_->read(offset, out);
  }

 private:
  std::unique_ptr<BlockDevice> inner_;
  std::uint64_t& reads_;
};

TEST(FatVolumeSpeed, ManyFilesListFasterThanMdirInFewReads) {
  if (const std::string missing = test::missingFatTools(); !missing.empty()) {
    GTEST_SKIP() << missing;
  }
  test::TempTree tree;
  const std::string image = (tree.path() / "many.img").string();
  const std::filesystem::path source = tree.path() / "src";
  tool("mkdir -p " + test::quoted(source.string()) + " && cd " + test::quoted(source.string()) +
       " && for d in $(seq -w 0 1999); do mkdir D$d && (cd D$d && touch $(seq -f F%02g.TXT 0 49));"
       " done");
  tool("/usr/sbin/mkfs.fat -C -F 32 " + test::quoted(image) + " 1000000 >/dev/null");
  tool("mcopy -s -i " + test::quoted(image) + " " + test::quoted(source.string()) + "/* ::/");

  const auto start = std::chrono::steady_clock::now();
  tool("mdir -/ -a -i " + test::quoted(image) + " :: >/dev/null");
  const auto mdirTime = std::chrono::steady_clock::now() - start;

  std::uint64_t reads = 0;
  const std::unique_ptr<Volume> volume = imageVolume(
      [&]() -> std::unique_ptr<BlockDevice> {
        return std::make_unique<CountingDevice>(posix::FileBlockDevice::open(image), reads);
      },
      0);
  const auto ours = std::chrono::steady_clock::now();
  std::size_t files = 0;
  std::size_t directories = 0;
  std::function<void(DirId)> walk = [&](DirId dir) {
    Listing listing;
    volume->list(dir, listing);
    ++directories;
    for (const ListingEntry& entry : listing.entries()) {
      const std::string_view name = entry.shortName.view();
      if ((entry.attribute & kDirectory) == 0) {
        ++files;
      } else if (name != "." && name != "..") {
        DirId child;
        ASSERT_EQ(volume->enter(dir, listing, entry, child), 0);
        walk(child);
      }
    }
  };
  walk(volume->root());
  const auto ourTime = std::chrono::steady_clock::now() - ours;
  EXPECT_EQ(files, 100000u);
  EXPECT_EQ(directories, 2001u);
  // One read per directory and a few of the FAT.
  EXPECT_LT(reads, 2 * directories);
  if (!test::kSanitized) {
    EXPECT_LT(ourTime, mdirTime);
  }
}

/// A FAT16 image written byte by byte, for trees no tool would make: 512-byte
/// clusters, a root of 512 entries, every directory one cluster.
class HandMadeImage {
 public:
  struct Entry {
    std::string name11;  // the 11 bytes as stored
    std::uint8_t attribute = 0x20;
    std::uint16_t cluster = 0;
    std::uint32_t size = 0;
  };

  HandMadeImage() : bytes_(kSectors * 512, 0) {
    std::uint8_t* b = bytes_.data();
    const std::uint8_t boot[] = {0xEB, 0x3C, 0x90, 'V', 'E', 'X', 'T', 'E', 'S', 'T', ' '};
    std::copy(std::begin(boot), std::end(boot), b);
    put16(11, 512);
    b[13] = 1;     // sectors per cluster
    put16(14, 1);  // reserved
    b[16] = 1;     // one FAT
    put16(17, 512);
    put16(19, kSectors);
    b[21] = 0xF8;
    put16(22, kFatSectors);
    b[510] = 0x55;
    b[511] = 0xAA;
    setFat(0, 0xFFF8);
    setFat(1, 0xFFFF);
  }

  /// The root's entries (cluster 0), or a subdirectory's in its cluster,
  /// after its "." and "..".
  void directory(std::uint16_t cluster, std::uint16_t parent, const std::vector<Entry>& entries) {
    std::size_t at = cluster == 0 ? kRootSector * 512 : clusterOffset(cluster);
    if (cluster != 0) {
      setFat(cluster, 0xFFFF);
      at = put(at, {".          ", 0x10, cluster});
      at = put(at, {"..         ", 0x10, parent});
    }
    for (const Entry& entry : entries) {
      at = put(at, entry);
    }
  }

  std::string write(const test::TempTree& tree, const std::string& name) const {
    const std::string path = (tree.path() / name).string();
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes_.data()),
               static_cast<std::streamsize>(bytes_.size()));
    return path;
  }

 private:
  // 8192 sectors: 8127 clusters, a FAT16 by their count.
  static constexpr std::uint16_t kSectors = 8192;
  static constexpr std::uint16_t kFatSectors = 32;
  static constexpr std::size_t kRootSector = 1 + kFatSectors;
  static constexpr std::size_t kDataSector = kRootSector + 32;

  static std::size_t clusterOffset(std::uint16_t cluster) {
    return (kDataSector + cluster - 2) * 512;
  }
  void put16(std::size_t at, std::uint16_t value) {
    bytes_[at] = static_cast<std::uint8_t>(value);
    bytes_[at + 1] = static_cast<std::uint8_t>(value >> 8);
  }
  void setFat(std::uint16_t cluster, std::uint16_t value) { put16(512 + 2 * cluster, value); }
  std::size_t put(std::size_t at, const Entry& entry) {
    std::copy(entry.name11.begin(), entry.name11.end(), bytes_.begin() + static_cast<long>(at));
    bytes_[at + 11] = entry.attribute;
    put16(at + 22, 0x6000);  // 12:00
    put16(at + 24, 0x1821);  // 1-01-92
    put16(at + 26, entry.cluster);
    put16(at + 28, static_cast<std::uint16_t>(entry.size));
    put16(at + 30, static_cast<std::uint16_t>(entry.size >> 16));
    return at + 32;
  }

  std::vector<std::uint8_t> bytes_;
};

/// The 11 stored bytes of a name: base and extension padded with blanks.
std::string stored(std::string_view base, std::string_view extension = "") {
  return std::string(base) + std::string(8 - base.size(), ' ') + std::string(extension) +
         std::string(3 - extension.size(), ' ');
}

test::RunResult walkImage(const std::string& image, std::vector<std::string> extra = {}) {
  test::RunOptions options;
  options.args = {"--drive", "A:=" + image, "A:\\", "/E"};
  options.args.insert(options.args.end(), extra.begin(), extra.end());
  options.cwd = "/";
  return test::runBinary(options);
}

// The lines of the output without the blanks around them.
std::vector<std::string> trimmedLines(const std::string& out) {
  std::vector<std::string> lines;
  std::size_t at = 0;
  while (at < out.size()) {
    const std::size_t end = out.find("\r\n", at);
    std::string line = out.substr(at, end == std::string::npos ? std::string::npos : end - at);
    at = end == std::string::npos ? out.size() : end + 2;
    line.erase(0, line.find_first_not_of(' '));
    line.erase(line.find_last_not_of(' ') + 1);
    lines.push_back(line);
  }
  return lines;
}

// Each "Directory of" header, and the names of the files listed below it.
std::vector<std::string> headersAndFiles(const std::string& out) {
  std::vector<std::string> shown;
  for (const std::string& line : trimmedLines(out)) {
    if (line.starts_with("Directory of ")) {
      shown.push_back(line.substr(13));
    } else if (line.find("ARC") != std::string::npos) {
      shown.push_back("  " + line.substr(0, 12));
    }
  }
  return shown;
}

// Names no tool writes: a lower-case short name beside its upper-case twin,
// one holding a NUL, one holding a backslash. The walk enters the directory
// each entry is, lists each once, and the totals add up.
TEST(HandMadeImages, OddStoredNamesAreEachWalkedOnceAsTheyAreStored) {
  HandMadeImage image;
  image.directory(0, 0,
                  {{stored("dir1"), 0x10, 2},
                   {stored("DIR1"), 0x10, 3},
                   {stored(std::string("DIR1") + '\0'), 0x10, 4},
                   {stored("A\\B"), 0x10, 5}});
  image.directory(2, 0, {{stored("X", "TXT"), 0x20, 0, 1}, {stored("SUB"), 0x10, 6}});
  image.directory(3, 0, {{stored("Y", "TXT"), 0x20, 0, 4}, {stored("SUB"), 0x10, 7}});
  image.directory(4, 0, {{stored("Z", "TXT"), 0x20, 0, 16}});
  image.directory(5, 0, {{stored("W", "TXT"), 0x20, 0, 32}});
  image.directory(6, 2, {{stored("S", "TXT"), 0x20, 0, 2}});
  image.directory(7, 3, {{stored("T", "TXT"), 0x20, 0, 8}});
  test::TempTree tree;
  const test::RunResult run = walkImage(image.write(tree, "odd.img"));
  ASSERT_TRUE(run.exited) << test::describe(run);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(headersAndFiles(run.out),
            (std::vector<std::string>{"A:\\", "A:\\dir1", "  X        TXT", "A:\\dir1\\SUB",
                                      "  S        TXT", "A:\\DIR1", "  Y        TXT",
                                      "A:\\DIR1\\SUB", "  T        TXT", "A:\\DIR1",
                                      "  Z        TXT", "A:\\A\\B", "  W        TXT"}))
      << run.out;
  EXPECT_NE(run.out.find("\r\n63 ("), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("6  Files"), std::string::npos) << run.out;
}

// A damaged directory (as dosfstools' check-duplicate_names has it) that
// holds two entries of each of two names: every entry is listed, and both
// SUB directories are walked, being two.
TEST(HandMadeImages, EntriesOfTheSameNameAreAllListedAndWalked) {
  HandMadeImage image;
  image.directory(0, 0,
                  {{stored("A", "TXT"), 0x20, 0, 1},
                   {stored("A", "TXT"), 0x20, 0, 2},
                   {stored("B", "TXT"), 0x20, 0, 4},
                   {stored("SUB"), 0x10, 2},
                   {stored("SUB"), 0x10, 3},
                   {stored("C", "TXT"), 0x20, 0, 8}});
  image.directory(2, 0, {{stored("X", "TXT"), 0x20, 0, 16}});
  image.directory(3, 0, {{stored("Y", "TXT"), 0x20, 0, 32}});
  test::TempTree tree;
  const test::RunResult run = walkImage(image.write(tree, "twice.img"));
  ASSERT_TRUE(run.exited) << test::describe(run);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(headersAndFiles(run.out),
            (std::vector<std::string>{"A:\\", "  A        TXT", "  A        TXT", "  B        TXT",
                                      "  C        TXT", "A:\\SUB", "  X        TXT", "A:\\SUB",
                                      "  Y        TXT"}))
      << run.out;
  EXPECT_EQ(test::countOf(run.out, "SUB           {DIR}"), 2u) << run.out;
  EXPECT_NE(run.out.find("\r\n63 ("), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("6  Files"), std::string::npos) << run.out;
}

// Directories that share their clusters, 10 a level over 20 levels: a tree
// of 10^20 directories for a walk that follows every entry. Each directory
// is entered once; an entry that leads where the walk has been is reported
// in its place, and the walk goes on.
TEST(HandMadeImages, CrossLinkedDirectoriesAreReportedInTheirPlaceAndTheWalkEnds) {
  constexpr int kLevels = 20;
  HandMadeImage image;
  const auto level = [](std::uint16_t cluster) {
    std::vector<HandMadeImage::Entry> entries;
    for (int i = 0; i < 10; ++i) {
      entries.push_back({stored("D" + std::to_string(i)), 0x10, cluster});
    }
    return entries;
  };
  image.directory(0, 0, level(2));
  for (std::uint16_t depth = 1; depth < kLevels; ++depth) {
    image.directory(static_cast<std::uint16_t>(1 + depth), depth == 1 ? 0 : depth,
                    level(static_cast<std::uint16_t>(2 + depth)));
  }
  image.directory(1 + kLevels, kLevels, {{stored("F", "TXT"), 0x20, 0, 7}});
  test::TempTree tree;
  const auto start = std::chrono::steady_clock::now();
  const test::RunResult run = walkImage(image.write(tree, "cross.img"));
  ASSERT_TRUE(run.exited) << test::describe(run);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  EXPECT_EQ(run.status, 1);
  const std::string report = "Error.               Arrrrrrrrrrrrrrrrrrrrgh!!!!!!\a";
  EXPECT_EQ(test::countOf(run.out, "Directory of "), 1u + kLevels + 9 * kLevels);
  EXPECT_EQ(test::countOf(run.out, report), 9u * kLevels);
  // In its place: the header of the directory, then the report on a line of its own.
  const std::vector<std::string> lines = trimmedLines(run.out);
  std::string deepest = "A:";
  for (int i = 0; i < kLevels - 1; ++i) {
    deepest += "\\D0";
  }
  const auto first = std::find(lines.begin(), lines.end(), report);
  ASSERT_NE(first, lines.end());
  EXPECT_EQ(*(first - 1), "Directory of " + deepest + "\\D1");
  for (auto at = first; at != lines.end(); at = std::find(at + 1, lines.end(), report)) {
    EXPECT_TRUE((at - 1)->starts_with("Directory of ")) << *(at - 1);
  }
  ASSERT_GE(lines.size(), 2u);
  EXPECT_TRUE(lines[lines.size() - 2].starts_with("7 (")) << lines[lines.size() - 2];
  EXPECT_TRUE(lines.back().starts_with("1  File")) << lines.back();
}

}  // namespace
}  // namespace vex
