#include "platform/posix/drive_targets.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

namespace vex::posix {

namespace {

DriveTarget targetOf(const std::string& path, const struct stat& info, int partition) {
  DriveTarget target;
  target.path = path;
  if (S_ISDIR(info.st_mode) && partition == 0) {
    target.kind = DriveTargetKind::directory;
    target.device = info.st_dev;
    target.inode = info.st_ino;
    return target;
  }
  if (S_ISREG(info.st_mode) || S_ISBLK(info.st_mode)) {
    target.kind = DriveTargetKind::image;
    target.partition = partition;
    return target;
  }
  target.reason = "not a directory, a file or a block device";
  return target;
}

DriveTarget failed(const std::string& path, int error) {
  DriveTarget target;
  target.path = path;
  target.reason = std::strerror(error);
  return target;
}

}  // namespace

DriveTarget findDriveTarget(const DriveMapping& mapping) {
  struct stat info {};
  if (::stat(mapping.path.c_str(), &info) == 0) return targetOf(mapping.path, info, 0);
  const int wholeError = errno;
  if (wholeError == ENOENT && mapping.partitionZero) {
    DriveTarget target;
    target.path = mapping.path;
    target.reason = kNoPartitionZero;
    return target;
  }
  // Only a name that is not there at all is read as PATH with a partition:
  // one that could not be examined may still be the file meant.
  if (wholeError != ENOENT || mapping.partition == 0) return failed(mapping.path, wholeError);
  const std::string image(mapping.pathBeforePartition());
  if (::stat(image.c_str(), &info) != 0) return failed(mapping.path, wholeError);
  const DriveTarget target = targetOf(image, info, mapping.partition);
  // A directory has no partitions: PATH#N is then simply not there.
  if (target.kind != DriveTargetKind::image) return failed(mapping.path, wholeError);
  return target;
}

}  // namespace vex::posix
