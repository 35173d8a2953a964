#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/terminal/byte_sink.h"

namespace vex::posix {

/// Buffered bytes for a file descriptor (standard output in the program). A
/// descriptor that would block is waited for; a failed write (closed pipe,
/// full disk) throws OutputClosed with its error number once, and everything
/// after it is dropped.
class Output final : public ByteSink {
 public:
  explicit Output(int fd, std::size_t capacity = 64 * 1024);
  Output(const Output&) = delete;
  Output& operator=(const Output&) = delete;
  /// Flushes what is left; a failure is swallowed here, so flush first
  /// wherever it must be reported.
  ~Output() override;

  /// Buffers the bytes, writing the buffer out when it is full. Throws
  /// OutputClosed when the write fails.
  void write(std::string_view bytes) override {
    if (closed_) return;
    buffer_.append(bytes);
    if (buffer_.size() >= capacity_) flush();
  }
  void put(char byte) {
    if (closed_) return;
    buffer_.push_back(byte);
    if (buffer_.size() >= capacity_) flush();
  }
  /// Writes out the buffer. Throws OutputClosed when the write fails.
  void flush() override;
  /// Makes the next write out fail as a pipe without a reader does (EPIPE):
  /// for a standard output that was closed when the program started.
  void markReaderGone() { readerGone_ = true; }
  /// True once a write has failed.
  bool closed() const { return closed_; }

 private:
  void writeAll(std::string_view bytes);
  void waitUntilWritable();
  [[noreturn]] void fail(int error);

  int fd_ = -1;
  std::size_t capacity_;
  std::string buffer_;
  bool closed_ = false;
  bool readerGone_ = false;
};

}  // namespace vex::posix
