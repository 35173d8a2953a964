#include "listing/entry_layouts.h"

#include <array>
#include <charconv>
#include <cstring>

#include "platform/small_copy.h"
#include "run/program.h"

namespace vex {

namespace {

constexpr char kVerticalLine = '\xB3';

// The masks of the layouts, parsed once rather than for every entry.
const FieldMask kSizeWithSeparators("#########,");
const FieldMask kSizeWithoutSeparators("##########");
const FieldMask kBareMonth("  ##");
const FieldMask kMonth("##");
const FieldMask kHour(" ##:");
const FieldMask kAllocated("##########,");
const FieldMask kFirstDecimal("###");
const FieldMask kNextDecimal(" ###");

// The text of one printText, built on the stack; only a name far past 8.3
// makes one longer than the stack part.
class FieldText {
 public:
  void append(std::string_view text) {
    if (!large_.empty() || size_ + text.size() > sizeof small_) {
      if (large_.empty()) large_.assign(small_, size_);
      large_ += text;
      return;
    }
    copySmall(small_ + size_, text);
    size_ += text.size();
  }
  void append(char c) { append(std::string_view(&c, 1)); }
  // The decimal digits of the value, as std::to_string gives them.
  void appendNumber(int value) {
    char digits[16];
    const auto result = std::to_chars(digits, digits + sizeof digits, value);
    append(std::string_view(digits, static_cast<std::size_t>(result.ptr - digits)));
  }
  void appendBlanks(std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) append(' ');
  }
  std::string_view view() const {
    return large_.empty() ? std::string_view(small_, size_) : std::string_view(large_);
  }

