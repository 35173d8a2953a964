// The FAT image volume against what mtools and dosfstools say of the same
// images, and against damaged images.

#include "platform/fat/fat_volume.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <future>

#include "platform/dos_error.h"
#include "platform/find_record.h"
#include "platform/posix/file_block_device.h"
#include "support/fat_images.h"
#include "support/host_run.h"
#include "support/memory_block_device.h"

namespace vex {
namespace {

using test::tool;

// The path is captured by value, so the opener can run long after the caller's string is gone, and
// each run looks at the path afresh. The tests that put an image in place late rely on this.
FatVolume::Opener fileOpener(const std::string& path) {
  return [path]() -> std::unique_ptr<BlockDevice> { return posix::FileBlockDevice::open(path); };
}

// The lambda keeps its own copy of the bytes as they are now. Later changes to the caller's vector
// don't reach a volume built from it, so a test must make a new volume after each piece of damage.
FatVolume::Opener memoryOpener(const std::vector<std::uint8_t>& bytes) {
  return [bytes]() -> std::unique_ptr<BlockDevice> {
    return std::make_unique<test::MemoryBlockDevice>(bytes);
  };
}

// Turns a thrown DosError into its number so that tests can compare it; 0 means the call returned
// normally. Any other exception passes through and fails the test.
int dosErrorOf(const std::function<void()>& call) {
  try {
    call();
  } catch (const DosError& error) {
    return error.number;
  }
  return 0;
}

/// A host file of `size` bytes with this modification time, for mcopy -m.
std::string hostFile(const test::TempTree& tree, const std::string& name, std::uint64_t size,
                     const std::string& when) {
  const std::string path = (tree.path() / name).string();
  // The contents are random because only size and time are compared. touch comes after the write,
  // which would otherwise set the time again.
  tool("head -c " + std::to_string(size) + " /dev/urandom >" + test::quoted(path) +
       " && touch -d '" + when + "' " + test::quoted(path));
  return path;
}

/// Directories (one fragmented over several clusters on small clusters),
/// long names beside short ones, attributes, a deleted file and a label.
void fill(const std::string& image, const test::TempTree& tree, std::uint64_t padBytes) {
  const std::string i = " -i " + test::quoted(image) + " ";
  // The padding goes in before everything else, so it takes the low clusters and pushes all later
  // first clusters up.
  if (padBytes != 0) {
    tool("mcopy" + i + test::quoted(hostFile(tree, "pad", padBytes, "2000-01-01 00:00:00")) +
         " ::/PAD.BIN");
  }
  // 1980-01-01 is the earliest date that FAT can store, which tests the lower end of the date
  // field.
  const std::string small = hostFile(tree, "small", 5, "1980-01-01 00:00:00");
  // FAT keeps seconds in steps of two, so 23:59:59 can't be stored exactly; the volume has to show
  // the same time as mdir does.
  const std::string odd = hostFile(tree, "odd", 777, "2023-12-31 23:59:59");
  // 70000 bytes is more than 65536, so this file needs a second cluster even in the format with
  // the largest clusters.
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
  // Copied before IO.SYS, so that deleting it leaves a deleted slot in front of a live entry,
  // which a reader must step over without stopping.
  tool("mcopy -m" + i + test::quoted(small) + " ::/GONE.TXT");
  tool("mcopy -m" + i + test::quoted(small) + " ::/IO.SYS");
  tool("mdel" + i + "::/GONE.TXT");
  tool("mattrib" + i + "+h +s +r ::/IO.SYS");
  tool("mattrib" + i + "-a ::/BIG.DAT");
  tool("mattrib" + i + "+h ::/DOS/UTIL");
  tool("mlabel" + i + "'::VEX TEST'");
}

// One format to test. The name becomes part of the test's name, so it may hold only letters and
// digits. The FAT width and cluster size are checked against fsck, so a tool that chose another
// layout fails the test instead of testing the wrong case.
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

// Builds an image with the outside tools, fills it, and compares everything the volume reports
// with what mdir, mattrib and fsck say of the same file. No expected tree is written down here, so
// a change to fill() needs no change to it unless the number of directories changes.
TEST_P(ToolAgreement, NamesOrderSizesTimesAttributesLabelAndSpaceAgreeWithMtools) {
  if (const std::string missing = test::missingFatTools(); !missing.empty()) {
    GTEST_SKIP() << missing;
  }
  const Format& format = GetParam();
  test::TempTree tree;
  const std::string image = (tree.path() / "disk.img").string();
  std::string make = format.make;
  // Only the first IMG is replaced, and a command without one would make replace throw. The path
  // goes in already quoted for the shell.
  make.replace(make.find("IMG"), 3, test::quoted(image));
  tool(make + " >/dev/null");
  fill(image, tree, format.padBytes);

  FatVolume volume(fileOpener(image), 0);
  const test::ToolTree expected = test::mdirTree(image);
  // The root, DOS, DOS/UTIL and the long-named directory make four. Without this check, two empty
  // trees would count as agreement.
  ASSERT_EQ(expected.size(), 4u);
  EXPECT_EQ(test::volumeTree(volume), expected);
  EXPECT_EQ(test::volumeAttributes(volume), test::mattribTree(image));
  EXPECT_EQ(volume.label(), "VEX TEST");
  EXPECT_EQ(volume.label(), test::mdirLabel(image));

  const test::FsckFigures fsck = test::fsckFigures(image);
  // These stop the test if the image isn't of the intended kind, since the comparisons below would
  // then say nothing about this format.
  ASSERT_EQ(fsck.bits, format.bits);
  ASSERT_EQ(fsck.clusterBytes, format.clusterBytes);
  const Space space = volume.space(volume.root());
  EXPECT_TRUE(space.known);
  // Both factors are widened before multiplying. At 64k clusters, 512 bytes times 128 sectors
  // gives 65536, which no longer fits in 16 bits.
  EXPECT_EQ(static_cast<std::uint64_t>(space.bytesPerSector) *
                static_cast<std::uint64_t>(space.sectorsPerCluster),
            format.clusterBytes);
  EXPECT_EQ(space.totalBytes, static_cast<std::int64_t>(fsck.clusters * fsck.clusterBytes));
  EXPECT_EQ(space.freeBytes, static_cast<std::int64_t>(test::mdirFreeBytes(image)));
}

// The padded FAT32 case needs 34000000 / 512, rounded up to 66407 clusters, so the files after it
// start above cluster 65535. The image of 40000 KiB still has room for them.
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
  // The offsets follow from the 1.44 MB layout: one boot sector, two FATs of 9 sectors each (1 +
  // 18 = 19), then 224 root entries of 32 bytes in 14 sectors (19 + 14 = 33). They hold only for
  // the format that SetUp makes.
  static constexpr std::size_t kFat = 512;        // the first FAT
  static constexpr std::size_t kRoot = 19 * 512;  // the root directory
  static constexpr std::size_t kData = 33 * 512;  // cluster 2

