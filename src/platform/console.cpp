#include "platform/console.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

#include "platform/dos_error.h"
#include "platform/small_copy.h"
#include "platform/text_forms.h"

namespace vex {

namespace {

constexpr int kWidth = 80;
constexpr unsigned char kBell = 7;
constexpr unsigned char kLineEnd = 13;
constexpr std::string_view kBlankRow =
    "                                        "
    "                                        ";
static_assert(kBlankRow.size() == kWidth);

bool isBellOrLineEnd(char c) {
  const auto ch = static_cast<unsigned char>(c);
  return ch == kBell || ch == kLineEnd;
}

}  // namespace

// Both are below 14: eight characters at a time are looked at closer only
// when one of them is that low.
bool holdsBellOrLineEnd(std::string_view text) {
  std::size_t at = 0;
  for (; at + 8 <= text.size(); at += 8) {
    std::uint64_t word = 0;
    std::memcpy(&word, text.data() + at, 8);
    if (bytesBelow(word, 14) == 0) continue;
    for (std::size_t i = at; i < at + 8; ++i) {
      if (isBellOrLineEnd(text[i])) return true;
    }
  }
  for (; at < text.size(); ++at) {
    if (isBellOrLineEnd(text[at])) return true;
  }
  return false;
}

// Tested eight characters at a time: a listing's lines are all printable
// ASCII, and this test is in front of each.
bool isPrintableAsciiText(std::string_view text) {
  std::size_t at = 0;
  for (; at + 8 <= text.size(); at += 8) {
    std::uint64_t word = 0;
    std::memcpy(&word, text.data() + at, 8);
    if (!isPrintableAsciiWord(word)) return false;
  }
  for (; at < text.size(); ++at) {
    if (!isPrintableAscii(static_cast<unsigned char>(text[at]))) return false;
  }
  return true;
}

Console::Console(DisplayBackend& backend) : backend_(backend), rows_(backend.rows()) {}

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
    beginRow();
  }
  backend_.putChar(ch);
  ++column_;
}

void Console::writeText(std::string_view text) {
  // One with a bell or a line end goes character by character.
  if (holdsBellOrLineEnd(text)) {
    for (char c : text) writeChar(static_cast<unsigned char>(c));
    return;
  }
  writeGlyphs(text);
}

void Console::writeGlyphs(std::string_view text) {
  // A text that ends by column 80 (or anywhere, when rows do not wrap) goes
  // to the backend whole.
  if (!backend_.wrapsAtColumn80() || column_ + static_cast<long>(text.size()) <= kWidth + 1) {
    backend_.putText(text);
    column_ += static_cast<int>(text.size());
    return;
  }
  // A text that wraps (a long path in a header): the characters up to each
  // row's end go out together, as writeChar would put them one by one.
  while (!text.empty()) {
    if (column_ > kWidth) {
      // The pending state: the next character goes to column 1 of the next row.
      beginRow();
    }
    const std::string_view row = text.substr(0, static_cast<std::size_t>(kWidth + 1 - column_));
    backend_.putChars(row);
    column_ += static_cast<int>(row.size());
    text.remove_prefix(row.size());
  }
}

void Console::printText(std::string_view text) {
  fitRule(text.size());
  writeText(text);
}

void Console::printGlyphs(std::string_view text) {
  fitRule(text.size());
  writeGlyphs(text);
}

void Console::printLine(std::string_view text) {
  printText(text);
  newLine();
}

void Console::printNumber(std::int64_t value) { printText(numberText(value) + " "); }

void Console::printUsing(const FieldMask& mask, std::int64_t value) {
  writeText(mask.format(value));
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
  if (blanks > 0) writeText(kBlankRow.substr(0, static_cast<std::size_t>(blanks)));
}

void Console::setColor(int color) {
  if (color < 0 || color > 31) throw DosError{5};
  color_ = color;
  backend_.setColor(color);
}

void Console::locate(int row, int column) {
  if (row < 1 || row > rows_ || column < 1 || column > kWidth) throw DosError{5};
  backend_.locate(row, column);
  column_ = column;
}

int Console::rows() {
  rows_ = backend_.rows();
  return rows_;
}

void Console::clearScreen() {
  backend_.clearScreen();
  column_ = 1;
}

void Console::newLine() {
  // From the pending state this only leaves the row that was filled, so a
  // line of exactly 80 characters leaves no empty line behind it.
  beginRow();
}

