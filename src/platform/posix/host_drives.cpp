#include "platform/posix/host_drives.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>

#include "platform/images/image_volumes.h"
#include "platform/posix/drive_targets.h"
#include "platform/posix/file_block_device.h"

namespace vex::posix {

namespace {

// A path that names nothing yet, in a directory that exists.
bool missingInExistingDirectory(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0 || errno != ENOENT) {
    return false;
  }
  // ENOENT also comes when the parent itself is missing, so that is looked at too; for "a.img" the
  // parent is empty and "." stands in.
  const std::filesystem::path parent = std::filesystem::path(path).parent_path();
  return ::stat(parent.empty() ? "." : parent.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::unique_ptr<Volume> imageVolume(const std::string& path, int partition) {
  // Opened again on every try while it cannot be: creating the file lets the run go on.
  return vex::imageVolume([path] { return FileBlockDevice::open(path); }, partition);
}

}  // namespace

std::vector<HostDrive> hostDrives(const DriveMap& map, std::string& error) {
  std::vector<HostDrive> drives;
  for (const DriveMapping& mapping : map.mappings) {
    const DriveTarget target = findDriveTarget(mapping);
    HostDrive drive;
    drive.letter = mapping.letter;
    switch (target.kind) {
      case DriveTargetKind::directory:
        drive.directory = target.path;
        break;
      case DriveTargetKind::image:
        drive.image = imageVolume(target.path, target.partition);
        break;
      case DriveTargetKind::wrong: {
        const std::string whole(mapping.pathBeforePartition());
        // A missing image may yet be made, but no partition 0 ever will.
        if (mapping.partitionZero || !missingInExistingDirectory(whole)) {
          error = driveMappingMessage(mapping.source, mapping.fromEnvironment, target.reason);
          return {};
        }
        drive.image = imageVolume(whole, mapping.partition);
        break;
      }
    }
    drives.push_back(std::move(drive));
  }
  return drives;
}

}  // namespace vex::posix
