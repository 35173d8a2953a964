#include "platform/terminal/terminal_display.h"

#include <array>
#include <string_view>
#include <utility>

namespace vex {

namespace {

// The SGR of a console colour. The full form starts with "0" so that nothing
// of what the terminal had before stays; the short one only sets the colour
// and the blink, which is enough after one of our own colours without blink.
std::string sgrText(int color, bool full) {
  static constexpr int kAnsiOf[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  const int base = (color & 15) < 8 ? 30 : 90;
  std::string sgr = full ? "\x1b[0;" : "\x1b[";
  if (color >= 16) sgr += "5;";
  sgr += std::to_string(base + kAnsiOf[color & 7]);
  sgr += 'm';
  return sgr;
}

// The SGRs of every console colour, made once: a listing changes colour
// several times on each line.
struct SgrTable {
  std::array<std::string, 32> full;
  std::array<std::string, 32> brief;
  SgrTable() {
    for (int color = 0; color < 32; ++color) {
      full[static_cast<std::size_t>(color)] = sgrText(color, true);
      brief[static_cast<std::size_t>(color)] = sgrText(color, false);
    }
  }
};

// The SGR of a console colour 0-31; empty for any other number.
std::string_view sgrFor(int color, bool full) {
  static const SgrTable kTable;
  if (color < 0 || color >= 32) return {};
  const auto index = static_cast<std::size_t>(color);
  return full ? kTable.full[index] : kTable.brief[index];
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
  // Only blink has to be switched off by a reset; after one of our colours
  // without it, the short form does (a listing's bytes on a terminal are mostly
  // colour changes).
  const bool full = emittedColor_ < 0 || (emittedColor_ >= 16 && color_ < 16);
  std::string_view sgr = sgrFor(color_, full);
  if (sgr.empty()) {
    otherSgr_ = sgrText(color_, full);
    sgr = otherSgr_;
  }
  emittedColor_ = color_;
  colourWritten_ = true;
  return sgr;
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
  if (text.find_first_not_of(' ') != std::string_view::npos) emitColour();
  writeCp437(output_, text, abilities_.encoding);
  column_ += static_cast<int>(text.size());
}

void TerminalDisplay::putPieces(std::string_view text, std::span<const TextPiece> pieces,
                                int color) {
  // A line of the listing: its characters need no encoding and no prompt is
  // kept, so its colour changes and characters are put together first, as
  // putText would write them, and go out as one write.
  if (!onPromptRow_ && isPrintableAsciiText(text)) {
    line_.clear();
    for (const TextPiece& piece : pieces) {
      const std::string_view part = text.substr(0, piece.length);
      text.remove_prefix(piece.length);
      color_ = piece.color;
      if (part.empty()) continue;
      swallowNewLine_ = false;
      if (part.find_first_not_of(' ') != std::string_view::npos) line_ += colourChange();
      line_ += part;
      column_ += static_cast<int>(part.size());
    }
    if (!line_.empty()) output_.write(line_);
    color_ = color;
    return;
  }
  for (const TextPiece& piece : pieces) {
    color_ = piece.color;
    putText(text.substr(0, piece.length));
    text.remove_prefix(piece.length);
  }
  color_ = color;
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
