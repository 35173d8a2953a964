#pragma once

#include <string>
#include <vector>

#include "platform/drives/drive_map.h"
#include "platform/posix/posix_dos.h"

namespace vex::posix {

/// The drives of the mappings: a directory is a host directory drive, a
/// regular file or a block device an image drive. An image that is not there
/// yet, in a directory that is, is an image drive too (a drive that is not
/// ready until the file appears, as a floppy drive without its disk). Any
/// other wrong path gives the message in `error` and no drives.
std::vector<HostDrive> hostDrives(const DriveMap& map, std::string& error);

}  // namespace vex::posix
