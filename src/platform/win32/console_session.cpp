#include "platform/win32/console_session.h"

#include <windows.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <utility>

#include "platform/terminal/terminal_display.h"
#include "platform/win32/console_display.h"
#include "platform/win32/console_keyboard.h"
#include "platform/win32/console_sink.h"

namespace vex::win32 {

namespace {

// What the Ctrl handler needs. It runs on a thread of its own, so it reaches
// only this, the one object of its kind, filled in before the handler is
// installed; the lock keeps the handler and restore() from putting things
// back at the same time or twice.
struct HandlerContext {
  std::mutex lock;
  bool modesHeld = false;  // modes taken and not yet put back
  HANDLE input = INVALID_HANDLE_VALUE;
  HANDLE output = INVALID_HANDLE_VALUE;
  bool inputTaken = false;
  bool outputTaken = false;
  DWORD inputMode = 0;
  DWORD outputMode = 0;
  WORD attributes = 7;
  bool cursorTaken = false;
  CONSOLE_CURSOR_INFO cursor{};
  bool virtualTerminal = false;
  std::atomic<int> promptEnd{0};  // last column of a page prompt on the screen
};

HandlerContext context;

void notePrompt(int lastColumn) { context.promptEnd = lastColumn; }

// Under the lock. The modes, colours and cursor as they were at start.
void putBackLocked() {
  if (!context.modesHeld) return;
  context.modesHeld = false;
  if (context.inputTaken) SetConsoleMode(context.input, context.inputMode);
  if (!context.outputTaken) return;
  SetConsoleTextAttribute(context.output, context.attributes);
  if (context.cursorTaken) SetConsoleCursorInfo(context.output, &context.cursor);
  SetConsoleMode(context.output, context.outputMode);
}

// Under the lock, on the handler's thread while the run may still be drawing:
// what is known of the screen without the display. The colour goes back; a
// page prompt that shows is erased, else an open line ended, so the shell's
// prompt stands at the start of a line of its own.
void tidyScreenLocked() {
  if (!context.modesHeld || !context.outputTaken) return;
  DWORD written = 0;
  if (context.virtualTerminal) WriteConsoleW(context.output, L"\x1b[0m", 4, &written, nullptr);
  SetConsoleTextAttribute(context.output, context.attributes);
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (!GetConsoleScreenBufferInfo(context.output, &info)) return;
  const int promptEnd = context.promptEnd;
  if (promptEnd > 0) {
    const COORD start{info.srWindow.Left, info.dwCursorPosition.Y};
    FillConsoleOutputCharacterW(context.output, L' ', static_cast<DWORD>(promptEnd), start,
                                &written);
    SetConsoleCursorPosition(context.output, start);
    return;
  }
  if (info.dwCursorPosition.X > info.srWindow.Left) {
    WriteConsoleW(context.output, L"\r\n", 2, &written, nullptr);
  }
}

// Ctrl+Break, Ctrl+C sent from outside (processed input is off, so the key
// itself is a key) and the closing of the window end the process: the
// console is put back first, then the next handler, the system's, ends it.
BOOL WINAPI onCtrlEvent(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT) {
    return FALSE;
  }
  std::lock_guard<std::mutex> guard(context.lock);
  tidyScreenLocked();
  putBackLocked();
  return FALSE;
}

LPTOP_LEVEL_EXCEPTION_FILTER previousCrashFilter = nullptr;

// A crash (an exception nobody handles) puts the console back too, then goes
// on as it would have: to the filter that was there, else to the system.
// The lock is only tried: the crash may have struck while it was held.
LONG WINAPI onCrash(EXCEPTION_POINTERS* exception) {
  if (context.lock.try_lock()) {
    tidyScreenLocked();
    putBackLocked();
    context.lock.unlock();
  }
  if (previousCrashFilter != nullptr) return previousCrashFilter(exception);
  return EXCEPTION_CONTINUE_SEARCH;
}

// Whether a screen buffer in this output mode draws the sequences, tried on
// a buffer of its own that never shows. Wine's console takes the mode but
// draws the sequences as characters: there the cursor moves on.
bool drawsSequences(DWORD mode) {
  HANDLE probe =
      CreateConsoleScreenBuffer(GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                nullptr, CONSOLE_TEXTMODE_BUFFER, nullptr);
  if (probe == INVALID_HANDLE_VALUE) return false;
  bool draws = false;
  CONSOLE_SCREEN_BUFFER_INFO info{};
  DWORD written = 0;
  if (SetConsoleMode(probe, mode) && WriteConsoleW(probe, L"\x1b[0m", 4, &written, nullptr) &&
      GetConsoleScreenBufferInfo(probe, &info)) {
    draws = info.dwCursorPosition.X == 0 && info.dwCursorPosition.Y == 0;
  }
  CloseHandle(probe);
  return draws;
}

bool consoleMode(HANDLE handle, DWORD& mode) {
  return handle != nullptr && handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode);
}

}  // namespace