  void SetUp() override {
    // A skip in SetUp also keeps the test body from running, so the tests of this fixture need no
    // check of their own.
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
    // Read only after the last tool has run, so the bytes match the finished file. Tests damage
    // this copy and leave the file itself intact.
    bytes_ = test::fileBytes(image_);
    ASSERT_EQ(bytes_.size(), 1474560u);
  }

  /// The root entry whose short name is this, as the volume lists it.
  ListingEntry rootEntry(const std::string& name) {
    FatVolume volume(memoryOpener(bytes_), 0);
    Listing listing;
    volume.list(volume.root(), listing);
    const ListingEntry* entry = listing.lookup(name);
    EXPECT_NE(entry, nullptr) << name;
    // Returned by value, because the listing that holds the entry ends with this function. A
    // missing name fails the test but still gives the caller an empty entry to go on with.
    return entry != nullptr ? *entry : ListingEntry{};
  }

  /// Where the root entry of this 11-byte name lies in the image.
  std::size_t rootSlot(const std::string& name11) {
    // Steps through the 224 slots of the root. The name must be in its on-disk form: 11 bytes,
    // padded with spaces and without a dot, as in "ALONGN~1TXT".
    for (std::size_t at = kRoot; at < kData; at += 32) {
      if (std::equal(name11.begin(), name11.end(), bytes_.begin() + at)) {
        return at;
      }
    }
    ADD_FAILURE() << "no root entry " << name11;
    // The test has already failed here; a valid offset keeps the caller's writes inside the image.
    return kRoot;
  }

  // Writes one entry of the first FAT and leaves the second FAT as it was. Two 12-bit entries
  // share three bytes, and the neighbour's half of the shared byte is kept. Cluster 2 lies at 512
  // + 2 + 1 = 515 and uses the low half of byte 516; cluster 3 lies at 512 + 3 + 1 = 516 and uses
  // the high half of that byte and all of 517.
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
    // Looked up outside dosErrorOf, so damage that breaks the root listing shows as an exception
    // and isn't mistaken for an error in SUB\.
    const ListingEntry sub = rootEntry("SUB");
    // A new volume for each call, so nothing read before the damage can hide it.
    FatVolume volume(memoryOpener(bytes_), 0);
    return dosErrorOf([&] {
      DirId child;
      EXPECT_EQ(volume.enter(volume.root(), Listing{}, sub, child), 0);
      Listing listing;
      volume.list(child, listing);
    });
  }

