#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "platform/field_mask.h"

namespace vex {

/// A run of a built line's text drawn in one colour, as one putText.
struct TextPiece {
  int color;
  std::size_t length;
};

/// Where the console's characters go: the 80 x 25 virtual screen, an ANSI
/// terminal or redirected output. The console decides every break; a backend
/// only draws. A screen of R rows scrolls rows 1 to R-1; row R is reached only
/// by locate.
class DisplayBackend {
 public:
  virtual ~DisplayBackend() = default;
  /// True when a character after column 80 wraps to the next row (screen and
  /// terminal); false for redirected output, where the column keeps counting.
  virtual bool wrapsAtColumn80() const = 0;
  /// Draws one code page 437 character at the cursor and moves right: every
  /// code as the PC screen draws it, 0 as a blank and the control codes 01h-1Fh
  /// and 7Fh as their glyphs (07h and 0Dh too: the console sounds a bell or
  /// ends a line through bell and newLine, never through a character).
  virtual void putChar(unsigned char ch) = 0;
  /// Draws the characters one after another as putChar does. Where rows wrap
  /// the text ends by column 80.
  virtual void putText(std::string_view text) {
    for (char c : text) putChar(static_cast<unsigned char>(c));
  }
  /// Draws the characters as as many putChar calls would, byte for byte.
  /// Where rows wrap the text ends by column 80: the console's way with a
  /// text that wraps.
  virtual void putChars(std::string_view text) {
    for (char c : text) putChar(static_cast<unsigned char>(c));
  }
  /// The screen's rows R, 3 or more: 25 unless a terminal tells its own, asked
  /// again on every call, since its window may have been resized meanwhile.
  virtual int rows() { return 25; }
  /// Moves to column 1 of the next row (scrolling rows 1 to R-1 on a screen).
  virtual void newLine() = 0;
  /// Sounds the bell; takes no column.
  virtual void bell() = 0;
  /// Colour of the following characters, 0-31 (16-31 blinking).
  virtual void setColor(int color) = 0;
  /// Moves the cursor to row 1-R, column 1-80.
  virtual void locate(int row, int column) = 0;
  /// Blanks the screen, cursor to row 1, column 1.
  virtual void clearScreen() = 0;
  /// Hands buffered output on.
  virtual void flush() {}
  /// Draws the pieces of the text in turn, each as setColor(piece.color) and
  /// putText of its characters would, then takes color as the colour. The
  /// pieces' lengths add up to the text's; each one is a text putText takes.
  virtual void putPieces(std::string_view text, std::span<const TextPiece> pieces, int color) {
    for (const TextPiece& piece : pieces) {
      setColor(piece.color);
      putText(text.substr(0, piece.length));
      text.remove_prefix(piece.length);
    }
    setColor(color);
  }
  /// putPieces of a text that is all printable ASCII (0x20-0x7E), the same
  /// byte in every encoding: what putPieces draws, without looking.
  virtual void putAsciiPieces(std::string_view text, std::span<const TextPiece> pieces, int color) {
    putPieces(text, pieces, color);
  }
};

class Console;

/// Told by the console before it begins a row, once the rows it was asked to
/// watch are all begun: where a pager decides whether the row may scroll.
class RowWatch {
 public:
  virtual ~RowWatch() = default;
  /// The console is about to begin a row; it begins it when this returns.
  virtual void beforeRow() = 0;
};

/// Whether the text holds a bell or a line end, the codes the console acts on
/// in its own texts.
bool holdsBellOrLineEnd(std::string_view text);
/// True for printable ASCII (0x20-0x7E), the same byte in every encoding.
inline bool isPrintableAscii(unsigned char ch) { return ch >= 0x20 && ch < 0x7F; }
/// True when every character of the text is printable ASCII.
bool isPrintableAsciiText(std::string_view text);

/// One line of console output built in memory before it is drawn, by the
/// console's rules from the column the console stands at. What those rules
/// would break or wrap (the fit rule after the line's first text, a tab stop
/// behind the column, a column past 80 on a screen, a bell or a line end of
/// printText, a line too long for the buffer) is not built: the line is then
/// spilled, and the caller prints it through the console itself. The fit
/// rule before anything of the line is only the row ended first.
class LineBuffer {
 public:
  explicit LineBuffer(const Console& console);
  LineBuffer(const LineBuffer&) = delete;
  LineBuffer& operator=(const LineBuffer&) = delete;

  /// Console::printText.
  void printText(std::string_view text);
  /// Console::printGlyphs.
  void printGlyphs(std::string_view text);
  /// Console::printUsing.
  void printUsing(const FieldMask& mask, std::int64_t value);
  /// Console::tabTo.
  void tabTo(int column);
  /// Console::setColor.
  void setColor(int color);
  /// True once something could not be built; nothing of the line is usable.
  bool spilled() const { return spilled_; }

 private:
  friend class Console;
  static constexpr std::size_t kCapacity = 160;
  // A hexadecimal dump, each code and its blank an item, takes 38.
  static constexpr std::size_t kMaxPieces = 48;

