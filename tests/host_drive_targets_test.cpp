// What a mapped PATH is on the host: a directory, a disk image (a file or a
// block device, PATH#N a partition of it), or why it is neither.

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/posix/drive_targets.h"
#include "support/host_run.h"

namespace vex::posix {
namespace {

// Puts host paths through parseDriveMapping and findDriveTarget and compares the kind, path,
// partition and reason that come back. mappingOf builds the text D:=PATH; if that does not parse,
// it records a failure with the parser's reason and returns an empty mapping, so the caller still
// runs on. The fixture lays out the files, directories, links and FIFO that the table of paths
// relies on before each of its tests. The block device test needs no tree and takes what it finds
// in /dev.
DriveMapping mappingOf(const std::string& path) {
  std::string reason;
  std::optional<DriveMapping> mapping = parseDriveMapping("D:=" + path, false, reason);
  if (!mapping) ADD_FAILURE() << path << ": " << reason;
  return mapping.value_or(DriveMapping{});
}

class DriveTargetsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tree_.dir("dos");
    tree_.file("disk.img", 1024);
    // With both odd.img#2 and odd.img present, the path odd.img#2 could mean the file or partition
    // 2 of the other; the table expects the file to win.
    tree_.file("odd.img#2", 512);
    tree_.file("odd.img", 512);
    tree_.file("zero.img#0", 512);
    tree_.dir("dir#1");
    tree_.link("dos", "to-dos");
    tree_.link("disk.img", "to-disk.img");
    // The link itself exists but its target does not, so the expected reason is the one for a
    // missing file.
    tree_.link("nowhere", "dangling");
    // A fatal failure in SetUp keeps the test body from running, so the pipe cases never meet a
    // tree without the FIFO.
    ASSERT_EQ(::mkfifo((root() + "/pipe").c_str(), 0644), 0);
  }

  std::string root() const { return tree_.path().string(); }

  vex::test::TempTree tree_;
};

TEST_F(DriveTargetsTest, EachPathIsADirectoryAnImageOrWrongWithItsReason) {
  const std::string r = root();
  struct Case {
    std::string path;
    DriveTargetKind kind;
    // For disk.img#2 this is disk.img, the suffix cut off and 2 put in partition; for a wrong path
    // it is the whole text as given, with #N still on it.
    std::string opened;  // the path to open
    int partition;
    // Empty unless the kind is wrong; compared exactly, so the system's own wording of an error
    // counts too.
    std::string reason;
  };
  constexpr DriveTargetKind kDir = DriveTargetKind::directory;
  constexpr DriveTargetKind kImage = DriveTargetKind::image;
  constexpr DriveTargetKind kWrong = DriveTargetKind::wrong;
  const std::string notADrive = "not a directory, a file or a block device";
  const std::vector<Case> cases = {
      {r + "/dos", kDir, r + "/dos", 0, ""},
      {r + "/to-dos", kDir, r + "/to-dos", 0, ""},
      {r + "/disk.img", kImage, r + "/disk.img", 0, ""},
      {r + "/to-disk.img", kImage, r + "/to-disk.img", 0, ""},
      // PATH#N: partition N of PATH only when nothing is called PATH#N.
      {r + "/disk.img#2", kImage, r + "/disk.img", 2, ""},
      {r + "/to-disk.img#12", kImage, r + "/to-disk.img", 12, ""},
      {r + "/odd.img#2", kImage, r + "/odd.img#2", 0, ""},
      {r + "/dir#1", kDir, r + "/dir#1", 0, ""},
      // A directory has no partitions; #0 is no partition at all, but a file
      // may have that name.
      {r + "/dos#2", kWrong, r + "/dos#2", 0, "No such file or directory"},
      {r + "/disk.img#0", kWrong, r + "/disk.img#0", 0, kNoPartitionZero},
      {r + "/missing.img#0", kWrong, r + "/missing.img#0", 0, kNoPartitionZero},
      {r + "/zero.img#0", kImage, r + "/zero.img#0", 0, ""},
      {r + "/missing", kWrong, r + "/missing", 0, "No such file or directory"},
      {r + "/missing.img#2", kWrong, r + "/missing.img#2", 0, "No such file or directory"},
      {r + "/dangling", kWrong, r + "/dangling", 0, "No such file or directory"},
      {r + "/disk.img/inside", kWrong, r + "/disk.img/inside", 0, "Not a directory"},
      {r + "/pipe", kWrong, r + "/pipe", 0, notADrive},
      {r + "/pipe#1", kWrong, r + "/pipe#1", 0, "No such file or directory"},
      {"/dev/null", kWrong, "/dev/null", 0, notADrive},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const DriveTarget target = findDriveTarget(mappingOf(c.path));
    EXPECT_EQ(target.kind, c.kind);
    EXPECT_EQ(target.path, c.opened);
    EXPECT_EQ(target.partition, c.partition);
    EXPECT_EQ(target.reason, c.reason);
  }
}

TEST_F(DriveTargetsTest, ADirectoryCarriesTheDeviceAndInodeOfWhatItNames) {
  // stat follows links, so dos and to-dos must both give the numbers of the real directory. An
  // inode number is unique only within its device, hence both are compared.
  struct stat dos {};
  ASSERT_EQ(::stat((root() + "/dos").c_str(), &dos), 0);
  for (const std::string name : {"/dos", "/to-dos"}) {
    SCOPED_TRACE(name);
    const DriveTarget target = findDriveTarget(mappingOf(root() + name));
    ASSERT_EQ(target.kind, DriveTargetKind::directory) << target.reason;
    EXPECT_EQ(target.device, dos.st_dev);
    EXPECT_EQ(target.inode, dos.st_ino);
  }
  // A relative PATH is taken from the working directory.
  std::error_code error;
  const std::filesystem::path before = std::filesystem::current_path();
  std::filesystem::current_path(tree_.path());
  const DriveTarget relative = findDriveTarget(mappingOf("dos"));
  // The working directory belongs to the whole process, so it is put back before the checks and
  // before the fixture is destroyed. Passing error selects the overload that does not throw.
  std::filesystem::current_path(before, error);
  EXPECT_EQ(relative.kind, DriveTargetKind::directory) << relative.reason;
  EXPECT_EQ(relative.inode, dos.st_ino);
}

TEST(DriveTargets, ABlockDeviceIsADiskImage) {
  // Any block device will do: only its kind is looked at, nothing is opened.
  std::string device;
  if (DIR* dev = ::opendir("/dev")) {
    while (const dirent* entry = ::readdir(dev)) {
      struct stat info {};
      const std::string path = std::string("/dev/") + entry->d_name;
      // An entry that cannot be examined is passed over, and a link to a block device counts as
      // one. The order of readdir is not fixed, so the device picked can differ between hosts.
      if (::stat(path.c_str(), &info) == 0 && S_ISBLK(info.st_mode)) {
        device = path;
        break;
      }
    }
    ::closedir(dev);
  }
  if (device.empty()) GTEST_SKIP() << "no block device in /dev";
  for (const std::string& path : {device, device + "#3"}) {
    SCOPED_TRACE(path);
    const DriveTarget target = findDriveTarget(mappingOf(path));
    EXPECT_EQ(target.kind, DriveTargetKind::image) << target.reason;
    EXPECT_EQ(target.path, device);
    // The suffix must end up here and not in the path: the bare device gives 0, the same device
    // with #3 gives 3.
    EXPECT_EQ(target.partition, path == device ? 0 : 3);
  }
}

}  // namespace
}  // namespace vex::posix