/// The display handed out: the terminal or attribute display with what it
/// writes to, owned together so it outlives the session if need be.
class SessionDisplay final : public DisplayBackend {
 public:
  SessionDisplay(HANDLE output, bool virtualTerminal, const TerminalAbilities& abilities)
      : sink_(output), screen_(output) {
    if (virtualTerminal) {
      // The sink turns the UTF-8 into the console's UTF-16.
      TerminalAbilities drawn = abilities;
      drawn.encoding = TextEncoding::utf8;
      auto terminal = std::make_unique<TerminalDisplay>(
          sink_, drawn, [this] { return windowRows(screen_); }, notePrompt);
      finish_ = [display = terminal.get()] { display->finish(); };
      inner_ = std::move(terminal);
      return;
    }
    auto console = std::make_unique<ConsoleDisplay>(screen_, abilities.colours, notePrompt);
    finish_ = [display = console.get()] { display->finish(); };
    inner_ = std::move(console);
  }
  SessionDisplay(const SessionDisplay&) = delete;
  SessionDisplay& operator=(const SessionDisplay&) = delete;
  ~SessionDisplay() override;

  bool wrapsAtColumn80() const override { return inner_->wrapsAtColumn80(); }
  void putChar(unsigned char ch) override { inner_->putChar(ch); }
  void putText(std::string_view text) override { inner_->putText(text); }
  int rows() override { return inner_->rows(); }
  void newLine() override { inner_->newLine(); }
  void bell() override { inner_->bell(); }
  void setColor(int color) override { inner_->setColor(color); }
  void locate(int row, int column) override { inner_->locate(row, column); }
  void clearScreen() override { inner_->clearScreen(); }
  void flush() override { inner_->flush(); }
  void putPieces(std::string_view text, std::span<const TextPiece> pieces, int color) override {
    inner_->putPieces(text, pieces, color);
  }
  void putAsciiPieces(std::string_view text, std::span<const TextPiece> pieces,
                      int color) override {
    inner_->putAsciiPieces(text, pieces, color);
  }

  void finish() { finish_(); }

  ConsoleSession::Impl* session = nullptr;

 private:
  ConsoleSink sink_;
  ConsoleScreen screen_;
  std::unique_ptr<DisplayBackend> inner_;
  std::function<void()> finish_;
};

struct ConsoleSession::Impl {
  HANDLE input = INVALID_HANDLE_VALUE;
  HANDLE output = INVALID_HANDLE_VALUE;
  bool inputIsConsole = false;
  bool outputIsConsole = false;
  bool virtualTerminal = false;
  bool handlerInstalled = false;
  std::unique_ptr<ConsoleKeyboard> keyboard;
  SessionDisplay* display = nullptr;
};

SessionDisplay::~SessionDisplay() {
  if (session != nullptr) session->display = nullptr;
  try {
    finish();
  } catch (...) {
    // The console is gone; the run ends quietly.
  }
}

