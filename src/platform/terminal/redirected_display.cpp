#include "platform/terminal/redirected_display.h"

namespace vex::posix {

RedirectedDisplay::RedirectedDisplay(Output& output, TextEncoding encoding)
    : output_(output), encoding_(encoding) {}

void RedirectedDisplay::putChar(unsigned char ch) { output_.putCp437(ch, encoding_); }

void RedirectedDisplay::putText(std::string_view text) { output_.writeCp437(text, encoding_); }

void RedirectedDisplay::newLine() { output_.write("\r\n"); }

void RedirectedDisplay::bell() { output_.put('\a'); }

// A file has no colours, cursor or screen.
void RedirectedDisplay::setColor(int /*color*/) {}
void RedirectedDisplay::locate(int /*row*/, int /*column*/) {}
void RedirectedDisplay::clearScreen() {}

void RedirectedDisplay::flush() { output_.flush(); }

}  // namespace vex::posix
