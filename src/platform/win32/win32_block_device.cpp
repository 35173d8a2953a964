/*
 * Reads a disk image through a file handle that the object owns until its destructor closes it.
 * Failure to open gives a null pointer, while a later failure in size or read throws DosError 57.
 * Each read passes its own position, so none depends on the one before.
 */
#include "platform/win32/win32_block_device.h"

#include <windows.h>

#include <algorithm>

#include "platform/dos_error.h"
#include "platform/win32/wide_text.h"

namespace vex::win32 {

std::unique_ptr<FileBlockDevice> FileBlockDevice::open(const std::string& path) {
  HANDLE handle = CreateFileW(toWide(path).c_str(), GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return nullptr;
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(handle, &info) ||
      (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    CloseHandle(handle);
    return nullptr;
  }
  return std::unique_ptr<FileBlockDevice>(new FileBlockDevice(handle));
}

FileBlockDevice::~FileBlockDevice() { CloseHandle(handle_); }

std::uint64_t FileBlockDevice::size() {
  LARGE_INTEGER bytes{};
  if (!GetFileSizeEx(handle_, &bytes)) throw DosError{57};
  return static_cast<std::uint64_t>(bytes.QuadPart);
}

std::size_t FileBlockDevice::read(std::uint64_t offset, std::span<std::uint8_t> out) {
  std::size_t done = 0;
  while (done < out.size()) {
    const std::uint64_t at = offset + done;
    // The position goes in as two 32-bit halves: 100000200h becomes Offset 200h and OffsetHigh 1.
    OVERLAPPED where{};
    where.Offset = static_cast<DWORD>(at & 0xFFFFFFFFU);
    where.OffsetHigh = static_cast<DWORD>(at >> 32);
    // ReadFile takes a 32-bit count, so a larger span is filled in pieces of at most 1 GiB.
    const DWORD want = static_cast<DWORD>(std::min<std::size_t>(out.size() - done, 1 << 30));
    DWORD got = 0;
    if (!ReadFile(handle_, out.data() + done, want, &got, &where)) {
      // Reading at or past the end is the end, not a fault.
      if (GetLastError() == ERROR_HANDLE_EOF) return done;
      throw DosError{57};
    }
    // The end of the file gives a short count, which the caller must check.
    if (got == 0) return done;
    done += got;
  }
  return done;
}

}  // namespace vex::win32
