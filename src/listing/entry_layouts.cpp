#include "listing/entry_layouts.h"

#include <array>
#include <charconv>
#include <cstring>
#include <iterator>

#include "platform/small_copy.h"
#include "platform/text_forms.h"
#include "run/program.h"

namespace vex {

namespace {

constexpr char kVerticalLine = '\xB3';

// The masks of the standard line's fields: their lengths are the fields'
// widths, which the line built whole takes from here too.
constexpr std::string_view kSizeMaskText = "#########,";
constexpr std::string_view kMonthMaskText = "##";
constexpr std::string_view kHourMaskText = " ##:";
// The name form's width, in every layout.
constexpr std::size_t kNameFormWidth = 12;

// The masks of the layouts, parsed once rather than for every entry.
const FieldMask kSizeWithSeparators(kSizeMaskText);
const FieldMask kSizeWithoutSeparators("##########");
const FieldMask kBareMonth("  ##");
const FieldMask kMonth(kMonthMaskText);
const FieldMask kHour(kHourMaskText);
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

// Two digits, a leading zero below 10: the day, the minute and the year's
// last two. A value outside 0-99 (no date DOS stores) as its digits.
class TwoDigits {
 public:
  explicit TwoDigits(int value) {
    if (value < 0 || value > 99) {
      size_ =
          static_cast<std::size_t>(std::to_chars(text_, text_ + sizeof text_, value).ptr - text_);
      return;
    }
    text_[0] = static_cast<char>('0' + value / 10);
    text_[1] = static_cast<char>('0' + value % 10);
  }
  std::string_view view() const { return std::string_view(text_, size_); }

