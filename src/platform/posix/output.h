#pragma once

#include <pthread.h>

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/small_copy.h"
#include "platform/terminal/byte_sink.h"

namespace vex::posix {

/// Buffered bytes for a file descriptor (standard output in the program). A
/// descriptor that would block is waited for; a failed write (closed pipe,
/// full disk) throws OutputClosed with its error number once, and everything
/// after it is dropped.
///
/// A terminal takes its bytes slower than a listing makes them, so for one a
/// thread of its own writes each full buffer while the next is filled; a
/// failed write then throws from the next buffer handed on or the next flush.
/// A flush still returns only once every byte is written.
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
    // The buffer keeps its full size, so that a piece that leaves room is one copy.
    if (bytes.size() < capacity_ - used_) {
      char* to = buffer_.data() + used_;
      // Counted before the copy, so that nothing is kept across it; a line
      // end or a short piece is copied without a call.
      used_ += bytes.size();
      copySmall(to, bytes);
      return;
    }
    writeFilling(bytes);
  }
  void put(char byte) { write(std::string_view(&byte, 1)); }
  /// Writes out the buffer. Throws OutputClosed when the write fails.
  void flush() override;
  /// Makes the next write out fail as a pipe without a reader does (EPIPE):
  /// for a standard output that was closed when the program started.
  void markReaderGone() { readerGone_ = true; }
  /// True once a write has failed.
  bool closed() const { return closed_; }
  /// True when a thread of its own writes the buffers (a terminal).
  bool writesInBackground() const { return background_; }

 private:
  /// 0, or the error number of the write that failed; `waited` is set when
  /// the write had to wait for a reader to take bytes.
  int writeAll(std::string_view bytes, bool& waited);
  /// Whether a write of `size` bytes must wait for the reader: a pipe with
  /// less room, a socket; never a file or a device.
  bool mustWaitFor(std::size_t size);
  int waitUntilWritable();
  [[noreturn]] void fail(int error);
  void writeFull();
  /// The bytes that fill the buffer: they go out with it. Kept out of write,
  /// whose every call would otherwise save the registers this path uses.
  [[gnu::noinline]] void writeFilling(std::string_view bytes);
  /// The buffer cut to the bytes it holds, for writing out; and back to its
  /// full size, empty, for the next bytes.
  void trimBuffer() { buffer_.resize(used_); }
  void emptyBuffer();
  /// The buffer to the writer thread, once it has written the last one.
  void handOff();
  /// Until the writer thread has written all it was given; throws its failure.
  void waitForWriter();
  static void* startWriter(void* self);
  void writeHandedOn();

  int fd_ = -1;
  std::size_t capacity_;
  std::string buffer_;    // capacity_ bytes long while it is filled
  std::size_t used_ = 0;  // of buffer_; capacity_ once closed, so nothing more is taken
  bool closed_ = false;
  bool readerGone_ = false;
  enum class Kind : std::uint8_t { unknown, pipe, socket, other };
  Kind kind_ = Kind::unknown;  // of fd_, asked at the first write
  std::size_t pipeSize_ = 0;   // a pipe's room, when known

  // The writer thread of a terminal and what it shares, under mutex_.
  bool background_ = false;
  pthread_t writer_{};
  std::mutex mutex_;
  std::condition_variable changed_;
  std::string handed_;  // the bytes being written
  bool busy_ = false;   // handed_ not written yet
  bool stopping_ = false;
  int writerError_ = 0;
};

}  // namespace vex::posix
