#pragma once

#include <windows.h>

#include <string>
#include <string_view>

#include "platform/terminal/byte_sink.h"

namespace vex::win32 {

/// The bytes of the terminal display on a console screen buffer that takes
/// virtual-terminal sequences: the display writes its code page 437 text as
/// the UTF-8 of the characters the PC screen draws (the glyphs of 01h-1Fh
/// too), and the sink hands it to WriteConsoleW as UTF-16, so the console's
/// own code page never matters and is never changed. Each write holds whole
/// characters, as the display writes them.
class ConsoleSink final : public ByteSink {
 public:
  explicit ConsoleSink(HANDLE console) : console_(console) {}
  ConsoleSink(const ConsoleSink&) = delete;
  ConsoleSink& operator=(const ConsoleSink&) = delete;

  /// Throws OutputClosed (with the C error number, as standard output does)
  /// once a write fails.
  void write(std::string_view bytes) override;
  void flush() override;

 private:
  HANDLE console_;
  std::string pending_;
};

/// Writes the whole text to the console; throws OutputClosed with the C
/// error number of the failure when it cannot.
void writeConsole(HANDLE console, std::wstring_view text);

}  // namespace vex::win32
