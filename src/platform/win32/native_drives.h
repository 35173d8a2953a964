#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vex::win32 {

/// The drive letters the system has (GetLogicalDrives): bit 0 for A: to bit 25 for Z:.
std::uint32_t nativeDriveLetters();

/// The full path of a path as the process sees it (GetFullPathNameW): a
/// relative one from the current directory of its drive, "D:" alone as D:'s
/// current directory. The drive letter is upper-cased. "" when it cannot be made.
std::wstring fullPathOf(const std::wstring& path);

/// The process's own current directory (GetCurrentDirectoryW).
std::wstring processDirectory();

/// A full path split into its root and the names of the directories below
/// it as the file system spells them (the long names in their stored case,
/// also for short names or another case typed): the names a listing of the
/// drive shows, so that the drive layer can enter them exactly.
struct RealPath {
  std::wstring root;               // "C:\" or "\\server\share\"
  std::vector<std::string> names;  // UTF-8, from the root down
};

/// The real path of an existing directory (fullPath as fullPathOf gives it);
/// 0, or the Win32 error that kept a step of it from being found (a name not
/// there, a step that is no directory: ERROR_DIRECTORY, a drive not ready).
std::uint32_t realPathOf(const std::wstring& fullPath, RealPath& out);

/// Whether `outer` is `inner` or a directory above it, names compared as
/// the file system does (without regard to case).
bool holds(const RealPath& outer, const RealPath& inner);

}  // namespace vex::win32
