#pragma once

#include <dirent.h>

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

}  // namespace vex::posix