ConsoleSession::ConsoleSession() : impl_(std::make_unique<Impl>()) {
  Impl& impl = *impl_;
  impl.input = GetStdHandle(STD_INPUT_HANDLE);
  impl.output = GetStdHandle(STD_OUTPUT_HANDLE);
  DWORD inputMode = 0;
  DWORD outputMode = 0;
  // Standard output into a pipe: the program at the other end may read the
  // same console (vex | more). Two programs switching its modes would leave
  // it in the wrong ones, and both would read the keys; the keys are left to
  // that one, as on a terminal.
  const bool outputIsPipe = GetFileType(impl.output) == FILE_TYPE_PIPE;
  impl.inputIsConsole = !outputIsPipe && consoleMode(impl.input, inputMode);
  impl.outputIsConsole = consoleMode(impl.output, outputMode);
  if (!impl.inputIsConsole && !impl.outputIsConsole) return;

  {
    std::lock_guard<std::mutex> guard(context.lock);
    context.input = impl.input;
    context.output = impl.output;
    context.inputTaken = impl.inputIsConsole;
    context.outputTaken = impl.outputIsConsole;
    context.inputMode = inputMode;
    context.outputMode = outputMode;
    context.promptEnd = 0;
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (impl.outputIsConsole && GetConsoleScreenBufferInfo(impl.output, &info)) {
      context.attributes = info.wAttributes;
    }
    context.cursorTaken =
        impl.outputIsConsole && GetConsoleCursorInfo(impl.output, &context.cursor) != 0;
    context.modesHeld = true;
  }
  impl.handlerInstalled = SetConsoleCtrlHandler(onCtrlEvent, TRUE) != 0;
  previousCrashFilter = SetUnhandledExceptionFilter(onCrash);

  if (impl.inputIsConsole) {
    // Key by key, no echo; Ctrl+C arrives as the key 3, and arrows as key
    // records, not as the sequences of a terminal.
    const DWORD keys =
        inputMode & ~static_cast<DWORD>(ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT |
                                        ENABLE_PROCESSED_INPUT | ENABLE_VIRTUAL_TERMINAL_INPUT);
    SetConsoleMode(impl.input, keys);
    impl.keyboard = std::make_unique<ConsoleKeyboard>(impl.input, [&impl] {
      if (impl.display != nullptr) impl.display->flush();
    });
  }
  if (impl.outputIsConsole) {
    // The terminal display ends its lines with CR LF itself and relies on a
    // full row keeping the cursor on it until the next character, as a
    // terminal does; that is what DISABLE_NEWLINE_AUTO_RETURN gives.
    const DWORD drawn = outputMode | ENABLE_PROCESSED_OUTPUT;
    const DWORD sequences =
        drawn | ENABLE_VIRTUAL_TERMINAL_PROCESSING | DISABLE_NEWLINE_AUTO_RETURN;
    impl.virtualTerminal = drawsSequences(sequences) && SetConsoleMode(impl.output, sequences);
    if (!impl.virtualTerminal) SetConsoleMode(impl.output, drawn);
    std::lock_guard<std::mutex> guard(context.lock);
    context.virtualTerminal = impl.virtualTerminal;
  }
}

ConsoleSession::~ConsoleSession() {
  restore();
  if (impl_->display != nullptr) impl_->display->session = nullptr;
  if (impl_->handlerInstalled) SetConsoleCtrlHandler(onCtrlEvent, FALSE);
  if (impl_->inputIsConsole || impl_->outputIsConsole) {
    SetUnhandledExceptionFilter(previousCrashFilter);
    previousCrashFilter = nullptr;
  }
}

void ConsoleSession::restore() {
  // The display's last codes still need the modes of the run.
  try {
    finishDisplay();
  } catch (...) {
    // The console can no longer be written; the modes still go back.
  }
  std::lock_guard<std::mutex> guard(context.lock);
  putBackLocked();
}

bool ConsoleSession::outputIsConsole() const { return impl_->outputIsConsole; }

bool ConsoleSession::virtualTerminal() const { return impl_->virtualTerminal; }

Keyboard* ConsoleSession::keyboard() { return impl_->keyboard.get(); }

std::unique_ptr<DisplayBackend> ConsoleSession::makeDisplay(const TerminalAbilities& abilities) {
  if (!impl_->outputIsConsole || impl_->display != nullptr) return nullptr;
  auto display = std::make_unique<SessionDisplay>(impl_->output, impl_->virtualTerminal, abilities);
  display->session = impl_.get();
  impl_->display = display.get();
  return display;
}

void ConsoleSession::finishDisplay() {
  if (impl_->display != nullptr) impl_->display->finish();
}

}  // namespace vex::win32