 private:
  char text_[16];
  std::size_t size_ = 2;
};

// The date after the month has gone through its mask: "-", the day text, "-"
// and the year text, each an item of its own under the fit rule.
template <class Out>
void printDayAndYear(Out& out, const DirEntry& entry) {
  out.printText("-");
  out.printText(TwoDigits(entry.day).view());
  out.printText("-");
  out.printText(TwoDigits(entry.year % 100).view());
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
  out.printGlyphs(location);
  out.setColor(entryColour);
  FieldText name;
  name.append(entry.name);
  if (entry.name.size() < kNameFormWidth) name.appendBlanks(kNameFormWidth - entry.name.size());
  out.printGlyphs(name.view());
  if (program.options.consoleOutput != -1) {
    return;
  }
  out.printUsing(kBareMonth, entry.month);
  printDayAndYear(out, entry);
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
  out.printUsing(kMonth, entry.month);
  printDayAndYear(out, entry);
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
  out.printUsing(kHour, hour);
  out.printText(TwoDigits(entry.minute).view());
  out.printText(std::string_view(&letter, 1));
}

// The codes go through their masks, the blanks in their place are items of
// their own.
template <class Out>
void printDecimalDump(Out& out, std::string_view nameForm) {
  out.setColor(12);
  out.printText(std::string_view(&kVerticalLine, 1));
  for (std::size_t i = 0; i < nameForm.size(); ++i) {
    const unsigned char ch = static_cast<unsigned char>(nameForm[i]);
    const bool first = i == 0;
    if (ch == ' ') {
      out.printText(first ? "   " : "    ");
      continue;
    }
    out.printUsing(first ? kFirstDecimal : kNextDecimal, ch);
  }
}

// Each code and the blank after it are items of their own, as are the
// blanks of a blank.
template <class Out>
void printHexDump(Out& out, std::string_view nameForm) {
  out.printText(std::string_view(&kVerticalLine, 1));
  out.printText(" ");
  for (const char c : nameForm) {
    const unsigned char ch = static_cast<unsigned char>(c);
    if (ch == ' ') {
      out.printText("   ");
      continue;
    }
    out.printText(hexText(ch));
    out.printText(" ");
  }
}

template <class Out>
void printAllocatedTail(Out& out, const Program& program, std::int64_t allocatedBytes) {
  out.printText("\xB3 ->");
  out.printUsing(kAllocated, allocatedBytes);
  out.printText(" Bytes used on drive ");
  out.printGlyphs(program.targetDrive);
}

// Columns 40-61 of the standard line, from colour 12: one row a column, in
// the order they are printed. Both ways of printing them walk these rows.
struct AttributeColumn {
  int column;           // where the text starts, counted from 1
  int colorBefore;      // set before the blanks up to it; -1: the colour at hand
  int color;            // set after the blanks, -1: none
  bool bright;          // `color` is of the bright half when the colours are
  bool colorWhenShown;  // `color` is set only when the text is shown
  int bit;              // the attribute bit that shows the text; 0: notArchiveOnly
  std::string_view text;
};
constexpr AttributeColumn kAttributeColumns[] = {
    {41, -1, 14, false, false, 0, "*"},
    {43, -1, 5, true, false, kArchive, "ARC"},
    {47, -1, 15, false, false, kDirectory, "DIR"},
    {51, -1, 9, false, true, kSystem, "SYS"},
    {55, 14, -1, false, false, kHidden, "HID"},
    {59, -1, 12, false, false, kReadOnly, "R-O"},
};

bool showsColumn(const AttributeColumn& row, int attribute) {
  return row.bit == 0 ? notArchiveOnly(attribute) != 0 : (attribute & row.bit) != 0;
}

template <class Out>
void putAttributeColumn(Out& out, const AttributeColumn& row, int attribute, int brightColors) {
  if (row.colorBefore >= 0) out.setColor(row.colorBefore);
  out.tabTo(row.column);
  const bool shown = showsColumn(row, attribute);
  if (row.color >= 0 && (shown || !row.colorWhenShown)) {
    out.setColor(row.color + (row.bright ? 8 * brightColors : 0));
  }
  if (shown) out.printText(row.text);
}

// Out is the console, a LineBuffer, or AttributeColumns, which keeps the
// text and pieces for the line built whole.
template <class Out>
void putAttributeColumns(Out& out, int attribute, int brightColors) {
  for (const AttributeColumn& row : kAttributeColumns) {
    putAttributeColumn(out, row, attribute, brightColors);
  }
}

template <class Out>
void printAttributeColumns(Out& out, const Program& program, int attribute) {
  putAttributeColumns(out, attribute, program.brightColors);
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
  out.printGlyphs(nameForm);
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

bool isStandardLayout(const Options& options) {
  return !options.barePaths && !options.fourColumns && !options.decimalDumpNames &&
         !options.twoColumns && !options.hexDumpNames && !options.showAllocated;
}

// Where the fields of the standard line start, counted from 0, and its
// longest end (the R-O of a read-only entry).
constexpr std::size_t kSizeColumn = kNameFormWidth;
constexpr std::size_t kMarkersColumn = kSizeColumn + kSizeMaskText.size();
constexpr std::size_t kDateColumn = kMarkersColumn + 2;                            // R and N
constexpr std::size_t kTimeColumn = kDateColumn + kMonthMaskText.size() + 6;       // "-dd-yy"
constexpr std::size_t kAttributesColumn = kTimeColumn + kHourMaskText.size() + 3;  // "mm" and a/p
constexpr std::size_t kStandardLineLength =
    static_cast<std::size_t>(std::end(kAttributeColumns)[-1].column - 1) +
    std::end(kAttributeColumns)[-1].text.size();

// Columns 40 to 58 or 61 of the standard line for one attribute and
// brightness: their text, the pieces a LineBuffer makes of them from colour
// 12, and the colour after them. Each text and each run of blanks is a piece
// of its own.
struct AttributeColumns {
  static constexpr std::size_t kLength = kStandardLineLength - kAttributesColumn;
  static constexpr std::size_t kMaxPieces = 16;

  void printText(std::string_view part) {
    std::memcpy(text + length, part.data(), part.size());
    piece(part.size());
  }
  void setColor(int to) { color = to; }
  // Blanks up to the column before `column`, as tabTo from a column before it.
  void tabTo(int column) {
    const std::size_t blanks = static_cast<std::size_t>(column - 1) - kAttributesColumn - length;
    std::memset(text + length, ' ', blanks);
    piece(blanks);
  }
  // The last `added` characters, one piece in the colour at hand.
  void piece(std::size_t added) {
    if (added == 0) return;
    pieces[pieceCount++] = TextPiece{color, added};
    length += added;
  }

  char text[kLength];
  std::size_t length = 0;
  TextPiece pieces[kMaxPieces];
  std::size_t pieceCount = 0;
  int color = 12;
};

AttributeColumns attributeColumnsOf(int attribute, int brightColors) {
  AttributeColumns columns;
  // Blanks past the columns' end, so that the line may take all of the text.
  std::memset(columns.text, ' ', AttributeColumns::kLength);
  putAttributeColumns(columns, attribute, brightColors);
  return columns;
}

// Built before main: a line asks for it with no test that it is built.
const std::array<AttributeColumns, 128> kAttributeColumnsTable = [] {
  std::array<AttributeColumns, 128> columns;
  for (int i = 0; i < 128; ++i) columns[i] = attributeColumnsOf(i & 0x3F, i >> 6);
  return columns;
}();

const AttributeColumns& attributeColumns(int attribute, int brightColors) {
  return kAttributeColumnsTable[(attribute & 0x3F) | (brightColors << 6)];
}

// Two characters of a decimal from 0 to 99; `lead` for a tens digit of 0.
// Taken from a table of the hundred pairs: a division costs more.
void putTwoDigits(char* at, int value, char lead) {
  static constexpr char kPairs[] =
      "00010203040506070809101112131415161718192021222324"
      "25262728293031323334353637383940414243444546474849"
      "50515253545556575859606162636465666768697071727374"
      "75767778798081828384858687888990919293949596979899";
  std::memcpy(at, kPairs + 2 * value, 2);
  if (value < 10) at[0] = lead;
}

// Columns 13-22 of a file: the size as sizeMask's mask gives it, right to
// left into ten blanks; false for a size of more than ten digits, which the
// mask gives wider. Up to 16 bytes at `at` are written.
bool putSizeField(char* at, std::int64_t size) {
  if (size < 0 || size > 9999999999) return false;
  const bool separators = size <= 9999999;
  char* end = fillBlanks(at, 10);
  auto rest = static_cast<std::uint64_t>(size);
  // Counted down to the next separator; below zero without separators.
  int untilSeparator = separators ? 3 : -1;
  for (;;) {
    *--end = static_cast<char>('0' + rest % 10);
    rest /= 10;
    if (rest == 0) return true;
    if (--untilSeparator == 0) {
      *--end = ',';
      untilSeparator = 3;
    }
  }
}

// The columns the fit rule leaves no room for the 12 of the name form in:
// from one of them the line is a line end and the line from column 1, as the
// first line after a directory's header of 80 columns.
constexpr int kNameFormFitsTo = 69;

// The standard line from column 1, the line of nearly every listing (and
// the first after a directory's header, from the line end the fit rule
// makes): the layout of printEntryFields with its columns fixed, written
// straight into one text at the fields' columns, with the pieces a
// LineBuffer would make of it. False where the columns are not fixed
// (another layout, a line begun within the row, a name, size or date field
// of another width): the caller goes the general way then.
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
  if (name.size() > kNameFormWidth || (!plain && (dot > 8 || name.size() - dot - 1 > 3))) {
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
  // The line, and room for the 16 bytes a run of blanks may write.
  char text[kStandardLineLength + 16];
  // Columns 1-12: the name form.
  fillBlanks(text, kNameFormWidth);
  if (plain) {
    copySmall(text, name);
  } else {
    // The parts' bounds are checked above: no substr, which checks them again.
    copySmall(text, std::string_view(name.data(), dot));
    copySmall(text + 9, std::string_view(name.data() + dot + 1, name.size() - dot - 1));
  }
  // Every other character of the line is printable ASCII, and the form holds
  // all of the name but its dot: a form that is needs no encoding.
  std::uint64_t head = 0;
  std::uint64_t tail = 0;
  std::memcpy(&head, text, 8);
  std::memcpy(&tail, text + 4, 8);
  const bool printableAscii = isPrintableAsciiWord(head) && isPrintableAsciiWord(tail);
  // Columns 13-22: the size or {DIR}; 23-24: no markers in this layout.
  if (directory) {
    std::memcpy(text + kSizeColumn, "  {DIR}   ", 10);
  } else if (!putSizeField(text + kSizeColumn, size)) {
    return false;
  }
  text[kMarkersColumn] = ' ';
  text[kMarkersColumn + 1] = ' ';
  // Columns 25-32: the date; 33-39: the time.
  char* date = text + kDateColumn;
  putTwoDigits(date, entry.month, ' ');
  date[2] = '-';
  putTwoDigits(date + 3, entry.day, '0');
  date[5] = '-';
  putTwoDigits(date + 6, year, '0');
  char* time = text + kTimeColumn;
  time[0] = ' ';
  putTwoDigits(time + 1, hour, ' ');
  time[3] = ':';
  putTwoDigits(time + 4, entry.minute, '0');
  time[6] = letter;
  // Columns 40 on: the attributes.
  const AttributeColumns& attributes = attributeColumns(entry.attribute, program.brightColors);
  std::memcpy(text + kAttributesColumn, attributes.text, AttributeColumns::kLength);

  const int bright = 8 * program.brightColors;
  // Set one by one: an initialiser would zero all the places after them too.
  TextPiece pieces[5 + AttributeColumns::kMaxPieces];
  pieces[0] = {entryColour, kSizeColumn};
  pieces[1] = {directory ? entryColour : 5 + bright, kMarkersColumn - kSizeColumn};
  pieces[2] = {directory ? 6 + bright : 5 + bright, kDateColumn - kMarkersColumn};
  pieces[3] = {3 + bright, kTimeColumn - kDateColumn};
  pieces[4] = {4 + bright, kAttributesColumn - kTimeColumn};
  for (std::size_t i = 0; i < attributes.pieceCount; ++i) pieces[5 + i] = attributes.pieces[i];

  if (column != 1) program.console.newLine();
  program.console.printPieces(std::string_view(text, kAttributesColumn + attributes.length),
                              std::span<const TextPiece>(pieces, 5 + attributes.pieceCount),
                              attributes.color, printableAscii);
  return true;
}

}  // namespace

std::string formatName12(std::string_view name, int attribute) {
  const std::size_t dot = name.find('.');
  if (dot == std::string_view::npos || (attribute & kDirectory)) {
    std::string form(name);
    if (form.size() < kNameFormWidth) form.resize(kNameFormWidth, ' ');
    return form;
  }
  // Eight columns of the base, a blank, three of the extension.
  std::string form(kNameFormWidth, ' ');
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