  test::TempTree tree_;
  std::string image_;
  std::vector<std::uint8_t> bytes_;
};

// Each case starts from the undamaged bytes, breaks one thing on the way to SUB's data and expects
// error 57. The restore between cases matters, as otherwise an earlier fault could cause the error
// that a later case expects.
TEST_F(Floppy, DamageInsideIsAHardwareFault) {
  const std::uint32_t sub = static_cast<std::uint32_t>(rootEntry("SUB").ref);
  // Data clusters are numbered from 2. This also keeps sub - 2 below from wrapping round, as it is
  // unsigned.
  ASSERT_GE(sub, 2u);
  const std::vector<std::uint8_t> original = bytes_;
  // The control case: the undamaged directory lists without an error, so each 57 below comes from
  // the damage.
  ASSERT_EQ(listSubError(), 0);

  setFat12(sub, sub);  // a chain that loops at once
  EXPECT_EQ(listSubError(), 57);
  bytes_ = original;
  // A check that only compares a cluster with its own successor would miss this loop.
  setFat12(sub, sub + 100);  // a longer loop, through another cluster
  setFat12(sub + 100, sub);
  EXPECT_EQ(listSubError(), 57);
  bytes_ = original;
  // The 2880 sectors less the 33 before the data leave 2847 clusters, numbered 2 to 2848. 3000
  // lies beyond them but below the values that FAT12 reserves.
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
  // Bytes 26 and 27 of an entry hold the first cluster, low byte first, so this makes it 0x0FF0,
  // or 4080, where 2848 is the last.
  bytes_[slot + 26] = 0xF0;  // the first cluster out of range
  bytes_[slot + 27] = 0x0F;
  EXPECT_EQ(listSubError(), 57);
  bytes_ = original;
  // Cluster n starts at kData + 512 * (n - 2), so the image now ends exactly where SUB's data
  // would begin. The FAT and the root directory lie before that point and stay whole.
  bytes_.resize(kData + 512 * (sub - 2));  // truncated before SUB's cluster
  EXPECT_EQ(listSubError(), 57);
  FatVolume truncated(memoryOpener(bytes_), 0);
  Listing listing;
  truncated.list(truncated.root(), listing);  // the root still reads
  EXPECT_EQ(listing.entries().size(), 2u);
}

TEST_F(Floppy, BootSectorThatIsNotFatIsNotRecognised) {
  std::vector<std::uint8_t> garbage = bytes_;
  // Stops before bytes 510 and 511, so the boot signature stays. The volume has to reject the
  // sector by its other fields.
  for (std::size_t i = 0; i < 510; ++i) {
    garbage[i] = static_cast<std::uint8_t>(i * 151 + 7);
  }
  FatVolume volume(memoryOpener(garbage), 0);
  EXPECT_EQ(dosErrorOf([&] { volume.root(); }), 72);
  // Asked of the same volume after root() has failed: the failure must be reported again, not
  // leave a half-opened volume behind.
  EXPECT_EQ(dosErrorOf([&] { volume.label(); }), 72);
  std::vector<std::uint8_t> zeroSectorSize = bytes_;
  // Bytes 11 and 12 hold the bytes per sector. Only this field is wrong, so the rest of the sector
  // still looks like FAT.
  zeroSectorSize[11] = 0;
  zeroSectorSize[12] = 0;
  FatVolume zero(memoryOpener(zeroSectorSize), 0);
  EXPECT_EQ(dosErrorOf([&] { zero.root(); }), 72);
  FatVolume tooShort(memoryOpener(std::vector<std::uint8_t>(100, 0)), 0);
  EXPECT_EQ(dosErrorOf([&] { tooShort.root(); }), 72);
}

TEST_F(Floppy, MissingImageIsNotReadyUntilItAppears) {
  const std::string later = (tree_.path() / "later.img").string();
  FatVolume volume(fileOpener(later), 0);
  // Building the volume above didn't throw; the missing file shows only when the volume is used.
  EXPECT_EQ(dosErrorOf([&] { volume.root(); }), 71);
  Listing listing;
  EXPECT_EQ(dosErrorOf([&] { volume.list(DirId{0}, listing); }), 71);
  EXPECT_EQ(dosErrorOf([&] { volume.space(DirId{0}); }), 71);
  std::filesystem::copy_file(image_, later);
  // The same volume object must now succeed, so an earlier failure to open may not be remembered
  // as final. This also confirms the value 0 that the calls above use for the root.
  EXPECT_EQ(volume.root().value, 0u);
  volume.list(DirId{0}, listing);
  EXPECT_EQ(listing.entries().size(), 2u);
}

