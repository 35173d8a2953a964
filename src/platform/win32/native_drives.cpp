/*
 * Brings Windows paths into a form that can be compared: a full path first, then a root and the
 * stored names below it. realPathOf expects what fullPathOf returns and asks the file system for
 * one directory after another; holds compares two of its results. A path that cannot be resolved
 * comes back as an empty string or a Win32 error number.
 */
#include "platform/win32/native_drives.h"

#include <windows.h>

#include "platform/win32/wide_text.h"
#include "platform/win32/win32_volume.h"

namespace vex::win32 {

namespace {

bool sameName(std::wstring_view a, std::wstring_view b) {
  return CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(),
                              static_cast<int>(b.size()), TRUE) == CSTR_EQUAL;
}

// The length of the root of a full path: "C:\" or "\\server\share\"; 0 for none.
std::size_t rootLength(const std::wstring& path) {
  if (path.size() >= 3 && path[1] == L':' && path[2] == L'\\') return 3;
  if (!path.starts_with(L"\\\\")) return 0;
  const std::size_t server = path.find(L'\\', 2);
  if (server == std::wstring::npos) return 0;
  // In "\\srv\pub\a" the backslashes are found at 5 and 9, so the root is 10 characters;
  // "\\srv\pub" is a root as a whole, and realPathOf adds its last backslash.
  const std::size_t share = path.find(L'\\', server + 1);
  return share == std::wstring::npos ? path.size() : share + 1;
}

}  // namespace

std::uint32_t nativeDriveLetters() { return GetLogicalDrives(); }

std::wstring fullPathOf(const std::wstring& path) {
  std::wstring full(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length =
        GetFullPathNameW(path.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
    if (length == 0) return L"";
    // On success the length leaves out the terminator and stays below the buffer size. Otherwise
    // it is the size needed, terminator included, and the call is repeated with that much room.
    if (length < full.size()) {
      full.resize(length);
      break;
    }
    full.resize(length);
  }
  if (full.size() >= 2 && full[1] == L':' && full[0] >= L'a' && full[0] <= L'z') {
    full[0] = static_cast<wchar_t>(full[0] - L'a' + L'A');
  }
  return full;
}

std::wstring processDirectory() {
  const DWORD size = GetCurrentDirectoryW(0, nullptr);
  if (size == 0) return L"";
  std::wstring directory(size, L'\0');
  const DWORD length = GetCurrentDirectoryW(size, directory.data());
  // If the directory grew longer between the two calls, the second gives a size needed, not a
  // length of text.
  directory.resize(length < size ? length : 0);
  return fullPathOf(directory);
}

std::uint32_t realPathOf(const std::wstring& fullPath, RealPath& out) {
  out = RealPath{};
  const std::size_t rootEnd = rootLength(fullPath);
  if (rootEnd == 0) return ERROR_BAD_PATHNAME;
  out.root = fullPath.substr(0, rootEnd);
  if (!out.root.ends_with(L'\\')) out.root += L'\\';
  std::wstring walked = out.root;
  std::size_t at = rootEnd;
  // For a root alone, such as "C:\", the loop does not run: the result is 0 with no names, and the
  // disk is not asked.
  while (at < fullPath.size()) {
    std::size_t end = fullPath.find(L'\\', at);
    if (end == std::wstring::npos) end = fullPath.size();
    const std::wstring name = fullPath.substr(at, end - at);
    at = end + 1;
    if (name.empty()) continue;
    // A pattern would find some other entry.
    if (name.find_first_of(L"*?") != std::wstring::npos) return ERROR_INVALID_NAME;
    // The search returns the long name as stored, so a short name such as "PROGRA~1" can give
    // "Program Files".
    WIN32_FIND_DATAW found{};
    const std::wstring step = walked + name;
    HANDLE search = FindFirstFileExW(extendedPath(step).c_str(), FindExInfoBasic, &found,
                                     FindExSearchNameMatch, nullptr, 0);
    if (search == INVALID_HANDLE_VALUE) {
      const DWORD error = GetLastError();
      // A directory that its parent never lists (Wine leaves its prefix out
      // of every listing): no search finds it, so no drive reaches it.
      return error == ERROR_NO_MORE_FILES ? ERROR_PATH_NOT_FOUND : error;
    }
    FindClose(search);
    if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) return ERROR_DIRECTORY;
    out.names.push_back(toUtf8(found.cFileName));
    walked = step + L'\\';
  }
  return 0;
}

bool holds(const RealPath& outer, const RealPath& inner) {
  if (!sameName(outer.root, inner.root) || outer.names.size() > inner.names.size()) return false;
  // Whole names are compared, so "C:\WORK" holds "c:\work\src" but not "C:\WORKS".
  for (std::size_t i = 0; i < outer.names.size(); ++i) {
    if (!sameName(toWide(outer.names[i]), toWide(inner.names[i]))) return false;
  }
  return true;
}

}  // namespace vex::win32
