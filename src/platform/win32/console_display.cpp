#include "platform/win32/console_display.h"

#include <utility>

#include "platform/cp437.h"
#include "platform/dos_error.h"
#include "platform/win32/console_sink.h"

namespace vex::win32 {

bool ConsoleScreen::state(ScreenState& state) {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (!GetConsoleScreenBufferInfo(console_, &info)) return false;
  state.size = info.dwSize;
  state.cursor = info.dwCursorPosition;
  state.window = info.srWindow;
  state.attributes = info.wAttributes;
  return true;
}

void ConsoleScreen::write(std::wstring_view text) { writeConsole(console_, text); }

void ConsoleScreen::setAttribute(WORD attribute) { SetConsoleTextAttribute(console_, attribute); }

void ConsoleScreen::setCursor(COORD position) { SetConsoleCursorPosition(console_, position); }

void ConsoleScreen::fill(COORD position, DWORD count, WORD attribute) {
  DWORD done = 0;
  FillConsoleOutputCharacterW(console_, L' ', count, position, &done);
  FillConsoleOutputAttribute(console_, attribute, count, position, &done);
}

int windowRows(ScreenBuffer& screen) {
  ScreenState state;
  if (!screen.state(state)) return 0;
  return state.window.Bottom - state.window.Top + 1;
}

ConsoleDisplay::ConsoleDisplay(ScreenBuffer& screen, bool colours,
                               std::function<void(int)> notePrompt)
    : screen_(screen), colours_(colours), notePrompt_(std::move(notePrompt)) {
  ScreenState state;
  if (screen_.state(state)) startAttributes_ = state.attributes;
}

ConsoleDisplay::~ConsoleDisplay() {
  try {
    finish();
  } catch (...) {
    // The console is gone; the run ends quietly.
  }
}

int ConsoleDisplay::rows() {
  const int reported = windowRows(screen_);
  // Too few rows for a line and the prompt below it, or no size at all: the
  // screen of the description.
  rows_ = reported >= 3 ? reported : 25;
  return rows_;
}

void ConsoleDisplay::writePending() {
  if (pending_.empty()) return;
  std::wstring text;
  text.swap(pending_);
  screen_.write(text);
}

void ConsoleDisplay::showColour() {
  if (!colours_ || color_ == shownColor_) return;
  writePending();
  // The background is the user's; blink has no place in an attribute whose
  // high nibble is that background.
  const WORD attribute =
      static_cast<WORD>((startAttributes_ & 0xF0) | (static_cast<WORD>(color_) & 0x0F));
  screen_.setAttribute(attribute);
  shownColor_ = color_;
}

void ConsoleDisplay::putChar(unsigned char ch) {
  putText(std::string_view(reinterpret_cast<const char*>(&ch), 1));
}

void ConsoleDisplay::putText(std::string_view text) {
  if (text.empty()) return;
  const bool blanks = text.find_first_not_of(' ') == std::string_view::npos;
  // Blanks look the same in every colour, so a text of blanks changes none.
  if (!blanks) showColour();
  if (onPromptRow_ && !blanks) promptShows_ = true;
  for (const char c : text) {
    pending_.push_back(static_cast<wchar_t>(kCp437ToUnicode[static_cast<unsigned char>(c)]));
  }
  column_ += static_cast<int>(text.size());
}

void ConsoleDisplay::lineDown() {
  writePending();
  // A row of exactly the buffer's width has moved the cursor to the next row
  // already; another line end would leave an empty row.
  ScreenState state;
  const bool wrapped = column_ > 1 && screen_.state(state) && state.cursor.X == 0;
  if (!wrapped) screen_.write(L"\r\n");
  column_ = 1;
}

void ConsoleDisplay::newLine() {
  lineDown();
  if (onPromptRow_) forgetPrompt();
  onPromptRow_ = false;
  movedDown_ = false;
}

void ConsoleDisplay::bell() {
  writePending();
  screen_.write(L"\a");
}

void ConsoleDisplay::setColor(int color) { color_ = color; }

void ConsoleDisplay::moveTo(SHORT x, SHORT y) { screen_.setCursor(COORD{x, y}); }

void ConsoleDisplay::locate(int row, int column) {
  writePending();
  if (onPromptRow_) forgetPrompt();
  ScreenState state;
  if (!screen_.state(state)) return;
  const auto x = static_cast<SHORT>(state.window.Left + column - 1);
  if (row == rows_) {
    if (!onPromptRow_) {
      onPromptRow_ = true;
      movedDown_ = column_ > 1;
      if (movedDown_) {
        lineDown();
        screen_.state(state);
      }
    }
    moveTo(x, state.cursor.Y);
    column_ = column;
    return;
  }
  // Away from the prompt row to where the listing stood: the end of the row
  // above it, or this row itself when the prompt found it empty.
  SHORT y = static_cast<SHORT>(state.window.Top + row - 1);
  if (onPromptRow_) y = movedDown_ ? static_cast<SHORT>(state.cursor.Y - 1) : state.cursor.Y;
  onPromptRow_ = false;
  movedDown_ = false;
  moveTo(x, y);
  column_ = column;
}

void ConsoleDisplay::clearScreen() {
  writePending();
  if (onPromptRow_) forgetPrompt();
  onPromptRow_ = false;
  movedDown_ = false;
  column_ = 1;
  ScreenState state;
  if (!screen_.state(state)) return;
  const SHORT height = static_cast<SHORT>(state.window.Bottom - state.window.Top + 1);
  // Whole rows of the buffer: the window may stand to the right of its start.
  screen_.fill(COORD{0, state.window.Top}, static_cast<DWORD>(state.size.X) * height,
               startAttributes_);
  moveTo(state.window.Left, state.window.Top);
}

void ConsoleDisplay::flush() {
  writePending();
  // Only now is the prompt on the screen, where the Ctrl handler may erase it.
  if (notePrompt_ && !promptNoted_ && onPromptRow_ && promptShows_) {
    notePrompt_(column_ - 1);
    promptNoted_ = true;
  }
}

void ConsoleDisplay::forgetPrompt() {
  promptShows_ = false;
  if (!promptNoted_) return;
  notePrompt_(0);
  promptNoted_ = false;
}

void ConsoleDisplay::finish() {
  writePending();
  if (onPromptRow_ && promptShows_) {
    // A stop key at the prompt: the shell's prompt gets a row of its own.
    ScreenState state;
    if (screen_.state(state)) {
      const COORD start{state.window.Left, state.cursor.Y};
      screen_.fill(start, static_cast<DWORD>(column_ - 1), startAttributes_);
      screen_.setCursor(start);
    }
    column_ = 1;
    forgetPrompt();
    onPromptRow_ = false;
    movedDown_ = false;
  } else if (column_ > 1) {
    lineDown();
  }
  if (shownColor_ >= 0) {
    screen_.setAttribute(startAttributes_);
    shownColor_ = -1;
  }
}

}  // namespace vex::win32
