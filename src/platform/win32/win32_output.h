#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/terminal/byte_sink.h"

namespace vex::win32 {

/// Buffered bytes for a Windows handle (standard output in the program),
/// written with WriteFile. A failed write throws OutputClosed once, with the
/// C error number a Linux write would have given (EPIPE for a pipe whose
/// reader has gone, ENOSPC for a full disk, else EIO), and everything after
/// it is dropped.
class Output final : public ByteSink {
 public:
  /// handle: a HANDLE, which the caller keeps open.
  explicit Output(void* handle, std::size_t capacity = 64 * 1024);
  Output(const Output&) = delete;
  Output& operator=(const Output&) = delete;
  /// Flushes what is left; a failure is swallowed here, so flush first
  /// wherever it must be reported.
  ~Output() override;

  /// Buffers the bytes, writing the buffer out when it is full. Throws
  /// OutputClosed when the write fails.
  void write(std::string_view bytes) override;
  /// Writes out the buffer. Throws OutputClosed when the write fails.
  void flush() override;
  /// Makes the next write out fail as a pipe without a reader does (EPIPE):
  /// for a standard output that was missing when the program started.
  void markReaderGone() { readerGone_ = true; }

  /// The C error number for the Win32 error of a failed WriteFile.
  static int errnoOfWriteError(unsigned long error);

 private:
  void writeAll(std::string_view bytes);
  [[noreturn]] void fail(int error);

  void* handle_;
  std::size_t capacity_;
  std::string buffer_;
  bool closed_ = false;
  bool readerGone_ = false;
};

/// How text goes out in a code page: 437 as its own bytes, 65001 as UTF-8,
/// any other with the ASCII stand-ins.
TextEncoding encodingOfCodePage(unsigned codePage);

/// The code page of text written to standard output: the console's output
/// code page, or the OEM code page where the process has no console.
unsigned outputCodePage();

}  // namespace vex::win32