// A FIFO made where the image is awaited: open must not wait for a writer
// (nothing could stop the run then). It is no image, so the drive stays not
// ready, until an image takes its place.
TEST_F(Floppy, AFifoAtTheImagePathIsNotReadyWithoutWaiting) {
  const std::string later = (tree_.path() / "later.img").string();
  ASSERT_EQ(::mkfifo(later.c_str(), 0644), 0);
  FatVolume volume(fileOpener(later), 0);
  // Runs on a second thread so that a blocked open can be noticed after three seconds instead of
  // hanging the whole run.
  std::future<int> error =
      std::async(std::launch::async, [&] { return dosErrorOf([&] { volume.root(); }); });
  if (error.wait_for(std::chrono::seconds(3)) != std::future_status::ready) {
    ADD_FAILURE() << "opening the FIFO waited for a writer";
    // A writer lets the waiting open go on, so that the test can end.
    const int writer = ::open(later.c_str(), O_WRONLY | O_NONBLOCK);
    // The writer is closed only after the call has ended. The future's destructor would wait for
    // the thread too, so the open must be released before the test can finish.
    error.wait();
    if (writer >= 0) ::close(writer);
  }
  EXPECT_EQ(error.get(), 71);
  // copy_file refuses a target that exists, so the FIFO has to go first.
  std::filesystem::remove(later);
  std::filesystem::copy_file(image_, later);
  EXPECT_EQ(volume.root().value, 0u);
}

TEST_F(Floppy, FirstByte05IsE5AndDeletedEntriesAreSkipped) {
  const std::size_t slot = rootSlot("SUB        ");
  // 0xE5 as a first byte marks a deleted entry, so a name that really begins with it is stored
  // with 0x05. The volume must turn it back, making SUB into E5 followed by UB.
  bytes_[slot] = 0x05;
  const std::size_t deleted = rootSlot("ALONGN~1TXT");
  bytes_[deleted] = 0xE5;  // the short entry deleted, its long-name entries left
  FatVolume volume(memoryOpener(bytes_), 0);
  Listing listing;
  volume.list(volume.root(), listing);
  // Only the renamed directory is left: the long-name entries without their short entry must not
  // appear as files.
  ASSERT_EQ(listing.entries().size(), 1u);
  EXPECT_EQ(listing.entries()[0].shortName.view(), "\xE5UB");
  EXPECT_EQ(listing.entries()[0].attribute, kDirectory);
}

// "A long name.txt" has 15 characters at 13 to an entry, so it takes two long-name entries. They
// are stored in reverse: the second part, marked last with 0x40, is 64 bytes before the short
// entry, and the first part 32 bytes before it.
TEST_F(Floppy, LongNameNeedsItsWholeSequenceAndChecksum) {
  const std::size_t shortSlot = rootSlot("ALONGN~1TXT");
  ASSERT_EQ(bytes_[shortSlot - 32 + 11], 0x0F);
  EXPECT_EQ(
      test::volumeTree(*std::make_unique<FatVolume>(memoryOpener(bytes_), 0))["::/"][1].longName,
      "A long name.txt");
  struct Damage {
    const char* what;
    std::function<void(std::vector<std::uint8_t>&)> apply;
  };
  // In a long-name entry, byte 13 is the checksum of the short name, and byte 0 holds the part
  // number with the 0x40 mark. Each case breaks one of the links that tie the parts to the short
  // entry.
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
    FatVolume volume(memoryOpener(bytes), 0);
    Listing listing;
    volume.list(volume.root(), listing);
    const ListingEntry* entry = listing.lookup("ALONGN~1.TXT");
    ASSERT_NE(entry, nullptr) << damage.what;
    // A broken long name costs only the long name: the file is still found by its short one.
    EXPECT_EQ(listing.longName(*entry), "") << damage.what;
  }
}

