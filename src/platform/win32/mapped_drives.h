#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/drives/drive_map.h"
#include "platform/drives/volume.h"

namespace vex::win32 {

/// A drive of a --drive or VEX_DRIVES mapping, in place of the native drive
/// of its letter.
struct MappedDrive {
  char letter = 'C';
  std::wstring directory;         // a directory drive rooted at this full path, or
  std::unique_ptr<Volume> image;  // a disk image drive
};

/// The drives of the mappings: a directory is a directory drive, a file an
/// image drive (PATH#N partition N of the image PATH when nothing is called
/// PATH#N). An image that is not there yet, in a directory that is, is an
/// image drive too (not ready until the file appears, as a floppy drive
/// without its disk). Any other wrong path gives the message in `error` and
/// no drives.
std::vector<MappedDrive> mappedDrives(const DriveMap& map, std::string& error);

}  // namespace vex::win32
