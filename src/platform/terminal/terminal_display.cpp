#include "platform/terminal/terminal_display.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <utility>

#include "platform/small_copy.h"

namespace vex {

namespace {

// The bytes of an SGR in a block of fixed size, which is copied whole: a
// listing changes colour several times on each line.
struct SgrBlock {
  char bytes[16] = {};
  std::size_t size = 0;
  constexpr void add(char byte) { bytes[size++] = byte; }
};

// The SGR of a console colour. The full form starts with "0" so that nothing
// of what the terminal had before stays; the short one only sets the colour
// and the blink, which is enough after one of our own colours without blink.
constexpr SgrBlock sgrOf(int color, bool full) {
  constexpr int kAnsiOf[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  const int code = ((color & 15) < 8 ? 30 : 90) + kAnsiOf[color & 7];
  SgrBlock sgr;
  sgr.add('\x1b');
  sgr.add('[');
  if (full) {
    sgr.add('0');
    sgr.add(';');
  }
  if (color >= 16) {
    sgr.add('5');
    sgr.add(';');
  }
  sgr.add(static_cast<char>('0' + code / 10));
  sgr.add(static_cast<char>('0' + code % 10));
  sgr.add('m');
  return sgr;
}

// Every colour number has the SGR of one of 0-31: the blink of 16 and above
// and the colour of its low four bits. Indexed by full * 32 + that number.
constexpr std::array<SgrBlock, 64> kSgrTable = [] {
  std::array<SgrBlock, 64> table;
  for (int color = 0; color < 32; ++color) {
    table[static_cast<std::size_t>(color)] = sgrOf(color, false);
    table[static_cast<std::size_t>(32 + color)] = sgrOf(color, true);
  }
  return table;
}();

const SgrBlock& sgrFor(int color, bool full) {
  const int index = (full ? 32 : 0) + (color >= 16 ? 16 : 0) + (color & 15);
  return kSgrTable[static_cast<std::size_t>(index)];
}

// The SGR from the colour of the last one written (-1 for none) to another.
// Only blink has to be switched off by a reset; after one of our colours
// without it, the short form does (a listing's bytes on a terminal are mostly
// colour changes).
const SgrBlock& sgrChange(int from, int to) {
  return sgrFor(to, from < 0 || (from >= 16 && to < 16));
}

// False for an empty text or one of blanks only, which looks the same in
// every colour. Tested eight characters at a time, the last eight overlapping
// the ones before.
bool holdsNonBlank(std::string_view text) {
  if (text.empty()) return false;
  if (text.front() != ' ') return true;
  if (text.size() < 8) return text.find_first_not_of(' ') != std::string_view::npos;
  constexpr std::uint64_t kBlanks = 0x2020202020202020u;
  std::uint64_t word = 0;
  for (std::size_t at = 0; at + 8 < text.size(); at += 8) {
    std::memcpy(&word, text.data() + at, 8);
    if (word != kBlanks) return true;
  }
  std::memcpy(&word, text.data() + text.size() - 8, 8);
  return word != kBlanks;
}

}  // namespace

TerminalDisplay::TerminalDisplay(ByteSink& output, TerminalAbilities abilities,
                                 std::function<int()> windowRows,
                                 std::function<void(int)> notePrompt)
    : output_(output),
      abilities_(abilities),
      windowRows_(std::move(windowRows)),
      notePrompt_(std::move(notePrompt)) {}

int TerminalDisplay::rows() {
  if (!windowRows_) return rows_;
  const int reported = windowRows_();
  // Too few rows for a line and the prompt below it, or no size at all: the
  // screen of the description.
  rows_ = reported >= 3 ? reported : 25;
  return rows_;
}

TerminalDisplay::~TerminalDisplay() {
  try {
    finish();
  } catch (...) {
    // Standard output is gone; the run ends quietly.
  }
}

std::string_view TerminalDisplay::colourChange() {
  if (!abilities_.colours || color_ == emittedColor_) return {};
  const SgrBlock& sgr = sgrChange(emittedColor_, color_);
  emittedColor_ = color_;
  colourWritten_ = true;
  return std::string_view(sgr.bytes, sgr.size);
}

void TerminalDisplay::emitColour() {
  if (const std::string_view sgr = colourChange(); !sgr.empty()) output_.write(sgr);
}

void TerminalDisplay::putChar(unsigned char ch) {
  swallowNewLine_ = false;
  if (onPromptRow_) keepPromptText(std::string_view(reinterpret_cast<const char*>(&ch), 1));
  if (ch != ' ') emitColour();
  ++column_;
  putCp437(output_, ch, abilities_.encoding);
}

void TerminalDisplay::putText(std::string_view text) {
  if (text.empty()) return;
  swallowNewLine_ = false;
  if (onPromptRow_) keepPromptText(text);
  // Blanks look the same in every colour, so a text of blanks changes none.
  if (holdsNonBlank(text)) emitColour();
  writeCp437(output_, text, abilities_.encoding);
  column_ += static_cast<int>(text.size());
}

void TerminalDisplay::putChars(std::string_view text) {
  // putChar writes the colour change in front of the first character that is
  // not a blank, putText in front of the text: the blanks before it go first.
  const std::size_t firstDrawn = std::min(text.find_first_not_of(' '), text.size());
  putText(text.substr(0, firstDrawn));
  putText(text.substr(firstDrawn));
}

void TerminalDisplay::putLine(std::string_view text, std::span<const TextPiece> pieces, int color) {
  // A line of the listing: its characters need no encoding and no prompt is
  // kept, so its colour changes and characters are put together first, as
  // putText would write them, and go out as one write. The characters between
  // two colour changes are copied at once, and each change as its whole block
  // of 16 bytes, so the line has room for that many. The state of the colour
  // is kept in locals meanwhile: a store into the line may alias any member.
  const std::size_t room = text.size() + pieces.size() * sizeof(SgrBlock::bytes);
  if (line_.size() < room) line_.resize(room);
  char* const start = line_.data();
  char* at = start;
  const bool colours = abilities_.colours;
  int emitted = emittedColor_;
  bool changed = false;
  const char* next = text.data();
  const char* const end = next + text.size();
  const char* copied = next;  // the first character not in the line yet
  for (const TextPiece& piece : pieces) {
    const char* const part = next;
    next += std::min(piece.length, static_cast<std::size_t>(end - next));
    if (!colours || piece.color == emitted) continue;
    if (!holdsNonBlank(std::string_view(part, static_cast<std::size_t>(next - part)))) continue;
    at = copySmall(at, std::string_view(copied, static_cast<std::size_t>(part - copied)));
    const SgrBlock& sgr = sgrChange(emitted, piece.color);
    std::memcpy(at, sgr.bytes, sizeof sgr.bytes);
    at += sgr.size;
    emitted = piece.color;
    changed = true;
    copied = part;
  }
  at = copySmall(at, std::string_view(copied, static_cast<std::size_t>(next - copied)));
  if (changed) {
    emittedColor_ = emitted;
    colourWritten_ = true;
  }
  const auto drawn = static_cast<std::size_t>(next - text.data());
  if (drawn > 0) {
    swallowNewLine_ = false;
    column_ += static_cast<int>(drawn);
    output_.write(std::string_view(start, static_cast<std::size_t>(at - start)));
  }
  color_ = color;
}

void TerminalDisplay::putPieces(std::string_view text, std::span<const TextPiece> pieces,
                                int color) {
  if (!onPromptRow_ && isPrintableAsciiText(text)) {
    putLine(text, pieces, color);
    return;
  }
  for (const TextPiece& piece : pieces) {
    color_ = piece.color;
    putText(text.substr(0, piece.length));
    text.remove_prefix(piece.length);
  }
  color_ = color;
}

// The console has told the text printable already.
void TerminalDisplay::putAsciiPieces(std::string_view text, std::span<const TextPiece> pieces,
                                     int color) {
  if (!onPromptRow_) {
    putLine(text, pieces, color);
    return;
  }
  putPieces(text, pieces, color);
}

void TerminalDisplay::lineDown() {
  output_.write("\r\n");
  column_ = 1;
  if (rowKnown_ && ++row_ > rows_ - 1) rowKnown_ = false;
  // The buffer saves writes on a fast listing; on a slow one (a network file
  // system) the lines must still reach the screen as they come.
  const auto now = std::chrono::steady_clock::now();
  if (now - lastFlush_ >= std::chrono::milliseconds(50)) {
    output_.flush();
    lastFlush_ = now;
  }
}

void TerminalDisplay::newLine() {
  if (swallowNewLine_) {
    swallowNewLine_ = false;
    return;
  }
  lineDown();
  if (onPromptRow_) forgetPrompt();
  onPromptRow_ = false;
  movedDown_ = false;
}

void TerminalDisplay::bell() { output_.write("\a"); }

void TerminalDisplay::setColor(int color) { color_ = color; }

void TerminalDisplay::moveRight(int column) {
  output_.write("\r");
  if (column > 1) {
    if (abilities_.cursorMoves) {
      output_.write("\x1b[" + std::to_string(column - 1) + "C");
    } else {
      output_.write(std::string(static_cast<std::size_t>(column - 1), ' '));
    }
  }
  column_ = column;
}

void TerminalDisplay::locate(int row, int column) {
  // Still owed after the way back from a prompt without cursor moves: the
  // console takes the cursor to be at the end of the last line, and it stands
  // on the blank row below it.
  const bool lineEndOwed = swallowNewLine_;
  swallowNewLine_ = false;
  if (onPromptRow_) forgetPrompt();
  if (row == rows_) {
    promptColumn_ = column;
    if (!onPromptRow_) {
      onPromptRow_ = true;
      movedDown_ = column_ > 1 || lineEndOwed;
      if (column_ > 1) lineDown();
    }
    moveRight(column);
    return;
  }

  const bool backFromPrompt = onPromptRow_ && movedDown_;
  onPromptRow_ = false;
  movedDown_ = false;
  if (!abilities_.cursorMoves) {
    if (!backFromPrompt) {
      moveRight(column);
      return;
    }
    // The cursor cannot go back up to the end of the last line: it stays at
    // column 1 of the blank prompt row, where the next line would begin.
    output_.write("\r");
    column_ = 1;
    swallowNewLine_ = true;
    return;
  }
  if (backFromPrompt) {
    output_.write("\x1b[A");
    if (rowKnown_) --row_;
    moveRight(column);
    return;
  }
  if (rowKnown_) {
    output_.write("\x1b[" + std::to_string(row) + ";" + std::to_string(column) + "H");
    row_ = row;
    column_ = column;
    return;
  }
  moveRight(column);
}

void TerminalDisplay::clearScreen() {
  if (onPromptRow_) forgetPrompt();
  onPromptRow_ = false;
  movedDown_ = false;
  swallowNewLine_ = false;
  if (!abilities_.cursorMoves) {
    if (column_ > 1) lineDown();
    return;
  }
  output_.write("\x1b[H\x1b[2J");
  column_ = 1;
  rowKnown_ = true;
  row_ = 1;
}

void TerminalDisplay::flush() {
  output_.flush();
  // Only now is the prompt on the screen, where a signal may erase it.
  if (notePrompt_ && !promptNoted_ && promptShows()) {
    notePrompt_(column_ - 1);
    promptNoted_ = true;
  }
}

void TerminalDisplay::keepPromptText(std::string_view text) {
  if (promptRuns_.empty() || promptRuns_.back().color != color_) {
    promptRuns_.push_back({color_, std::string()});
  }
  promptRuns_.back().text.append(text);
}

bool TerminalDisplay::promptShows() const {
  if (!onPromptRow_) return false;
  for (const PromptRun& run : promptRuns_) {
    if (run.text.find_first_not_of(' ') != std::string::npos) return true;
  }
  return false;
}

void TerminalDisplay::forgetPrompt() {
  promptRuns_.clear();
  if (!promptNoted_) return;
  notePrompt_(0);
  promptNoted_ = false;
}

void TerminalDisplay::redrawAfterStop() {
  emittedColor_ = -1;
  if (!promptShows()) return;
  // Drawn as before, it takes as many columns, so what the handlers were told
  // of it still holds.
  std::vector<PromptRun> runs;
  runs.swap(promptRuns_);
  const int color = color_;
  moveRight(promptColumn_);
  for (const PromptRun& run : runs) {
    color_ = run.color;
    putText(run.text);
  }
  color_ = color;
}

void TerminalDisplay::finish() {
  if (promptShows()) {
    // A stop key or signal at the prompt: the shell's prompt gets a row of
    // its own.
    output_.write("\r");
    output_.write(std::string(static_cast<std::size_t>(column_ - 1), ' '));
    output_.write("\r");
    column_ = 1;
    forgetPrompt();
  } else if (column_ > 1) {
    // An open line (a stop during the listing): the shell's prompt gets a
    // row of its own.
    lineDown();
  }
  if (colourWritten_) {
    output_.write("\x1b[0m");
    colourWritten_ = false;
    emittedColor_ = -1;
  }
  output_.flush();
}

}  // namespace vex
