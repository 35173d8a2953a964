#pragma once

#include <windows.h>

#include <string>
#include <string_view>

#include "platform/terminal/byte_sink.h"

namespace vex::win32 {

/// The bytes of the terminal display (code page 437 text and ASCII escape
/// sequences) on a console screen buffer that takes virtual-terminal
/// sequences. They go out through WriteConsoleW as UTF-16, bytes 80h-FFh as
/// the code page 437 characters, so the console's own code page never
/// matters and is never changed.
class ConsoleSink final : public ByteSink {
 public:
  explicit ConsoleSink(HANDLE console) : console_(console) {}
  ConsoleSink(const ConsoleSink&) = delete;
  ConsoleSink& operator=(const ConsoleSink&) = delete;

  /// Throws OutputClosed with the system's error once a write fails.
  void write(std::string_view bytes) override;
  void flush() override;

 private:
  HANDLE console_;
  std::wstring pending_;
};

/// Writes the whole text to the console; throws OutputClosed with the
/// system's error when it cannot.
void writeConsole(HANDLE console, std::wstring_view text);

}  // namespace vex::win32