 private:
  char small_[96];
  std::size_t size_ = 0;
  std::string large_;
};

void appendTwoDigits(FieldText& text, int value) {
  if (value < 0 || value > 99) {
    text.appendNumber(value);
    return;
  }
  const char digits[2] = {static_cast<char>('0' + value / 10), static_cast<char>('0' + value % 10)};
  text.append(std::string_view(digits, 2));
}

// A field of a mask put into the text, as printUsing would print it; one
// printText for the field and the text after it costs less than two calls.
void appendField(FieldText& text, const FieldMask& mask, std::int64_t value) {
  char field[64];
  if (mask.maxLength() > sizeof field) {
    text.append(mask.format(value));
    return;
  }
  text.append(std::string_view(field, mask.formatTo(field, value)));
}

// "-DD-YY" after the month.
void appendDayAndYear(FieldText& text, const DirEntry& entry) {
  text.append('-');
  appendTwoDigits(text, entry.day);
  text.append('-');
  appendTwoDigits(text, entry.year % 100);
}

// Sizes up to 9,999,999 get separators; larger ones would not fit ten columns with them.
const FieldMask& sizeMask(std::int64_t size) {
  return size <= 9999999 ? kSizeWithSeparators : kSizeWithoutSeparators;
}

// The layouts below are written once for both ways a line is printed: Out is
// the Console itself, or a LineBuffer that builds the line by its rules.

template <class Out>
void printBarePath(Out& out, const Program& program, std::string_view location,
                   const DirEntry& entry, int entryColour, std::int64_t size) {
  out.setColor(7);
  out.printText(location);
  out.setColor(entryColour);
  FieldText name;
  name.append(entry.name);
  if (entry.name.size() < 12) name.appendBlanks(12 - entry.name.size());
  out.printText(name.view());
  if (program.options.consoleOutput != -1) {
    return;
  }
  out.printUsing(kBareMonth, entry.month);
  FieldText dayAndYear;
  appendDayAndYear(dayAndYear, entry);
  out.printText(dayAndYear.view());
  out.setColor(5 + 8 * program.brightColors);
  out.printUsing(sizeMask(size), size);
}

template <class Out>
void printFourColumnCell(Out& out, const DirEntry& entry) {
  out.setColor(15);
  out.printText((entry.attribute & kDirectory) ? "{DIR} " : "      ");
}

// Columns 23-24: the R and N markers, or a blank in the place of one.
template <class Out>
void printMarkers(Out& out, bool readOnlyMarker, bool notArchivedMarker, int bright) {
  if (readOnlyMarker) {
    out.setColor(12);
    out.printText("R");
  } else {
    out.printText(" ");
  }
  if (notArchivedMarker) {
    out.setColor(13);
    out.printText("N");
    out.setColor(6 + bright);
  } else {
    out.printText(" ");
  }
}

// Columns 13-32: size or {DIR}, the R and N markers, the date.
template <class Out>
void printStandardPrefix(Out& out, const Program& program, const DirEntry& entry,
                         std::int64_t size) {
  const Options& options = program.options;
  const int bright = 8 * program.brightColors;
  const bool directory = (entry.attribute & kDirectory) != 0;

  if (directory) {
    out.printText("  {DIR}   ");
    out.setColor(6 + bright);
  } else {
    out.setColor(5 + bright);
    out.printUsing(sizeMask(size), size);
  }

  const bool readOnlyMarker = (entry.attribute & kReadOnly) && !directory &&
                              (options.hexDumpNames || options.twoColumns || options.showAllocated);
  const bool notArchivedMarker = !(entry.attribute & kArchive) && !directory &&
                                 (options.hexDumpNames || options.twoColumns ||
                                  options.decimalDumpNames || options.showAllocated);
  if (readOnlyMarker || notArchivedMarker) {
    printMarkers(out, readOnlyMarker, notArchivedMarker, bright);
  } else {
    // Both places blank, in the colour at hand: one text.
    out.printText("  ");
  }

  out.setColor(3 + bright);
  FieldText date;
  appendField(date, kMonth, entry.month);
  appendDayAndYear(date, entry);
  out.printText(date.view());
}

template <class Out>
void printTime(Out& out, const Program& program, const DirEntry& entry) {
  int hour = entry.hour;
  char letter = 'a';
  if (hour >= 12) {
    letter = 'p';
    hour -= 12;
  }
  if (hour == 0) {
    hour = 12;
  }
  out.setColor(4 + 8 * program.brightColors);
  FieldText time;
  appendField(time, kHour, hour);
  appendTwoDigits(time, entry.minute);
  time.append(letter);
  out.printText(time.view());
}

template <class Out>
void printDecimalDump(Out& out, std::string_view nameForm) {
  out.setColor(12);
  FieldText text;
  text.append(kVerticalLine);
  char field[32];
  for (std::size_t i = 0; i < nameForm.size(); ++i) {
    const unsigned char ch = static_cast<unsigned char>(nameForm[i]);
    const bool first = i == 0;
    if (ch == ' ') {
      text.append(first ? "   " : "    ");
      continue;
    }
    const FieldMask& mask = first ? kFirstDecimal : kNextDecimal;
    text.append(std::string_view(field, mask.formatTo(field, ch)));
  }
  out.printText(text.view());
}

template <class Out>
void printHexDump(Out& out, std::string_view nameForm) {
  static constexpr char kHexDigits[] = "0123456789ABCDEF";
  FieldText text;
  text.append(kVerticalLine);
  text.append(' ');
  for (const char c : nameForm) {
    const unsigned char ch = static_cast<unsigned char>(c);
    if (ch == ' ') {
      text.append("   ");
      continue;
    }
    // Upper-case digits without a leading zero.
    if (ch >= 16) text.append(kHexDigits[ch >> 4]);
    text.append(kHexDigits[ch & 15]);
    text.append(' ');
  }
  out.printText(text.view());
}

template <class Out>
void printAllocatedTail(Out& out, const Program& program, std::int64_t allocatedBytes) {
  out.printText("\xB3 ->");
  out.printUsing(kAllocated, allocatedBytes);
  out.printText(" Bytes used on drive ");
  out.printText(program.targetDrive);
}

// Columns 40-61 of the standard line, from colour 12.
template <class Out>
void printAttributeColumns(Out& out, const Program& program, int attribute) {
  out.tabTo(41);
  out.setColor(14);
  if (notArchiveOnly(attribute)) {
    out.printText("*");
  }
  out.tabTo(43);
  out.setColor(5 + 8 * program.brightColors);
  if (attribute & kArchive) {
    out.printText("ARC");
  }
  out.tabTo(47);
  out.setColor(15);
  if (attribute & kDirectory) {
    out.printText("DIR");
  }
  out.tabTo(51);
  if (attribute & kSystem) {
    out.setColor(9);
    out.printText("SYS");
  }
  out.setColor(14);
  out.tabTo(55);
  if (attribute & kHidden) {
    out.printText("HID");
  }
  out.tabTo(59);
  out.setColor(12);
  if (attribute & kReadOnly) {
    out.printText("R-O");
  }
}

// The layout the switches choose; location is the bare path's drive and directory.
template <class Out>
void printEntryFields(Out& out, const Program& program, std::string_view location,
                      const DirEntry& entry, int entryColour, std::int64_t size,
                      std::int64_t allocatedBytes) {
  const Options& options = program.options;

  if (options.barePaths) {
    printBarePath(out, program, location, entry, entryColour, size);
    return;
  }

  const std::string nameForm = formatName12(entry.name, entry.attribute);
  out.setColor(entryColour);
  out.printText(nameForm);
  if (options.fourColumns) {
    printFourColumnCell(out, entry);
    return;
  }

  printStandardPrefix(out, program, entry, size);
  if (options.decimalDumpNames) {
    printDecimalDump(out, nameForm);
    return;
  }

  printTime(out, program, entry);
  out.setColor(12);
  if (options.twoColumns) {
    if (program.listing.entryCount % 2 == 0) {
      out.printText(std::string_view(&kVerticalLine, 1));
    }
    return;
  }
  if (options.hexDumpNames) {
    printHexDump(out, nameForm);
    return;
  }
  if (options.showAllocated) {
    printAllocatedTail(out, program, allocatedBytes);
    return;
  }
  printAttributeColumns(out, program, entry.attribute);
}

// The drive and directory before a bare path's name, asked once per line.
std::string barePathLocation(Program& program) {
  if (!program.options.barePaths) return {};
  std::string directory = program.dos.getCurrentDirectory("@");
  if (directory != "\\") {
    directory += '\\';
  }
  return program.dos.getCurrentDrive() + directory;
}

// The standard line from column 1, the line of nearly every listing (and
// the first after a directory's header, from the line end the fit rule
// makes): the layout of printEntryFields with its columns fixed, built
// straight into one text and the pieces a LineBuffer would make of it.
// False where the columns are not fixed (another layout, a line begun
// within the row, a name,
// size or date field of another width, a bell or line end in the name):
// the caller goes the general way then.
class StandardLine {
 public:
  void text(std::string_view part) {
    copySmall(text_ + size_, part);
    piece(part.size());
  }
  void color(int color) { color_ = color; }
  // Blanks up to the column before `column`, as tabTo from a column before it.
  void tabTo(int column) {
    const std::size_t target = static_cast<std::size_t>(column - 1);
    fillBlanks(text_ + size_, target - size_);
    piece(target - size_);
  }
  // Two characters of a decimal from 0 to 99; `lead` for a tens digit of 0.
  void twoDigits(int value, char lead) {
    text_[size_] = value < 10 ? lead : static_cast<char>('0' + value / 10);
    text_[size_ + 1] = static_cast<char>('0' + value % 10);
    size_ += 2;
  }
  void literal(char c) { text_[size_++] = c; }
  // Columns 13-22 of a file: the size as sizeMask's mask gives it, right to
  // left into ten blanks; false for a size of more than ten digits, which
  // the mask gives wider.
  bool sizeField(std::int64_t size) {
    if (size < 0 || size > 9999999999) return false;
    const bool separators = size <= 9999999;
    char* at = fillBlanks(text_ + size_, 10);
    auto rest = static_cast<std::uint64_t>(size);
    for (int digits = 1;; ++digits) {
      *--at = static_cast<char>('0' + rest % 10);
      rest /= 10;
      if (rest == 0) break;
      if (separators && digits % 3 == 0) *--at = ',';
    }
    size_ += 10;
    return true;
  }
  // What was put since the last piece, as one piece in the colour at hand.
  void endPiece() { piece(0); }
  char* end() { return text_ + size_; }
  void grow(std::size_t length) { size_ += length; }
  // The text and pieces of `from` after its first `skip` characters and
  // `skipPieces` pieces, in their colours, with its colour at the end.
  void append(const StandardLine& from, std::size_t skip, std::size_t skipPieces) {
    const std::size_t length = from.size_ - skip;
    std::memcpy(text_ + size_, from.text_ + skip, length);
    size_ += length;
    pieceEnd_ = size_;
    const std::size_t pieces = from.pieceCount_ - skipPieces;
    std::memcpy(pieces_ + pieceCount_, from.pieces_ + skipPieces, pieces * sizeof(TextPiece));
    pieceCount_ += pieces;
    color_ = from.color_;
  }
  // `printableAscii` when the text is known to be all printable ASCII.
  void print(Console& console, bool printableAscii) const {
    console.printPieces(std::string_view(text_, size_),
                        std::span<const TextPiece>(pieces_, pieceCount_), color_, printableAscii);
  }

