#include "platform/win32/win32_volume.h"

#include <windows.h>

#include <algorithm>
#include <climits>
#include <cstring>

#include "platform/dos_error.h"
#include "platform/find_record.h"
#include "platform/win32/wide_text.h"
#include "platform/win32/win32_errors.h"
#include "platform/win32/win32_time.h"

namespace vex::win32 {

namespace {

constexpr std::uint64_t kRootId = 1;
constexpr std::uint8_t kStoredBits = 0x3F;  // read-only to archive; 40h and up are Windows' own

std::uint64_t ticksOf(const FILETIME& time) {
  return (std::uint64_t{time.dwHighDateTime} << 32) | time.dwLowDateTime;
}

bool isDot(const wchar_t* name) {
  return std::wcscmp(name, L".") == 0 || std::wcscmp(name, L"..") == 0;
}

// The named entries of a directory as the short namer sees them: the short
// name Windows keeps, where it keeps one, stands for the entry, so that the
// names made for the others never take it.
class KeptSlots final : public ShortNameSlots {
 public:
  struct Named {
    std::string_view name;
    ShortName* out;
  };
  explicit KeptSlots(std::vector<Named>& named) : named_(named) {}
  std::size_t size() const override { return named_.size(); }
  std::string_view name(std::size_t index) const override { return named_[index].name; }
  ShortName& shortName(std::size_t index) override { return *named_[index].out; }

 private:
  std::vector<Named>& named_;
};

// What "." and ".." show: the directory's attributes and time, when Windows
// lists no dot entries of its own (some network file systems).
ListingEntry dotEntryOf(const std::wstring& path, const char* name) {
  ListingEntry entry;
  entry.shortName.assign(name);
  entry.attribute = kDirectory;
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (GetFileAttributesExW(extendedPath(path).c_str(), GetFileExInfoStandard, &data)) {
    entry.attribute = static_cast<std::uint8_t>(data.dwFileAttributes & kStoredBits);
    dosTimeDate(ticksOf(data.ftLastWriteTime), entry.time, entry.date);
  }
  return entry;
}

std::wstring parentOf(const std::wstring& path) {
  const std::size_t slash = path.find_last_of(L'\\');
  if (slash == std::wstring::npos) return path;
  // "C:\DOS" goes up to "C:\", the root keeps its backslash.
  return path.substr(0, slash > 0 && path[slash - 1] == L':' ? slash + 1 : slash);
}

// Throws the failure when it is a fault of the device; else its number.
int failureOf(DWORD error) {
  const int number = dosErrorOf(error);
  if (!travelsInResults(number)) throw DosError{number};
  return number;
}

}  // namespace

std::wstring extendedPath(const std::wstring& path) {
  if (path.starts_with(L"\\\\?\\")) return path;
  if (path.starts_with(L"\\\\")) return L"\\\\?\\UNC\\" + path.substr(2);
  return L"\\\\?\\" + path;
}

Win32Volume::Win32Volume(std::wstring root, bool driveRoot)
    : root_(std::move(root)), driveRoot_(driveRoot) {
  // A drive's root keeps its backslash ("C:" alone is C:'s current directory).
  while (root_.size() > 3 && root_.back() == L'\\') root_.pop_back();
  if (root_.size() == 2 && root_[1] == L':') root_ += L'\\';
  paths_.emplace(kRootId, root_);
  idOf_.emplace(root_, kRootId);
}

Win32Volume::~Win32Volume() = default;

std::wstring Win32Volume::path(DirId dir) const {
  const auto at = paths_.find(dir.value);
  return at != paths_.end() ? at->second : root_;
}

std::wstring Win32Volume::childPath(const std::wstring& parent, std::wstring_view name) const {
  std::wstring child = parent;
  if (!child.ends_with(L'\\')) child += L'\\';
  child += name;
  return child;
}

DirId Win32Volume::root() {
  if (GetFileAttributesW(extendedPath(root_).c_str()) == INVALID_FILE_ATTRIBUTES) {
    const int number = dosErrorOf(GetLastError());
    // A drive letter whose root is not there has no medium (yet): a removable
    // drive, a network drive away. Access denied lets the listing say so.
    if (number != 75) throw DosError{number == 76 ? 71 : number};
  }
  return DirId{kRootId};
}

bool Win32Volume::stampOf(const std::wstring& path, Stamp& stamp) const {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!GetFileAttributesExW(extendedPath(path).c_str(), GetFileExInfoStandard, &data)) {
    return false;
  }
  // A directory's last-write time moves when an entry is added, removed or
  // renamed in it (NTFS, exFAT, and Wine on the Unix side); the attributes
  // and the creation time tell a directory made again under the same name.
  stamp.words[0] = static_cast<std::int64_t>(ticksOf(data.ftLastWriteTime));
  stamp.words[1] = static_cast<std::int64_t>(ticksOf(data.ftCreationTime));
  stamp.words[2] = data.dwFileAttributes;
  stamp.words[3] = 1;  // read
  return true;
}

