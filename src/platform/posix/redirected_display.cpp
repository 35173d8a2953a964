#include "platform/posix/redirected_display.h"

#include "platform/cp437.h"

namespace vex::posix {

RedirectedDisplay::RedirectedDisplay(Output& output, bool utf8) : output_(output), utf8_(utf8) {}

void RedirectedDisplay::putChar(unsigned char ch) {
  // Printable ASCII is the same byte in either encoding.
  if (ch >= 0x20 && ch < 0x7F) {
    output_.put(static_cast<char>(ch));
    return;
  }
  scratch_.clear();
  appendCp437(scratch_, ch, utf8_);
  output_.write(scratch_);
}

void RedirectedDisplay::putText(std::string_view text) {
  for (char c : text) {
    const auto ch = static_cast<unsigned char>(c);
    if (ch < 0x20 || ch >= 0x7F) {
      for (char each : text) putChar(static_cast<unsigned char>(each));
      return;
    }
  }
  output_.write(text);
}

void RedirectedDisplay::newLine() { output_.write("\r\n"); }

void RedirectedDisplay::bell() { output_.put('\a'); }

// A file has no colours, cursor or screen.
void RedirectedDisplay::setColor(int /*color*/) {}
void RedirectedDisplay::locate(int /*row*/, int /*column*/) {}
void RedirectedDisplay::clearScreen() {}

void RedirectedDisplay::flush() { output_.flush(); }

}  // namespace vex::posix
