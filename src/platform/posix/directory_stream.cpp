#include "platform/posix/directory_stream.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace vex::posix {

DirectoryStream::DirectoryStream(int dirFd) {
  // A descriptor of its own: the stream reads from its offset and closes it.
  const int readFd = openat(dirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (readFd < 0) {
    error_ = errno;
    return;
  }
  dir_ = fdopendir(readFd);
  if (dir_ == nullptr) {
    error_ = errno;
    close(readFd);
  }
}

DirectoryStream::~DirectoryStream() {
  if (dir_ != nullptr) {
    closedir(dir_);
  }
}

int DirectoryStream::fd() const { return dir_ == nullptr ? -1 : dirfd(dir_); }

const dirent* DirectoryStream::next() {
  if (dir_ == nullptr || error_ != 0) {
    return nullptr;
  }
  for (;;) {
    errno = 0;
    const dirent* entry = readdir(dir_);
    if (entry == nullptr) {
      error_ = errno;
      return nullptr;
    }
    if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) {
      return entry;
    }
  }
}

void DirectoryStream::rewind() {
  if (dir_ != nullptr) {
    rewinddir(dir_);
  }
}

bool DirectoryEntries::fill() {
  if (ended_ || error_ != 0) {
    return false;
  }
  // A slow server may give a block an entry: each may be the last one waited for.
  if (stops_ != nullptr && stops_->stopAsked()) {
    error_ = ECANCELED;
    return false;
  }
  // A block large enough for most directories in one call, and one more to see the end.
  constexpr std::size_t kBlock = 32 * 1024;
  if (buffer_.size() < kBlock) {
    buffer_.resize(kBlock);
  }
  const ssize_t got = getdents64(fd_, buffer_.data(), buffer_.size());
  if (got < 0) {
    error_ = errno;
    return false;
  }
  if (got == 0) {
    ended_ = true;
    return false;
  }
  at_ = 0;
  filled_ = static_cast<std::size_t>(got);
  return true;
}

}  // namespace vex::posix