void Win32Volume::list(DirId dir, Listing& out) {
  out.clear();
  pending_.clear();
  kept_.clear();
  const std::wstring path = this->path(dir);
  const bool atRoot = dir.value == kRootId;
  // Taken before the reading: a change while it goes on reads it again.
  stampOf(path, out.stamp);

  const std::wstring pattern = extendedPath(childPath(path, L"*"));
  WIN32_FIND_DATAW found{};
  HANDLE search = FindFirstFileExW(pattern.c_str(), FindExInfoStandard, &found,
                                   FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH);
  // Before Windows 7 the large fetch is refused as a wrong parameter.
  if (search == INVALID_HANDLE_VALUE && GetLastError() == ERROR_INVALID_PARAMETER) {
    search = FindFirstFileExW(pattern.c_str(), FindExInfoStandard, &found, FindExSearchNameMatch,
                              nullptr, 0);
  }
  DWORD error = ERROR_NO_MORE_FILES;
  bool dots[2] = {false, false};
  ListingEntry dotEntries[2];
  if (search == INVALID_HANDLE_VALUE) {
    error = GetLastError();
    // An empty root: nothing matches "*", not even "." and "..".
    if (error == ERROR_FILE_NOT_FOUND) error = ERROR_NO_MORE_FILES;
  } else {
    do {
      ListingEntry entry;
      entry.attribute = static_cast<std::uint8_t>(found.dwFileAttributes & kStoredBits);
      const bool directory = (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
      // DOS keeps no size for a directory.
      entry.size = directory ? 0 : (std::uint64_t{found.nFileSizeHigh} << 32) | found.nFileSizeLow;
      times_.convert(ticksOf(found.ftLastWriteTime), entry.time, entry.date);
      if (isDot(found.cFileName)) {
        // Windows lists them in a directory below the root of a drive, so
        // also at the root of a directory drive, where DOS has none.
        const int which = found.cFileName[1] == L'.' ? 1 : 0;
        entry.shortName.assign(which == 0 ? "." : "..");
        dotEntries[which] = entry;
        dots[which] = true;
        continue;
      }
      // Links and junctions (reparse points on a directory) are listed, never walked.
      entry.linkedDirectory =
          directory && (found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
      const std::string name = toUtf8(found.cFileName);
      entry.nameOffset = out.addName(name);
      entry.nameLength = static_cast<std::uint16_t>(name.size());
      Kept kept;
      kept.given = found.cAlternateFileName[0] != L'\0' &&
                   validShortForm(toUtf8(found.cAlternateFileName), kept.name);
      pending_.push_back(entry);
      kept_.push_back(kept);
    } while (FindNextFileW(search, &found));
    error = GetLastError();
    FindClose(search);
  }
  if (error != ERROR_NO_MORE_FILES) {
    const int failure = failureOf(error);
    out.clear();
    out.failure = failure;
    pending_.clear();
    kept_.clear();
    return;
  }

  if (!atRoot) {
    out.add(dots[0] ? dotEntries[0] : dotEntryOf(path, "."), ".");
    out.add(dots[1] ? dotEntries[1] : dotEntryOf(parentOf(path), ".."), "..");
  }
  const std::size_t firstNamed = out.entries().size();
  out.reserve(firstNamed + pending_.size());
  for (const ListingEntry& entry : pending_) out.addNamed(entry);
  const std::span<ListingEntry> named = out.entries().subspan(firstNamed);
  std::vector<KeptSlots::Named> slots;
  slots.reserve(named.size());
  for (std::size_t i = 0; i < named.size(); ++i) {
    slots.push_back(
        {kept_[i].given ? kept_[i].name.view() : out.longName(named[i]), &named[i].shortName});
  }
  KeptSlots view(slots);
  namer_.assign(view);
  out.seal();
  pending_.clear();
  kept_.clear();
}

int Win32Volume::enter(DirId dir, const Listing& listing, const ListingEntry& entry, DirId& child) {
  if ((entry.attribute & kDirectory) == 0) return 76;
  const std::wstring path = childPath(this->path(dir), toWide(listing.longName(entry)));
  const DWORD attributes = GetFileAttributesW(extendedPath(path).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return failureOf(GetLastError());
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) return 76;
  const auto [at, added] = idOf_.emplace(path, nextId_);
  if (added) {
    paths_.emplace(nextId_, path);
    ++nextId_;
  }
  child = DirId{at->second};
  return 0;
}

void Win32Volume::forget(DirId dir) {
  if (dir.value == kRootId) return;
  const auto at = paths_.find(dir.value);
  if (at == paths_.end()) return;
  idOf_.erase(at->second);
  paths_.erase(at);
}

Space Win32Volume::space(DirId current) {
  Space space;
  const std::wstring path = this->path(current);
  ULARGE_INTEGER freeToCaller{};
  ULARGE_INTEGER total{};
  if (!GetDiskFreeSpaceExW(extendedPath(childPath(path, L"")).c_str(), &freeToCaller, &total,
                           nullptr)) {
    // Only a drive without its medium stops the run; of others nothing is known.
    if (dosErrorOf(GetLastError()) == 71) throw DosError{71};
    return space;
  }
  space.known = true;
  space.totalBytes = static_cast<std::int64_t>(std::min<ULONGLONG>(total.QuadPart, LLONG_MAX));
  space.freeBytes =
      static_cast<std::int64_t>(std::min<ULONGLONG>(freeToCaller.QuadPart, LLONG_MAX));
  // The cluster size of the volume the directory is on (a volume may be
  // mounted in a directory of another); GetDiskFreeSpaceW wants its root.
  wchar_t volume[MAX_PATH + 1] = {};
  if (!GetVolumePathNameW(path.c_str(), volume, MAX_PATH + 1)) {
    std::wcsncpy(volume, root_.c_str(), MAX_PATH);
  }
  DWORD sectors = 0;
  DWORD sectorBytes = 0;
  DWORD freeClusters = 0;
  DWORD clusters = 0;
  if (!GetDiskFreeSpaceW(volume, &sectors, &sectorBytes, &freeClusters, &clusters) ||
      sectors == 0 || sectorBytes == 0) {
    return space;  // no cluster size known
  }
  // Sectors per cluster is a byte: larger clusters get larger sectors, so
  // that the cluster stays its size, as on Linux.
  while (sectors > 255 && sectors % 2 == 0 && sectorBytes <= INT_MAX / 2) {
    sectors /= 2;
    sectorBytes *= 2;
  }
  if (sectors > 255) return space;
  space.sectorsPerCluster = static_cast<int>(sectors);
  space.bytesPerSector = static_cast<int>(sectorBytes);
  return space;
}

std::string Win32Volume::label() {
  // A directory drive is a directory, as on Linux, and has no label of its own.
  if (!driveRoot_) return "";
  wchar_t name[MAX_PATH + 1] = {};
  if (!GetVolumeInformationW(root_.c_str(), name, MAX_PATH + 1, nullptr, nullptr, nullptr, nullptr,
                             0)) {
    // A file system that keeps no label has none; a drive without its medium is not ready.
    if (dosErrorOf(GetLastError()) == 71) throw DosError{71};
    return "";
  }
  // DOS labels have 11 characters; NTFS ones may have 32.
  std::wstring text(name, std::min<std::size_t>(std::wcslen(name), 11));
  while (!text.empty() && text.back() == L' ') text.pop_back();
  return toUtf8(text);
}

bool Win32Volume::unchangedSince(DirId dir, const Stamp& stamp) {
  Stamp now;
  return stampOf(path(dir), now) && now == stamp;
}

}  // namespace vex::win32
