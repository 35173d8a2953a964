#pragma once

#include <sys/types.h>

#include <string>

#include "platform/drives/drive_map.h"

namespace vex::posix {

/// What a mapped PATH is on this host.
enum class DriveTargetKind {
  directory,  // a host directory drive rooted there
  image,      // a disk image: a regular file or a block device
  wrong,      // neither, or not there: see reason
};

struct DriveTarget {
  DriveTargetKind kind = DriveTargetKind::wrong;
  /// The path to open: PATH, or for partition N of PATH#N the PATH before "#N".
  std::string path;
  int partition = 0;  // of an image: 0 the whole disk (its first FAT partition), else N
  /// Of a directory: its device and inode, to tell which mapped directory
  /// holds the working directory.
  dev_t device = 0;
  ino_t inode = 0;
  /// Of a wrong one: why, for driveMappingMessage ("No such file or directory").
  std::string reason;
};

/// Looks at the mapping's PATH, following symbolic links. PATH#N names the
/// file PATH#N when there is one of that name; only when nothing has that
/// name is it partition N of the image PATH.
DriveTarget findDriveTarget(const DriveMapping& mapping);

}  // namespace vex::posix