void Console::endLastLine() {
  ++rowsBegun_;
  backend_.newLine();
  column_ = 1;
}

void Console::beginRow() {
  if (rowsBegun_ >= watchFrom_) [[unlikely]] {
    tellWatch();
  }
  ++rowsBegun_;
  backend_.newLine();
  column_ = 1;
}

void Console::tellWatch() {
  RowWatch* const watch = watch_;
  const int color = color_;
  // Told once: the watch asks again for the row it wants to hear of next, and
  // what it writes meanwhile tells it nothing.
  watchFrom_ = UINT64_MAX;
  watch->beforeRow();
  // The watch may have written in a colour of its own in the middle of a text.
  if (color_ != color) setColor(color);
}

void Console::watchRows(RowWatch* watch, std::uint64_t from) {
  watch_ = watch;
  watchFrom_ = watch != nullptr ? from : UINT64_MAX;
}

void Console::expectRow() {
  if (rowsBegun_ >= watchFrom_) tellWatch();
}

void Console::flush() { backend_.flush(); }

void Console::printBuffered(const LineBuffer& line) {
  // No backend's line end depends on the colour, so it may come before the
  // colours the pieces carry.
  if (line.newLineFirst_) newLine();
  printPieces(std::string_view(line.text_, line.size_),
              std::span<const TextPiece>(line.pieces_, line.pieceCount_), line.color_);
}

LineBuffer::LineBuffer(const Console& console)
    : column_(console.column()), color_(console.color()), wraps_(console.wrapsAtColumn80()) {}

char* LineBuffer::room(std::size_t length) {
  if (spilled_ || length > kCapacity - size_ || pieceCount_ == kMaxPieces) {
    spilled_ = true;
    return nullptr;
  }
  return text_ + size_;
}

void LineBuffer::addPiece(std::size_t length, bool checked) {
  // What Console::writeText would not hand to the backend whole.
  if ((wraps_ && column_ + static_cast<long>(length) > kWidth + 1) ||
      (checked && holdsBellOrLineEnd(std::string_view(text_ + size_, length)))) {
    spilled_ = true;
    return;
  }
  size_ += length;
  column_ += static_cast<int>(length);
  // Console::writeText hands even an empty text on; none of the backends draws it.
  if (length == 0) return;
  pieces_[pieceCount_++] = TextPiece{color_, length};
}

bool LineBuffer::fits(std::size_t length) {
  // The fit rule would start a new line.
  const long used = column_ - 1;
  if (length != 0 && used != 0 && static_cast<long>(length) > kWidth - used) {
    // A line that starts behind a directory's header, at its end.
    if (size_ != 0 || newLineFirst_) {
      spilled_ = true;
      return false;
    }
    newLineFirst_ = true;
    column_ = 1;
  }
  return !spilled_;
}

void LineBuffer::printText(std::string_view text) {
  if (!fits(text.size())) return;
  char* at = room(text.size());
  if (at == nullptr) return;
  copySmall(at, text);
  addPiece(text.size(), true);
}

void LineBuffer::printGlyphs(std::string_view text) {
  if (!fits(text.size())) return;
  char* at = room(text.size());
  if (at == nullptr) return;
  copySmall(at, text);
  addPiece(text.size(), false);
}

void LineBuffer::printUsing(const FieldMask& mask, std::int64_t value) {
  char* at = room(mask.maxLength());
  if (at == nullptr) return;
  // The field itself is digits, separators, blanks, a sign or a "%".
  const bool literalsPlain =
      !holdsBellOrLineEnd(mask.prefix()) && !holdsBellOrLineEnd(mask.suffix());
  addPiece(mask.formatTo(at, value), !literalsPlain);
}

void LineBuffer::tabTo(int column) {
  const int target = column < 1 ? 0 : (column - 1) % kWidth;
  const int used = column_ - 1;
  // Behind the column: Console::tabTo would end the line.
  if (used > target) {
    spilled_ = true;
    return;
  }
  const auto blanks = static_cast<std::size_t>(target - used);
  if (blanks == 0) return;
  char* at = room(blanks);
  if (at == nullptr) return;
  fillBlanks(at, blanks);
  addPiece(blanks, false);
}

void LineBuffer::setColor(int color) {
  // Console::setColor fails on it; let it do so.
  if (color < 0 || color > 31) spilled_ = true;
  color_ = color;
}

}  // namespace vex