  /// Room for a text of up to length characters at the end, or spills.
  char* room(std::size_t length);
  /// The fit rule before a text of that length, as far as a line can be
  /// built across it; false once spilled.
  bool fits(std::size_t length);
  /// The length characters just put at the end become one piece; `checked`
  /// when they may hold a bell or a line end.
  void addPiece(std::size_t length, bool checked);

  // Room past the capacity for the 16 bytes a short run of blanks writes.
  char text_[kCapacity + 16];
  std::size_t size_ = 0;
  TextPiece pieces_[kMaxPieces];
  std::size_t pieceCount_ = 0;
  int column_;
  int color_;
  bool wraps_;
  bool spilled_ = false;
  // The fit rule ended the row before the first text of the line: the line
  // is drawn from column 1 of the next row.
  bool newLineFirst_ = false;
};

/// The 80-column text console: fit rule, the tracked column 1-81 with the
/// pending state after column 80, tab stops, field masks and colours.
///
/// Two kinds of text meet here. The program's own texts (messages, masks,
/// labels) go through printText and printLine, where code 7 sounds the bell
/// and code 13 ends the line. Text that came from a disk or from the command
/// tail (names, paths, volume labels, the headers that hold them) goes
/// through printGlyphs, where every code is a character of the screen: a
/// name can neither ring the bell nor break a line.
class Console {
 public:
  explicit Console(DisplayBackend& backend);

  /// Fit rule, then the text; no line end. Code 7 sounds the bell and takes
  /// no column, code 13 is a line end.
  void printText(std::string_view text);
  /// Fit rule, then the text with every code drawn as its character, 7 and
  /// 13 included; no line end.
  void printGlyphs(std::string_view text);
  /// Fit rule, then the text and a line end.
  void printLine(std::string_view text = {});
  /// numberText of the value and one blank, one item under the fit rule.
  void printNumber(std::int64_t value);
  /// Prefix, field and suffix of the mask, character by character, no fit rule.
  void printUsing(const FieldMask& mask, std::int64_t value);
  void printUsing(std::string_view mask, std::int64_t value);
  /// A literal mask; without it the two overloads above are ambiguous.
  void printUsing(const char* mask, std::int64_t value);
  /// Blanks up to the column before n; a line end first when already past it.
  void tabTo(int column);
  /// Colour 0-31; anything else is error 5.
  void setColor(int color);
  /// Row 1-R, column 1-80, R the last answer of rows(); anything else is error 5.
  void locate(int row, int column);
  /// The screen's rows, asked of the backend now: 25, or a terminal's own.
  int rows();
  /// Blank screen, cursor to row 1, column 1.
  void clearScreen();
  /// Writes a line end.
  void newLine();
  /// Writes the line end after the last line of the output. The row it
  /// begins is left empty for what the system writes next (the shell's
  /// prompt): a screen that held the output's last page holds it still, so
  /// no watch is told of this row.
  void endLastLine();
  /// Rows begun since the console was made: every line end and every wrap to
  /// the next row counts one, a locate none. The row the cursor stands on is
  /// row number rowsBegun().
  std::uint64_t rowsBegun() const { return rowsBegun_; }
  /// Tells `watch` before the console begins a row while rowsBegun() is
  /// `from` or more; nullptr watches nothing. The colour in force when the
  /// watch is told is in force again after it.
  void watchRows(RowWatch* watch, std::uint64_t from);
  /// For a caller whose next output begins a row: tells the watch now what
  /// it would be told then, so that it acts before anything in between.
  void expectRow();
  void flush();
  /// Draws a line built from the column the console stands at, not spilled.
  void printBuffered(const LineBuffer& line);
  /// Draws a line built from the column the console stands at, in pieces as
  /// a LineBuffer makes them, its colour `color` afterwards: every code of the
  /// text is drawn as its character, and the text ends by column 80 where
  /// rows wrap, so no rule of the console breaks it. `printableAscii` when the
  /// text is known to be all printable ASCII.
  /// Inline: it is the last step of nearly every line of a listing.
  void printPieces(std::string_view text, std::span<const TextPiece> pieces, int color,
                   bool printableAscii = false) {
    if (printableAscii) {
      backend_.putAsciiPieces(text, pieces, color);
    } else {
      backend_.putPieces(text, pieces, color);
    }
    column_ += static_cast<int>(text.size());
    color_ = color;
  }
  /// True when a character after column 80 wraps to the next row.
  bool wrapsAtColumn80() const { return backend_.wrapsAtColumn80(); }

  /// The tracked column: 1-81 on a screen, counting on past 81 when redirected.
  int column() const { return column_; }
  int color() const { return color_; }

 private:
  void fitRule(std::size_t length);
  /// Every row the console begins, as a line end or a wrap: the watch first.
  void beginRow();
  void tellWatch();
  void writeChar(unsigned char ch);
  /// A program text: a bell or a line end in it acts.
  void writeText(std::string_view text);
  /// Every code of the text drawn as its character.
  void writeGlyphs(std::string_view text);

  DisplayBackend& backend_;
  int rows_ = 25;
  int column_ = 1;
  int color_ = 7;
  std::uint64_t rowsBegun_ = 0;
  RowWatch* watch_ = nullptr;
  // The row count from which the watch is told; never reached without one.
  std::uint64_t watchFrom_ = UINT64_MAX;
};

}  // namespace vex
