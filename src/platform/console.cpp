#include "platform/console.h"

#include <string>

#include "platform/dos_error.h"
#include "platform/text_forms.h"

namespace vex {

namespace {

constexpr int kWidth = 80;
constexpr unsigned char kBell = 7;
constexpr unsigned char kLineEnd = 13;

}  // namespace

Console::Console(DisplayBackend& backend) : backend_(backend) {}

void Console::fitRule(std::size_t length) {
  // c is the number of columns already used on this line; redirected output
  // may have used more than 80.
  const long used = column_ - 1;
  if (length == 0 || used == 0) return;
  if (static_cast<long>(length) > kWidth - used) newLine();
}

void Console::writeChar(unsigned char ch) {
  if (ch == kBell) {
    backend_.bell();
    return;
  }
  if (ch == kLineEnd) {
    newLine();
    return;
  }
  const bool wraps = backend_.wrapsAtColumn80();
  if (wraps && column_ > kWidth) {
    // The pending state: the character goes to column 1 of the next row.
    backend_.newLine();
    column_ = 1;
  }
  backend_.putChar(ch);
  ++column_;
}

void Console::printText(std::string_view text) {
  fitRule(text.size());
  for (char c : text) writeChar(static_cast<unsigned char>(c));
}

void Console::printLine(std::string_view text) {
  printText(text);
  newLine();
}

void Console::printNumber(std::int64_t value) { printText(numberText(value) + " "); }

void Console::printUsing(const FieldMask& mask, std::int64_t value) {
  for (char c : mask.format(value)) writeChar(static_cast<unsigned char>(c));
}

void Console::printUsing(std::string_view mask, std::int64_t value) {
  printUsing(FieldMask(mask), value);
}

void Console::printUsing(const char* mask, std::int64_t value) {
  printUsing(FieldMask(mask), value);
}

void Console::tabTo(int column) {
  const int target = column < 1 ? 0 : (column - 1) % kWidth;
  const int used = column_ - 1;
  int blanks = target - used;
  if (used > target) {
    newLine();
    blanks = target;
  }
  for (int i = 0; i < blanks; ++i) writeChar(' ');
}

void Console::setColor(int color) {
  if (color < 0 || color > 31) throw DosError{5};
  color_ = color;
  backend_.setColor(color);
}

void Console::locate(int row, int column) {
  if (row < 1 || row > 25 || column < 1 || column > kWidth) throw DosError{5};
  backend_.locate(row, column);
  column_ = column;
}

void Console::clearScreen() {
  backend_.clearScreen();
  column_ = 1;
}

void Console::newLine() {
  // From the pending state this only leaves the row that was filled, so a
  // line of exactly 80 characters leaves no empty line behind it.
  backend_.newLine();
  column_ = 1;
}

void Console::flush() { backend_.flush(); }

}  // namespace vex
