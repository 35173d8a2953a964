#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/console.h"
#include "platform/terminal/byte_sink.h"
#include "platform/terminal/terminal_abilities.h"

namespace vex {

/// An ANSI terminal on standard output. The console makes every line break
/// itself (wrapsAtColumn80), so the terminal's own wrap is never relied on.
///
/// Colour number n becomes SGR 30 + ANSI(n & 7) for n & 15 below 8 and
/// 90 + ANSI(n & 7) above, with the PC order {0,4,2,6,1,5,3,7} of the ANSI
/// colours, and "5" (blink) added for 16-31; each starts with "0" so that
/// nothing of the previous colour stays. One is written only when a character
/// other than a blank is about to be drawn in a colour other than the last one
/// written: no background colour is ever set, so a blank looks the same in
/// every colour, and the blanks between a listing's columns need none.
///
/// The screen has the terminal's rows R (25 when it has fewer than 3 or cannot
/// tell), asked again whenever the console asks for them. The terminal's
/// absolute row is not known, so locate works relative to the listing (the
/// page prompt is its only user):
/// - locate(R, c) first: on an open line (column > 1) "\r\n" moves to the
///   row below it, remembered as "moved down"; at column 1 the row is empty
///   and the prompt stays on it. Then "\r" and "\x1b[<c-1>C".
/// - locate(R, c) again while on that row: "\r" and the move right.
/// - locate(r < R, c): "\x1b[A" back up when we moved down, then "\r" and the
///   move right. Right after clearScreen, while the row is known, an absolute
///   "\x1b[<r>;<c>H" is used instead.
/// Without cursor moves (TERM=dumb) the moves right are blanks, clearScreen
/// only ends an open line, and since the cursor cannot go back up after the
/// prompt, it goes to column 1 of the prompt's row, and the line end that
/// follows directly is swallowed: the cursor already stands at column 1 of a
/// blank row. A scrolling region is never set, so the scrollback stays the
/// user's.
class TerminalDisplay final : public DisplayBackend {
 public:
  /// windowRows gives the terminal's rows as the system reports them, 0 when
  /// unknown; without it the screen has 25. notePrompt is told, once the page
  /// prompt has gone out, the last column it takes on the cursor's row, and 0
  /// once it no longer shows: the host's signal handlers erase it there.
  TerminalDisplay(ByteSink& output, TerminalAbilities abilities,
                  std::function<int()> windowRows = nullptr,
                  std::function<void(int)> notePrompt = nullptr);
  TerminalDisplay(const TerminalDisplay&) = delete;
  TerminalDisplay& operator=(const TerminalDisplay&) = delete;
  /// finish(), swallowing a closed output.
  ~TerminalDisplay() override;

  bool wrapsAtColumn80() const override { return true; }
  int rows() override;
  void putChar(unsigned char ch) override;
  void putText(std::string_view text) override;
  void putChars(std::string_view text) override;
  void putPieces(std::string_view text, std::span<const TextPiece> pieces, int color) override;
  void putAsciiPieces(std::string_view text, std::span<const TextPiece> pieces, int color) override;
  void newLine() override;
  void bell() override;
  void setColor(int color) override;
  void locate(int row, int column) override;
  void clearScreen() override;
  void flush() override;

  /// Leaves the cursor at the start of an empty line for the shell: erases a
  /// page prompt still showing (a stop at the prompt) and stays on its row, or
  /// ends an open line (a stop during the listing); resets the colour if one
  /// was written, and flushes. Throws OutputClosed.
  void finish();
  /// After a job stop the shell had the terminal: the colour was reset and a
  /// page prompt erased. The next colour goes out in full, and a prompt that
  /// showed is drawn again, in its colours, on the cursor's row.
  void redrawAfterStop();

 private:
  void moveRight(int column);
  /// Writes the SGR of the current colour when it differs from the last one.
  void emitColour();
  /// The SGR emitColour writes, taken as written; empty when none is due.
  /// Its data has 16 bytes, which may be copied whole.
  std::string_view colourChange();
  void lineDown();
  /// putPieces of a printable ASCII text off the prompt row: one write.
  void putLine(std::string_view text, std::span<const TextPiece> pieces, int color);
  /// Keeps what is drawn on the prompt row, for redrawAfterStop.
  void keepPromptText(std::string_view text);
  /// True while the prompt row shows more than blanks.
  bool promptShows() const;
  /// Leaving the prompt row: a signal then no longer erases a prompt.
  void forgetPrompt();

  ByteSink& output_;
  TerminalAbilities abilities_;
  std::function<int()> windowRows_;
  std::function<void(int)> notePrompt_;
  int rows_ = 25;
  int color_ = 7;
  int emittedColor_ = -1;  // colour of the last SGR written, -1 for none
  bool colourWritten_ = false;
  std::string line_;  // room for the bytes of a line put together by putPieces
  int column_ = 1;
  bool onPromptRow_ = false;
  bool movedDown_ = false;
  bool swallowNewLine_ = false;
  // What the prompt row holds since its last locate: runs of one colour.
  struct PromptRun {
    int color;
    std::string text;
  };
  int promptColumn_ = 1;
  std::vector<PromptRun> promptRuns_;
  bool promptNoted_ = false;  // notePrompt knows of the prompt
  // The absolute row, known from a clearScreen until the screen may scroll.
  bool rowKnown_ = false;
  int row_ = 1;
  // When the buffer last went out: a slow walk must not leave the screen behind.
  std::chrono::steady_clock::time_point lastFlush_ = std::chrono::steady_clock::now();
};

}  // namespace vex
