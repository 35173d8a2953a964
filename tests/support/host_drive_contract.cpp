/*
 * Builds the same list of entries as three kinds of volume: in memory, as a host directory, and on
 * a FAT floppy image made with the mtools. The host and FAT kinds put their files in a temporary
 * tree they own, which lives as long as the kind object or until the next make, so keep that
 * object while its volume is in use. Entries are made in list order, which is why parents must
 * come first.
 */
#include "support/host_drive_contract.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <ctime>
#include <filesystem>

#include "platform/find_record.h"
#include "platform/images/image_volumes.h"
#include "platform/posix/file_block_device.h"
#include "platform/posix/host_directory_volume.h"
#include "support/host_fat_images.h"

namespace vex::test {

namespace {

// 4 sectors of 512 bytes by 10000 clusters is 20,480,000 bytes in all, and 2500 free clusters are
// 5,120,000. MemoryKind::checkSpace repeats these figures, so change both together.
const DriveSetup kGeometry{'D', 4, 512, 10000, 2500, "\\"};

std::string hostPath(const std::string& dosPath) {
  std::string path = dosPath;
  std::replace(path.begin(), path.end(), '\\', '/');
  return path;
}

// Counts years from 1900 and months from 0, so January 1980 becomes 80 and 0. The -1 lets mktime
// work out daylight saving time for the date itself.
struct tm fieldsOf(const TreeEntry& entry) {
  struct tm when {};
  when.tm_year = entry.year - 1900;
  when.tm_mon = entry.month - 1;
  when.tm_mday = entry.day;
  when.tm_hour = entry.hour;
  when.tm_min = entry.minute;
  when.tm_isdst = -1;
  return when;
}

}  // namespace

std::unique_ptr<Volume> MemoryKind::make(const std::vector<TreeEntry>& tree,
                                         const std::string& label) {
  auto volume = std::make_unique<MemoryVolume>(kGeometry);
  for (const TreeEntry& entry : tree) {
    DirEntry made;
    made.attribute = entry.attribute;
    made.size = entry.size;
    made.year = entry.year;
    made.month = entry.month;
    made.day = entry.day;
    made.hour = entry.hour;
    made.minute = entry.minute;
    volume->add(entry.path, made);
  }
  DirEntry labelEntry;
  labelEntry.attribute = kVolumeLabel;
  volume->add(label, labelEntry);
  return volume;
}

void MemoryKind::checkSpace(std::int64_t total, std::int64_t free, int sectors, int bytes) const {
  EXPECT_EQ(total, 4 * 512 * 10000);
  EXPECT_EQ(free, 4 * 512 * 2500);
  EXPECT_EQ(sectors, 4);
  EXPECT_EQ(bytes, 512);
}

std::unique_ptr<Volume> HostKind::make(const std::vector<TreeEntry>& tree, const std::string&) {
  where = std::make_unique<TempTree>();
  for (const TreeEntry& entry : tree) {
    if ((entry.attribute & kDirectory) != 0) {
      where->dir(hostPath(entry.path));
    } else {
      where->file(hostPath(entry.path), entry.size,
                  (entry.attribute & kReadOnly) != 0 ? 0444 : 0644);
    }
  }
  // Directories last and deepest first: making their entries changed their times.
  for (auto entry = tree.rbegin(); entry != tree.rend(); ++entry) {
    struct tm when = fieldsOf(*entry);
    where->stamp(hostPath(entry->path), std::mktime(&when));
  }
  return std::make_unique<posix::HostDirectoryVolume>(where->path().string());
}

// Gives null when tools are missing; skipReason then tells which. The label enters the mformat
// command unquoted, so it must be a single plain shell word.
std::unique_ptr<Volume> FatKind::make(const std::vector<TreeEntry>& tree,
                                      const std::string& label) {
  missing = missingFatTools();
  if (!missing.empty()) {
    return nullptr;
  }
  where = std::make_unique<TempTree>();
  image = (where->path() / "contract.img").string();
  tool("mformat -C -f 1440 -v " + label + " -i " + test::quoted(image) + " ::");
  for (const TreeEntry& entry : tree) {
    const std::string inImage = test::quoted("::/" + hostPath(entry.path));
    if ((entry.attribute & kDirectory) != 0) {
      tool("mmd -i " + test::quoted(image) + " " + inImage);
      continue;
    }
    // The tools write local time, and run with TZ=UTC.
    const std::string source = "source-" + std::to_string(entry.size);
    where->file(source, entry.size);
    struct tm when = fieldsOf(entry);
    where->stamp(source, timegm(&when));
    // Files of equal size share one source name, so the source is stamped anew before each copy,
    // and -m carries that time into the image.
    tool("mcopy -m -i " + test::quoted(image) + " " +
         test::quoted((where->path() / source).string()) + " " + inImage);
    if ((entry.attribute & kReadOnly) != 0) {
      tool("mattrib +r -i " + test::quoted(image) + " " + inImage);
    }
  }
  // The opener captures its own copy of the path, not this object.
  const std::string path = image;
  return imageVolume([path] { return posix::FileBlockDevice::open(path); }, 0);
}

void FatKind::checkSpace(std::int64_t total, std::int64_t free, int sectors, int bytes) const {
  // A 1.44 MB floppy: 2847 clusters of one 512-byte sector.
  EXPECT_EQ(sectors, 1);
  EXPECT_EQ(bytes, 512);
  EXPECT_EQ(total, 2847 * 512);
  EXPECT_EQ(static_cast<std::uint64_t>(free), mdirFreeBytes(image));
}

}  // namespace vex::test
