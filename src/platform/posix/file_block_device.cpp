#include "platform/posix/file_block_device.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <limits>

#include "platform/dos_error.h"

namespace vex::posix {

namespace {

// Without blocking: what stands at the path may have become a FIFO (open
// would wait for a writer) or a device (open may wait for a carrier), and
// is looked at before anything is read.
int openReadOnly(const std::string& path) {
  constexpr int kFlags = O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
  int fd;
  do {
    fd = ::open(path.c_str(), kFlags | O_NOATIME);
  } while (fd < 0 && errno == EINTR);
  // O_NOATIME is refused (EPERM) on a file someone else owns.
  if (fd < 0 && errno == EPERM) {
    do {
      fd = ::open(path.c_str(), kFlags);
    } while (fd < 0 && errno == EINTR);
  }
  return fd;
}

}  // namespace

std::unique_ptr<FileBlockDevice> FileBlockDevice::open(const std::string& path) {
  const int fd = openReadOnly(path);
  if (fd < 0) {
    return nullptr;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !(S_ISREG(st.st_mode) || S_ISBLK(st.st_mode))) {
    ::close(fd);
    return nullptr;
  }
  // Reads of a disk wait for their data as they always do.
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags == -1 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == -1) {
    ::close(fd);
    return nullptr;
  }
  return std::unique_ptr<FileBlockDevice>(new FileBlockDevice(fd, S_ISBLK(st.st_mode)));
}

FileBlockDevice::~FileBlockDevice() { ::close(fd_); }

std::uint64_t FileBlockDevice::size() {
  // On Linux st_size is 0 for a block device, so its length takes an ioctl.
  if (blockDevice_) {
    std::uint64_t bytes = 0;
    if (::ioctl(fd_, BLKGETSIZE64, &bytes) != 0) {
      throw DosError{57};
    }
    return bytes;
  }
  struct stat st {};
  if (::fstat(fd_, &st) != 0) {
    throw DosError{57};
  }
  return static_cast<std::uint64_t>(st.st_size);
}

std::size_t FileBlockDevice::read(std::uint64_t offset, std::span<std::uint8_t> out) {
  std::size_t done = 0;
  while (done < out.size()) {
    const std::uint64_t at = offset + done;
    // Beyond off_t the cast below would turn negative; such an offset counts as the end.
    if (at > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) {
      return done;
    }
    // A short read continues: 4096 wanted at 1000, 1000 got, then 3096 at 2000.
    const ssize_t got = ::pread(fd_, out.data() + done, out.size() - done, static_cast<off_t>(at));
    if (got < 0) {
      if (errno == EINTR) {
        continue;
      }
      throw DosError{57};
    }
    // At the end of the data the caller gets a short count, not an error.
    if (got == 0) {
      return done;
    }
    done += static_cast<std::size_t>(got);
  }
  return done;
}

}  // namespace vex::posix
