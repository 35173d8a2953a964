#include "platform/win32/mapped_drives.h"

#include <windows.h>

#include "platform/images/image_volumes.h"
#include "platform/win32/native_drives.h"
#include "platform/win32/wide_text.h"
#include "platform/win32/win32_block_device.h"
#include "platform/win32/win32_errors.h"

namespace vex::win32 {

namespace {

std::unique_ptr<Volume> imageVolume(const std::string& path, int partition) {
  // Opened again on every try while it cannot be: creating the file lets the run go on.
  return vex::imageVolume([path] { return FileBlockDevice::open(path); }, partition);
}

// A path that names nothing yet, in a directory that exists.
bool missingInExistingDirectory(const std::wstring& full) {
  if (GetFileAttributesW(full.c_str()) != INVALID_FILE_ATTRIBUTES) return false;
  const DWORD error = GetLastError();
  if (error != ERROR_FILE_NOT_FOUND) return false;
  const std::size_t slash = full.find_last_of(L'\\');
  if (slash == std::wstring::npos) return false;
  std::wstring parent = full.substr(0, slash);
  // For "C:\new.img" the parent comes out as "C:", which means the drive's current directory; the
  // backslash makes it the root.
  if (parent.size() == 2 && parent[1] == L':') parent += L'\\';
  const DWORD attributes = GetFileAttributesW(parent.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

}  // namespace

std::vector<MappedDrive> mappedDrives(const DriveMap& map, std::string& error) {
  std::vector<MappedDrive> drives;
  for (const DriveMapping& mapping : map.mappings) {
    MappedDrive drive;
    drive.letter = mapping.letter;
    const std::wstring whole = fullPathOf(toWide(mapping.path));
    DWORD attributes = whole.empty() ? INVALID_FILE_ATTRIBUTES : GetFileAttributesW(whole.c_str());
    const DWORD wholeError = attributes == INVALID_FILE_ATTRIBUTES ? GetLastError() : 0;
    if (attributes != INVALID_FILE_ATTRIBUTES) {
      if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        drive.directory = whole;
      } else {
        drive.image = imageVolume(mapping.path, 0);
      }
      drives.push_back(std::move(drive));
      continue;
    }
    // No partition 0 will ever be there, though a missing image may yet be made.
    if (wholeError == ERROR_FILE_NOT_FOUND && mapping.partitionZero) {
      error = driveMappingMessage(mapping.source, mapping.fromEnvironment, kNoPartitionZero);
      return {};
    }
    // Only a name that is not there at all is read as PATH with a partition.
    const std::string image(mapping.pathBeforePartition());
    const std::wstring imagePath = fullPathOf(toWide(image));
    attributes = (wholeError == ERROR_FILE_NOT_FOUND && mapping.partition != 0)
                     ? GetFileAttributesW(imagePath.c_str())
                     : INVALID_FILE_ATTRIBUTES;
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
      drive.image = imageVolume(image, mapping.partition);
      drives.push_back(std::move(drive));
      continue;
    }
    if (!missingInExistingDirectory(imagePath)) {
      error =
          driveMappingMessage(mapping.source, mapping.fromEnvironment,
                              systemMessage(wholeError != 0 ? wholeError : ERROR_FILE_NOT_FOUND));
      return {};
    }
    drive.image = imageVolume(image, mapping.partition);
    drives.push_back(std::move(drive));
  }
  return drives;
}

}  // namespace vex::win32
