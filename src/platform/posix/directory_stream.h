#pragma once

#include <dirent.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

#include "platform/posix/stop_check.h"

namespace vex::posix {

/// The entries of one directory, read through a descriptor of its own, which
/// is closed with the stream; it keeps the error that ended the reading.
class DirectoryStream {
 public:
  /// Opens the directory that dirFd names (any descriptor of it, O_PATH too).
  explicit DirectoryStream(int dirFd);
  ~DirectoryStream();
  DirectoryStream(const DirectoryStream&) = delete;
  DirectoryStream& operator=(const DirectoryStream&) = delete;

  /// 0, or the errno that kept the directory from being opened or read.
  int error() const { return error_; }
  /// The descriptor it reads, for examining the entries; -1 when not open.
  int fd() const;
  /// The next entry other than "." and ".."; nullptr at the end or on a
  /// failure (error() then tells).
  const dirent* next();
  /// Back to the first entry.
  void rewind();

 private:
  DIR* dir_ = nullptr;
  int error_ = 0;
};

/// The entries of a directory read straight from a descriptor that is open
/// for reading (not O_PATH), from where its offset stands, in blocks of the
/// caller's buffer: no descriptor or stream of its own.
class DirectoryEntries {
 public:
  struct Entry {
    std::string_view name;  // zero-terminated in the buffer
    unsigned char type;     // DT_*
  };

  /// stops, when given, is asked before each block is read; a stop ends the
  /// reading with ECANCELED.
  DirectoryEntries(int fd, std::vector<char>& buffer, StopCheck* stops = nullptr)
      : fd_(fd), buffer_(buffer), stops_(stops) {}

  /// 0, or the errno that ended the reading.
  int error() const { return error_; }
  /// The inode number the entry "." gave, once read; 0 before.
  std::uint64_t dotInode() const { return dotInode_; }
  /// The next entry other than "." and ".."; false at the end or on a
  /// failure (error() then tells). Inline: it is called for every entry.
  bool next(Entry& out) {
    for (;;) {
      if (at_ >= filled_ && !fill()) {
        return false;
      }
      const auto* entry = reinterpret_cast<const struct dirent64*>(buffer_.data() + at_);
      at_ += entry->d_reclen;
      const char* name = entry->d_name;
      if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) {
        if (name[1] == '\0') {
          dotInode_ = entry->d_ino;
        }
        continue;
      }
      out.name = std::string_view(name, std::strlen(name));
      out.type = entry->d_type;
      return true;
    }
  }

 private:
  /// The next block of entries; false at the end or on a failure.
  bool fill();

  int fd_;
  std::vector<char>& buffer_;
  StopCheck* stops_;
  std::size_t at_ = 0;
  std::size_t filled_ = 0;
  int error_ = 0;
  bool ended_ = false;
  std::uint64_t dotInode_ = 0;
};

}  // namespace vex::posix
