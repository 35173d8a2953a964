#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/drives/volume.h"
#include "platform/short_names.h"
#include "platform/win32/win32_time.h"

namespace vex::win32 {

/// A native drive ("C:\") or a directory of one (a --drive directory) as a
/// DOS drive, through the wide Win32 calls: the entries in the order Windows
/// gives them, the short names it keeps (else the long name upper-cased when
/// that is an 8.3 name, else made ones), the attribute bits as stored, the
/// last-write times in local time, and nothing above the root reached. A
/// directory is known by its path from the root, built of the names Windows
/// listed.
class Win32Volume final : public Volume {
 public:
  /// root: a full path ("C:\", "D:\GAMES", "\\server\share"). driveRoot: the
  /// root of the drive itself, whose label is the drive's.
  Win32Volume(std::wstring root, bool driveRoot);
  ~Win32Volume() override;

  /// Throws DosError when the root cannot be reached: 71 for a drive
  /// without its medium, 57 for other faults; a root that is not there is
  /// a drive not ready too (a card reader without its card).
  DirId root() override;
  void list(DirId dir, Listing& out) override;
  int enter(DirId dir, const Listing& listing, const ListingEntry& entry, DirId& child) override;
  Space space(DirId current) override;
  std::string label() override;
  bool unchangedSince(DirId dir, const Stamp& stamp) override;
  void forget(DirId dir) override;

  /// The full path of a directory the drive layer holds (the root for any other).
  std::wstring path(DirId dir) const;
  /// The full path of the root, touching nothing.
  const std::wstring& rootPath() const { return root_; }

 private:
  /// The short name Windows keeps for an entry, when it keeps one.
  struct Kept {
    ShortName name;
    bool given = false;
  };

  std::wstring childPath(const std::wstring& parent, std::wstring_view name) const;
  bool stampOf(const std::wstring& path, Stamp& stamp) const;

  std::wstring root_;  // "C:\" for a drive's root, else the path without its closing backslash
  bool driveRoot_;
  std::unordered_map<std::uint64_t, std::wstring> paths_;
  std::map<std::wstring, std::uint64_t> idOf_;
  std::uint64_t nextId_ = 2;
  ShortNamer namer_;
  DosTimeCache times_;
  std::vector<ListingEntry> pending_;  // the named entries of the directory being read
  std::vector<Kept> kept_;             // their short names as Windows gives them
};

/// The path as the wide calls take it beyond MAX_PATH ("\\?\C:\...").
std::wstring extendedPath(const std::wstring& path);

}  // namespace vex::win32
