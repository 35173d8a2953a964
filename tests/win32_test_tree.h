#pragma once

// What the Windows tests share: a temporary tree made and removed by each
// test, the Unix side of Wine, and the names of a listing.

#include <gtest/gtest.h>
#include <windows.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos_services.h"

namespace vex::test {

inline std::string narrow(std::wstring_view text) {
  std::string out;
  for (const wchar_t ch : text) out += static_cast<char>(ch < 0x80 ? ch : '?');
  return out;
}

/// ASCII text as wide text.
inline std::wstring widen(std::string_view text) { return std::wstring(text.begin(), text.end()); }

/// Whether the tests run under Wine, whose file systems differ from
/// Windows' in a few ways the tests name where they meet them.
inline bool runningUnderWine() {
  const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

/// A FILETIME of a UTC time.
inline FILETIME fileTimeOf(int year, int month, int day, int hour, int minute, int second) {
  SYSTEMTIME utc{};
  utc.wYear = static_cast<WORD>(year);
  utc.wMonth = static_cast<WORD>(month);
  utc.wDay = static_cast<WORD>(day);
  utc.wHour = static_cast<WORD>(hour);
  utc.wMinute = static_cast<WORD>(minute);
  utc.wSecond = static_cast<WORD>(second);
  FILETIME time{};
  SystemTimeToFileTime(&utc, &time);
  return time;
}

/// The temporary folder, with its closing backslash.
inline std::wstring temporaryFolder() {
  wchar_t temp[MAX_PATH + 1] = {};
  GetTempPathW(MAX_PATH + 1, temp);
  return temp;
}

/// A fresh directory in a folder (the temporary one) whose name is a valid
/// 8.3 name ("VX1A2B3C"), removed with everything in it at the end,
/// read-only files included.
class Win32TempTree {
 public:
  explicit Win32TempTree(const std::wstring& temp = temporaryFolder()) {
    for (unsigned attempt = GetTickCount() ^ GetCurrentProcessId();; ++attempt) {
      wchar_t name[16] = {};
      swprintf(name, 16, L"VX%06X", attempt & 0xFFFFFFU);
      path_ = temp + name;
      if (CreateDirectoryW(path_.c_str(), nullptr)) break;
      if (GetLastError() != ERROR_ALREADY_EXISTS) {
        ADD_FAILURE() << "cannot make a directory in " << narrow(temp);
        break;
      }
    }
    // The long form: GetTempPathW may give a short one.
    wchar_t full[MAX_PATH + 1] = {};
    if (GetLongPathNameW(path_.c_str(), full, MAX_PATH + 1) != 0) path_ = full;
  }
  ~Win32TempTree() { removeAll(path_); }
  Win32TempTree(const Win32TempTree&) = delete;
  Win32TempTree& operator=(const Win32TempTree&) = delete;

  const std::wstring& path() const { return path_; }
  std::string utf8Path() const { return narrow(path_); }
  std::wstring at(std::wstring_view relative) const {
    return path_ + L"\\" + std::wstring(relative);
  }

  /// A file of this size (sparse when it is large), its last-write time
  /// when given, then these attributes when not 0. Returns its full path.
  std::wstring file(std::wstring_view relative, std::uint64_t size = 0, DWORD attributes = 0,
                    const FILETIME* written = nullptr) const {
    const std::wstring full = at(relative);
    HANDLE handle = CreateFileW(full.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
      ADD_FAILURE() << "cannot make " << narrow(full) << ": error " << GetLastError();
      return full;
    }
    if (size > 0) {
      DWORD returned = 0;
      // So that a file of gigabytes takes no room on the disk.
      DeviceIoControl(handle, FSCTL_SET_SPARSE, nullptr, 0, nullptr, 0, &returned, nullptr);
      LARGE_INTEGER end{};
      end.QuadPart = static_cast<LONGLONG>(size);
      EXPECT_TRUE(SetFilePointerEx(handle, end, nullptr, FILE_BEGIN) && SetEndOfFile(handle))
          << narrow(full);
    }
    if (written != nullptr) {
      EXPECT_TRUE(SetFileTime(handle, nullptr, nullptr, written));
    }
    CloseHandle(handle);
    if (attributes != 0) {
      EXPECT_TRUE(SetFileAttributesW(full.c_str(), attributes)) << narrow(full);
    }
    return full;
  }
  std::wstring dir(std::wstring_view relative, const FILETIME* written = nullptr) const {
    const std::wstring full = at(relative);
    EXPECT_TRUE(CreateDirectoryW(full.c_str(), nullptr)) << narrow(full);
    if (written != nullptr) {
      stamp(full, *written);
    }
    return full;
  }
  /// Sets the last-write time of a directory (after its entries are made,
  /// which move it).
  static void stamp(const std::wstring& full, const FILETIME& written) {
    HANDLE handle =
        CreateFileW(full.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    EXPECT_NE(handle, INVALID_HANDLE_VALUE) << narrow(full);
    if (handle == INVALID_HANDLE_VALUE) return;
    EXPECT_TRUE(SetFileTime(handle, nullptr, nullptr, &written));
    CloseHandle(handle);
  }

 private:
  static void removeAll(const std::wstring& directory) {
    WIN32_FIND_DATAW found{};
    HANDLE search = FindFirstFileW((directory + L"\\*").c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
      do {
        const std::wstring name = found.cFileName;
        if (name == L"." || name == L"..") continue;
        const std::wstring full = directory + L"\\" + name;
        SetFileAttributesW(full.c_str(), FILE_ATTRIBUTE_NORMAL);
        const bool link = (found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
        if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
          // A link goes, never what it leads to; Wine removes its Unix
          // links as files.
          if (!link) removeAll(full);
          if (!RemoveDirectoryW(full.c_str()) && link) DeleteFileW(full.c_str());
        } else {
          DeleteFileW(full.c_str());
        }
      } while (FindNextFileW(search, &found));
      FindClose(search);
    }
    RemoveDirectoryW(directory.c_str());
  }

  std::wstring path_;
};

/// A folder of the Unix side on Wine's Z: drive (the Unix root), outside
/// the Wine prefix, which Wine leaves out of every listing; "" when not
/// under Wine.
inline std::wstring unixTemporaryFolder() {
  if (!runningUnderWine()) return L"";
  const DWORD attributes = GetFileAttributesW(L"Z:\\tmp");
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    return L"";
  }
  return L"Z:\\tmp\\";
}

/// The names of the entry lines of a listing ("README.TXT", "SUB", "."),
/// in their order: the lines that begin with a name (headers are centred,
/// the totals have "Bytes" or "Files" in them).
inline std::vector<std::string> listedNames(const std::vector<std::string>& lines) {
  std::vector<std::string> names;
  const auto trimmed = [](std::string text) {
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
  };
  for (const std::string& line : lines) {
    if (line.size() < 13 || line[0] == ' ' || line.find(" Bytes") != std::string::npos ||
        line.find(" Files") != std::string::npos) {
      continue;
    }
    const std::string base = trimmed(line.substr(0, 8));
    const std::string extension = trimmed(line.substr(9, 3));
    names.push_back(extension.empty() ? base : base + "." + extension);
  }
  return names;
}

/// The names a search finds, in the order found.
inline std::vector<std::string> searched(DosServices& dos, const std::string& spec, int mask) {
  std::vector<std::string> names;
  int status = 0;
  for (dos.findFirst(spec + '\0', mask, status); status == 0; dos.findNext(status)) {
    names.push_back(dos.findRecord().entry().name);
  }
  return names;
}

}  // namespace vex::test
