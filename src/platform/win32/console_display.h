#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <string_view>

#include "platform/console.h"

namespace vex::win32 {

/// What a screen buffer tells of itself (GetConsoleScreenBufferInfo).
struct ScreenState {
  COORD size{};
  COORD cursor{};
  SMALL_RECT window{};
  WORD attributes = 0;
};

/// The few console calls the attribute display makes, so that it can be
/// shown against a screen buffer of the tests as well.
class ScreenBuffer {
 public:
  virtual ~ScreenBuffer() = default;
  /// False when the buffer cannot tell.
  virtual bool state(ScreenState& state) = 0;
  /// WriteConsoleW with processed output: CR, LF and BEL act. Throws
  /// OutputClosed when the console cannot be written.
  virtual void write(std::wstring_view text) = 0;
  virtual void setAttribute(WORD attribute) = 0;
  virtual void setCursor(COORD position) = 0;
  /// Blanks count cells from position on, in the attribute.
  virtual void fill(COORD position, DWORD count, WORD attribute) = 0;
};

/// The console calls on a screen buffer handle.
class ConsoleScreen final : public ScreenBuffer {
 public:
  explicit ConsoleScreen(HANDLE console) : console_(console) {}
  bool state(ScreenState& state) override;
  void write(std::wstring_view text) override;
  void setAttribute(WORD attribute) override;
  void setCursor(COORD position) override;
  void fill(COORD position, DWORD count, WORD attribute) override;

 private:
  HANDLE console_;
};

/// The rows of the console window, 0 when the buffer cannot tell.
int windowRows(ScreenBuffer& screen);

/// A console without virtual-terminal sequences: colours as PC attributes
/// (colour n is the foreground nibble, the background stays the one the
/// console had at start; blink is left out, 16-31 draw as 0-15), the cursor
/// through SetConsoleCursorPosition in the window, the characters as UTF-16
/// of code page 437.
///
/// As on a terminal, an attribute is set only when a character other than a
/// blank is drawn in a colour other than the one set last, and the page
/// prompt stands on the row directly below the last listing line: locate(R,
/// c) on an open line moves down a row first (scrolling at the bottom of the
/// window), and a locate back above it returns to the row above the prompt.
/// Any other locate(r, c) is row r of the window. The console's own wrap at
/// the end of an 80-column row counts as the line end that follows it.
class ConsoleDisplay final : public DisplayBackend {
 public:
  /// notePrompt is told, once the page prompt has gone out, the last column
  /// it takes on the cursor's row, and 0 once it no longer shows: the Ctrl
  /// handler erases it there.
  ConsoleDisplay(ScreenBuffer& screen, bool colours, std::function<void(int)> notePrompt = nullptr);
  ConsoleDisplay(const ConsoleDisplay&) = delete;
  ConsoleDisplay& operator=(const ConsoleDisplay&) = delete;
  /// finish(), swallowing a console that can no longer be written.
  ~ConsoleDisplay() override;

  bool wrapsAtColumn80() const override { return true; }
  int rows() override;
  void putChar(unsigned char ch) override;
  void putText(std::string_view text) override;
  void newLine() override;
  void bell() override;
  void setColor(int color) override;
  void locate(int row, int column) override;
  void clearScreen() override;
  void flush() override;

  /// As TerminalDisplay::finish: a page prompt still showing erased and the
  /// cursor at column 1 of its row, else an open line ended; the attribute
  /// of the start put back. Throws OutputClosed.
  void finish();

 private:
  /// Writes the characters held for the current attribute.
  void writePending();
  /// Sets the attribute of the current colour when it differs from the last.
  void showColour();
  void lineDown();
  void moveTo(SHORT x, SHORT y);
  void forgetPrompt();

  ScreenBuffer& screen_;
  bool colours_;
  std::function<void(int)> notePrompt_;
  WORD startAttributes_ = 7;
  int rows_ = 25;
  int color_ = 7;
  int shownColor_ = -1;  // colour of the attribute set last, -1 for the start's
  int column_ = 1;
  std::wstring pending_;
  bool onPromptRow_ = false;
  bool movedDown_ = false;
  bool promptShows_ = false;  // something other than blanks since the prompt row's locate
  bool promptNoted_ = false;
};

}  // namespace vex::win32