 private:
  // `length` characters put last are one piece with those put since the
  // piece before.
  void piece(std::size_t length) {
    size_ += length;
    const std::size_t pieceLength = size_ - pieceEnd_;
    if (pieceLength == 0) return;
    pieces_[pieceCount_++] = TextPiece{color_, pieceLength};
    pieceEnd_ = size_;
  }

  // 61 columns, and room for the 16 bytes a copy or a run of blanks may write.
  char text_[96];
  std::size_t size_ = 0;
  std::size_t pieceEnd_ = 0;
  TextPiece pieces_[24];
  std::size_t pieceCount_ = 0;
  int color_ = 0;
};

bool isStandardLayout(const Options& options) {
  return !options.barePaths && !options.fourColumns && !options.decimalDumpNames &&
         !options.twoColumns && !options.hexDumpNames && !options.showAllocated;
}

// Columns 40-61 of the standard line for each attribute and brightness,
// built once: the line after the time (column 40), as from a piece of
// kTimeEnd characters before it.
constexpr std::size_t kTimeEnd = 39;

StandardLine attributeColumnsOf(int attribute, int brightColors) {
  const int bright = 8 * brightColors;
  StandardLine line;
  fillBlanks(line.end(), kTimeEnd);
  line.grow(kTimeEnd);
  line.endPiece();
  line.color(12);
  line.tabTo(41);
  line.color(14);
  if (notArchiveOnly(attribute)) line.text("*");
  line.tabTo(43);
  line.color(5 + bright);
  if (attribute & kArchive) line.text("ARC");
  line.tabTo(47);
  line.color(15);
  if (attribute & kDirectory) line.text("DIR");
  line.tabTo(51);
  if (attribute & kSystem) {
    line.color(9);
    line.text("SYS");
  }
  line.color(14);
  line.tabTo(55);
  if (attribute & kHidden) line.text("HID");
  line.tabTo(59);
  line.color(12);
  if (attribute & kReadOnly) line.text("R-O");
  return line;
}

const StandardLine& attributeColumns(int attribute, int brightColors) {
  static const auto table = [] {
    std::array<StandardLine, 128> lines;
    for (int i = 0; i < 128; ++i) lines[i] = attributeColumnsOf(i & 0x3F, i >> 6);
    return lines;
  }();
  return table[(attribute & 0x3F) | (brightColors << 6)];
}

// The columns the fit rule leaves no room for the 12 of the name form in:
// from one of them the line is a line end and the line from column 1, as the
// first line after a directory's header of 80 columns.
constexpr int kNameFormFitsTo = 69;

bool printStandardLine(Program& program, const DirEntry& entry, int entryColour,
                       std::int64_t size) {
  const int column = program.console.column();
  if (!isStandardLayout(program.options) || (column != 1 && column <= kNameFormFitsTo) ||
      (program.brightColors != 0 && program.brightColors != 1)) {
    return false;
  }
  const std::string_view name = entry.name;
  const bool directory = (entry.attribute & kDirectory) != 0;
  const std::size_t dot = name.find('.');
  const bool plain = dot == std::string_view::npos || directory;
  // Every other character of the line is printable ASCII: a name that is
  // needs no encoding and holds no bell or line end.
  const bool printableAscii = isPrintableAsciiText(name);
  if (name.size() > 12 || (!plain && (dot > 8 || name.size() - dot - 1 > 3)) ||
      (!printableAscii && holdsBellOrLineEnd(name))) {
    return false;
  }
  int hour = entry.hour;
  const char letter = hour >= 12 ? 'p' : 'a';
  if (hour >= 12) hour -= 12;
  if (hour == 0) hour = 12;
  const int year = entry.year % 100;
  if (entry.month < 0 || entry.month > 99 || entry.day < 0 || entry.day > 99 || hour < 0 ||
      hour > 99 || entry.minute < 0 || entry.minute > 99 || year < 0) {
    return false;
  }
  const int bright = 8 * program.brightColors;
  StandardLine line;
  // Columns 1-12: the name form.
  line.color(entryColour);
  char* form = line.end();
  fillBlanks(form, 12);
  if (plain) {
    copySmall(form, name);
  } else {
    copySmall(form, name.substr(0, dot));
    copySmall(form + 9, name.substr(dot + 1));
  }
  line.grow(12);
  line.endPiece();
  // Columns 13-22: the size or {DIR}.
  if (directory) {
    line.text("  {DIR}   ");
    line.color(6 + bright);
  } else {
    line.color(5 + bright);
    if (!line.sizeField(size)) return false;
    line.endPiece();
  }
  // Columns 23-24: no markers in this layout.
  line.text("  ");
  // Columns 25-32: the date.
  line.color(3 + bright);
  line.twoDigits(entry.month, ' ');
  line.literal('-');
  line.twoDigits(entry.day, '0');
  line.literal('-');
  line.twoDigits(year, '0');
  line.endPiece();
  // Columns 33-39: the time.
  line.color(4 + bright);
  line.literal(' ');
  line.twoDigits(hour, ' ');
  line.literal(':');
  line.twoDigits(entry.minute, '0');
  line.literal(letter);
  line.endPiece();
  // Columns 40-61: the attributes.
  line.append(attributeColumns(entry.attribute, program.brightColors), kTimeEnd, 1);
  if (column != 1) program.console.newLine();
  line.print(program.console, printableAscii);
  return true;
}

}  // namespace

