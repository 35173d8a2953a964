#include "platform/terminal/redirected_display.h"

namespace vex {

RedirectedDisplay::RedirectedDisplay(ByteSink& output, TextEncoding encoding)
    : output_(output), encoding_(encoding) {}

void RedirectedDisplay::putChar(unsigned char ch) { putCp437(output_, ch, encoding_); }

void RedirectedDisplay::putText(std::string_view text) { writeCp437(output_, text, encoding_); }

// Without colours the pieces are one text.
void RedirectedDisplay::putPieces(std::string_view text, std::span<const TextPiece> /*pieces*/,
                                  int /*color*/) {
  writeCp437(output_, text, encoding_);
}

// Printable ASCII goes out as it is.
void RedirectedDisplay::putAsciiPieces(std::string_view text, std::span<const TextPiece> /*pieces*/,
                                       int /*color*/) {
  output_.write(text);
}

void RedirectedDisplay::newLine() { output_.write("\r\n"); }

void RedirectedDisplay::bell() { output_.write("\a"); }

// A file has no colours, cursor or screen.
void RedirectedDisplay::setColor(int /*color*/) {}
void RedirectedDisplay::locate(int /*row*/, int /*column*/) {}
void RedirectedDisplay::clearScreen() {}

void RedirectedDisplay::flush() { output_.flush(); }

}  // namespace vex