TEST_F(Floppy, ReadingLeavesTheImageAndItsTimesAsTheyWere) {
  // Hashing reads the image and could itself move the access time, so it is done before that time
  // is set, and the second hash only after the last stat.
  const std::string sumBefore = tool("sha256sum " + test::quoted(image_));
  // An access time before the modification time: relatime would update it.
  const timespec times[2] = {{1000000000, 0}, {UTIME_OMIT, UTIME_OMIT}};
  ASSERT_EQ(::utimensat(AT_FDCWD, image_.c_str(), times, 0), 0);
  struct stat before {};
  ASSERT_EQ(::stat(image_.c_str(), &before), 0);

  FatVolume volume(fileOpener(image_), 0);
  EXPECT_EQ(test::volumeTree(volume).size(), 2u);
  EXPECT_TRUE(volume.space(DirId{0}).known);
  EXPECT_EQ(volume.label(), "");

  struct stat after {};
  ASSERT_EQ(::stat(image_.c_str(), &after), 0);
  EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
  EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
  EXPECT_EQ(after.st_atim.tv_sec, before.st_atim.tv_sec);
  EXPECT_EQ(tool("sha256sum " + test::quoted(image_)), sumBefore);
}

// All 112 entries are in use, so no empty entry marks the end and the listing has to stop at the
// size of the root directory.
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
  FatVolume volume(fileOpener(image), 0);
  const test::ToolTree listed = test::volumeTree(volume);
  ASSERT_EQ(listed.at("::/").size(), 112u);
  EXPECT_EQ(listed.at("::/")[0].shortName, "N111.TXT");
  EXPECT_EQ(listed.at("::/")[111].shortName, "N0.TXT");
  EXPECT_EQ(listed, test::mdirTree(image));
}

/// Counts the reads of the device under it.
class CountingDevice final : public BlockDevice {
 public:
  // The counter belongs to the caller and must outlive this device. Since the volume owns the
  // device, the test can read the count only through this reference.
  explicit CountingDevice(std::unique_ptr<BlockDevice> inner, std::uint64_t& reads)
      : inner_(std::move(inner)), reads_(reads) {}
  std::uint64_t size() override { return inner_->size(); }
  std::size_t read(std::uint64_t offset, std::span<std::uint8_t> out) override {
    // Counts calls, not bytes, so one large read costs the same as a small one.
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
  // Makes 2000 directories of 50 empty files each: 100000 files and, with the root, 2001
  // directories.
  tool("mkdir -p " + test::quoted(source.string()) + " && cd " + test::quoted(source.string()) +
       " && for d in $(seq -w 0 1999); do mkdir D$d && (cd D$d && touch $(seq -f F%02g.TXT 0 49));"
       " done");
  tool("/usr/sbin/mkfs.fat -C -F 32 " + test::quoted(image) + " 1000000 >/dev/null");
  tool("mcopy -s -i " + test::quoted(image) + " " + test::quoted(source.string()) + "/* ::/");

  const auto start = std::chrono::steady_clock::now();
  tool("mdir -/ -a -i " + test::quoted(image) + " :: >/dev/null");
  const auto mdirTime = std::chrono::steady_clock::now() - start;

  std::uint64_t reads = 0;
  FatVolume volume(
      [&]() -> std::unique_ptr<BlockDevice> {
        // The counter is declared before the volume, so it outlives the device. If the opener ran
        // more than once, all reads would still add up in it.
        return std::make_unique<CountingDevice>(posix::FileBlockDevice::open(image), reads);
      },
      0);
  const auto ours = std::chrono::steady_clock::now();
  std::size_t files = 0;
  std::size_t directories = 0;
  std::function<void(DirId)> walk = [&](DirId dir) {
    Listing listing;
    volume.list(dir, listing);
    ++directories;
    for (const ListingEntry& entry : listing.entries()) {
      const std::string_view name = entry.shortName.view();
      if ((entry.attribute & kDirectory) == 0) {
        // Entering "." or ".." would lead back to a directory already being walked, and the
        // recursion would never end.
        ++files;
      } else if (name != "." && name != "..") {
        DirId child;
        ASSERT_EQ(volume.enter(dir, listing, entry, child), 0);
        walk(child);
      }
    }
  };
  walk(volume.root());
  const auto ourTime = std::chrono::steady_clock::now() - ours;
  EXPECT_EQ(files, 100000u);
  EXPECT_EQ(directories, 2001u);
  // One read per directory and a few of the FAT.
  EXPECT_LT(reads, 2 * directories);
  // Sanitizers slow this code but not the mdir program, so the times are compared only in plain
  // builds. The limit on reads, 4002 here, holds in every build.
  if (!test::kSanitized) {
    EXPECT_LT(ourTime, mdirTime);
  }
}

}  // namespace
}  // namespace vex