std::string formatName12(std::string_view name, int attribute) {
  const std::size_t dot = name.find('.');
  if (dot == std::string_view::npos || (attribute & kDirectory)) {
    std::string form(name);
    if (form.size() < 12) form.resize(12, ' ');
    return form;
  }
  // Eight columns of the base, a blank, three of the extension.
  std::string form(12, ' ');
  const std::string_view base = name.substr(0, dot < 8 ? dot : 8);
  const std::string_view extension = name.substr(dot + 1, 3);
  std::copy(base.begin(), base.end(), form.begin());
  std::copy(extension.begin(), extension.end(), form.begin() + 9);
  return form;
}

int notArchiveOnly(int attribute) { return (attribute & 0x3F) == kArchive ? 0 : -1; }

void printEntryLine(Program& program, const DirEntry& entry, int entryColour, std::int64_t size,
                    std::int64_t allocatedBytes) {
  if (printStandardLine(program, entry, entryColour, size)) return;
  const std::string location = barePathLocation(program);
  LineBuffer line(program.console);
  printEntryFields(line, program, location, entry, entryColour, size, allocatedBytes);
  if (!line.spilled()) {
    program.console.printBuffered(line);
    return;
  }
  printEntryFields(program.console, program, location, entry, entryColour, size, allocatedBytes);
}

void printEntryLineByFields(Program& program, const DirEntry& entry, int entryColour,
                            std::int64_t size, std::int64_t allocatedBytes) {
  const std::string location = barePathLocation(program);
  printEntryFields(program.console, program, location, entry, entryColour, size, allocatedBytes);
}

}  // namespace vex
