// The console side on a real console: each case runs in a child process of
// this program on a pseudo console (Wine's headless console when the tests
// run under Wine, where standard output is a pipe), and checks what the
// console holds through the console's own calls.

#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/console.h"
#include "platform/dos_services.h"
#include "platform/terminal/byte_sink.h"
#include "platform/terminal/key_decoder.h"
#include "platform/terminal/terminal_abilities.h"
#include "platform/win32/console_display.h"
#include "platform/win32/console_keyboard.h"
#include "platform/win32/console_session.h"
#include "platform/win32/console_sink.h"

#ifndef PROC_THREAD_ATTRIBUTE_PSEUDOCONSOLE
#define PROC_THREAD_ATTRIBUTE_PSEUDOCONSOLE 0x00020016
#endif

namespace vex::win32 {
namespace {

constexpr wchar_t kChildVariable[] = L"VEX_TEST_CONSOLE_CHILD";
constexpr DWORD kCrashCode = 0xE0564558;

using CreatePseudoConsoleCall = HRESULT(WINAPI*)(COORD, HANDLE, HANDLE, DWORD, void**);
using ClosePseudoConsoleCall = void(WINAPI*)(void*);

struct ChildResult {
  DWORD exitCode = 0;
  std::string output;  // what the child's test framework wrote
};

std::wstring wide(const std::string& text) { return std::wstring(text.begin(), text.end()); }

std::wstring ownPath() {
  wchar_t path[MAX_PATH + 1] = {};
  GetModuleFileNameW(nullptr, path, MAX_PATH);
  return path;
}

// A pseudo console of 80 x 25 and the thread that drains what it draws (a
// pseudo console whose output nobody reads stops drawing).
class PseudoConsole {
 public:
  static std::unique_ptr<PseudoConsole> open() {
    HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
    auto create = reinterpret_cast<CreatePseudoConsoleCall>(
        reinterpret_cast<void*>(GetProcAddress(kernel, "CreatePseudoConsole")));
    auto close = reinterpret_cast<ClosePseudoConsoleCall>(
        reinterpret_cast<void*>(GetProcAddress(kernel, "ClosePseudoConsole")));
    if (create == nullptr || close == nullptr) return nullptr;
    auto console = std::unique_ptr<PseudoConsole>(new PseudoConsole(close));
    HANDLE inputRead = nullptr;
    HANDLE outputWrite = nullptr;
    if (!CreatePipe(&inputRead, &console->inputWrite_, nullptr, 0)) return nullptr;
    if (!CreatePipe(&console->outputRead_, &outputWrite, nullptr, 0)) return nullptr;
    const HRESULT made = create(COORD{80, 25}, inputRead, outputWrite, 0, &console->handle_);
    CloseHandle(inputRead);
    CloseHandle(outputWrite);
    if (FAILED(made)) {
      console->handle_ = nullptr;
      return nullptr;
    }
    console->drain_ = std::thread([read = console->outputRead_] {
      char bytes[4096];
      DWORD count = 0;
      while (ReadFile(read, bytes, sizeof bytes, &count, nullptr) && count > 0) {
      }
    });
    return console;
  }

  ~PseudoConsole() {
    if (handle_ != nullptr) close_(handle_);
    if (inputWrite_ != nullptr) CloseHandle(inputWrite_);
    if (drain_.joinable()) drain_.join();
    if (outputRead_ != nullptr) CloseHandle(outputRead_);
  }

  /// Runs the child case of this program on the console and waits for it.
  std::optional<ChildResult> run(const std::string& testName) {
    wchar_t folder[MAX_PATH + 1] = {};
    GetTempPathW(MAX_PATH, folder);
    wchar_t logPath[MAX_PATH + 1] = {};
    GetTempFileNameW(folder, L"vcl", 0, logPath);
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE log = CreateFileW(logPath, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                             CREATE_ALWAYS, 0, nullptr);
    if (log == INVALID_HANDLE_VALUE) return std::nullopt;

    SIZE_T size = 0;
    InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    std::vector<char> list(size);
    auto* attributes = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(list.data());
    InitializeProcThreadAttributeList(attributes, 1, 0, &size);
    UpdateProcThreadAttribute(attributes, 0, PROC_THREAD_ATTRIBUTE_PSEUDOCONSOLE, handle_,
                              sizeof handle_, nullptr, nullptr);
    STARTUPINFOEXW startup{};
    startup.StartupInfo.cb = sizeof startup;
    // The test framework writes to the log; the case opens the console itself.
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    startup.StartupInfo.hStdInput = nullptr;
    startup.StartupInfo.hStdOutput = log;
    startup.StartupInfo.hStdError = log;
    startup.lpAttributeList = attributes;
    std::wstring command = L"\"" + ownPath() + L"\" --gtest_filter=" + wide(testName);
    SetEnvironmentVariableW(kChildVariable, L"1");
    PROCESS_INFORMATION process{};
    const BOOL started = CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE,
                                        EXTENDED_STARTUPINFO_PRESENT, nullptr, nullptr,
                                        &startup.StartupInfo, &process);
    SetEnvironmentVariableW(kChildVariable, nullptr);
    DeleteProcThreadAttributeList(attributes);
    CloseHandle(log);
    if (!started) {
      DeleteFileW(logPath);
      return std::nullopt;
    }
    ChildResult result;
    if (WaitForSingleObject(process.hProcess, 30000) != WAIT_OBJECT_0) {
      TerminateProcess(process.hProcess, 1);
      result.output = "the child did not end within 30 s\n";
    }
    GetExitCodeProcess(process.hProcess, &result.exitCode);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    std::ifstream text(logPath, std::ios::binary);
    result.output.append(std::istreambuf_iterator<char>(text), std::istreambuf_iterator<char>());
    text.close();
    DeleteFileW(logPath);
    return result;
  }

 private:
  explicit PseudoConsole(ClosePseudoConsoleCall close) : close_(close) {}

  ClosePseudoConsoleCall close_;
  void* handle_ = nullptr;
  HANDLE inputWrite_ = nullptr;
  HANDLE outputRead_ = nullptr;
  std::thread drain_;
};

bool isChild() { return GetEnvironmentVariableW(kChildVariable, nullptr, 0) > 0; }

// Runs the child case on a console of its own; it must pass there.
void expectPassesOnConsole(const std::string& testName) {
  std::unique_ptr<PseudoConsole> console = PseudoConsole::open();
  if (!console) GTEST_SKIP() << "no pseudo console on this system";
  const std::optional<ChildResult> result = console->run(testName);
  ASSERT_TRUE(result.has_value()) << "the child could not be started";
  if (result->exitCode == 0 && result->output.find("[  SKIPPED ] 1 test") != std::string::npos) {
    GTEST_SKIP() << result->output;
  }
  EXPECT_EQ(result->exitCode, 0u) << result->output;
  EXPECT_NE(result->output.find("[  PASSED  ] 1 test"), std::string::npos) << result->output;
}

// The cases that run inside a child; standard input and output become the
// console's, as they are for a program started in a console window.
class OnConsole : public ::testing::Test {
 protected:
  void SetUp() override {
    input_ = CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE,
                         FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    output_ = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE,
                          FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(input_, INVALID_HANDLE_VALUE);
    ASSERT_NE(output_, INVALID_HANDLE_VALUE);
    SetStdHandle(STD_INPUT_HANDLE, input_);
    SetStdHandle(STD_OUTPUT_HANDLE, output_);
    ASSERT_TRUE(GetConsoleMode(input_, &inputMode_));
    ASSERT_TRUE(GetConsoleMode(output_, &outputMode_));
    FlushConsoleInputBuffer(input_);
  }

  DWORD inputMode() const {
    DWORD mode = 0;
    GetConsoleMode(input_, &mode);
    return mode;
  }
  DWORD outputMode() const {
    DWORD mode = 0;
    GetConsoleMode(output_, &mode);
    return mode;
  }
  CONSOLE_SCREEN_BUFFER_INFO info() const {
    CONSOLE_SCREEN_BUFFER_INFO state{};
    GetConsoleScreenBufferInfo(output_, &state);
    return state;
  }
  // Row y of the buffer, from column x on, count characters.
  std::wstring text(SHORT y, SHORT x = 0, DWORD count = 80) const {
    std::wstring cells(count, L'\0');
    DWORD read = 0;
    ReadConsoleOutputCharacterW(output_, cells.data(), count, COORD{x, y}, &read);
    cells.resize(read);
    return cells;
  }
  std::vector<WORD> attributes(SHORT y, SHORT x, DWORD count) const {
    std::vector<WORD> cells(count);
    DWORD read = 0;
    ReadConsoleOutputAttribute(output_, cells.data(), count, COORD{x, y}, &read);
    cells.resize(read);
    return cells;
  }
  void typeKeys(const std::vector<INPUT_RECORD>& records) {
    DWORD written = 0;
    ASSERT_TRUE(
        WriteConsoleInputW(input_, records.data(), static_cast<DWORD>(records.size()), &written));
    ASSERT_EQ(written, records.size());
  }
  void drawsOnTheWindow(bool fromSession);
  void clearWindow() {
    CONSOLE_SCREEN_BUFFER_INFO state = info();
    DWORD done = 0;
    const DWORD cells = static_cast<DWORD>(state.dwSize.X) * state.dwSize.Y;
    FillConsoleOutputCharacterW(output_, L' ', cells, COORD{0, 0}, &done);
    FillConsoleOutputAttribute(output_, 7, cells, COORD{0, 0}, &done);
    SetConsoleTextAttribute(output_, 7);
    SetConsoleCursorPosition(output_, COORD{0, 0});
  }

  HANDLE input_ = INVALID_HANDLE_VALUE;
  HANDLE output_ = INVALID_HANDLE_VALUE;
  DWORD inputMode_ = 0;
  DWORD outputMode_ = 0;
};

// A case of the child, registered only in the child: elsewhere there is no
// console for it, and it is run through its Win32Console test.
template <typename Case>
bool registerOnConsole(const char* name, int line) {
  if (!isChild()) return false;
  ::testing::RegisterTest("OnConsole", name, nullptr, nullptr, __FILE__, line,
                          []() -> OnConsole* { return new Case; });
  return true;
}

#define ON_CONSOLE(name)                                                        \
  class name##Case final : public OnConsole {                                   \
   public:                                                                      \
    void TestBody() override;                                                   \
  };                                                                            \
  const bool name##Registered = registerOnConsole<name##Case>(#name, __LINE__); \
  void name##Case::TestBody()

INPUT_RECORD keyRecord(WORD virtualKey, WORD scanCode, wchar_t ch, bool down = true,
                       WORD repeat = 1) {
  INPUT_RECORD record{};
  record.EventType = KEY_EVENT;
  record.Event.KeyEvent.bKeyDown = down ? TRUE : FALSE;
  record.Event.KeyEvent.wRepeatCount = repeat;
  record.Event.KeyEvent.wVirtualKeyCode = virtualKey;
  record.Event.KeyEvent.wVirtualScanCode = scanCode;
  record.Event.KeyEvent.uChar.UnicodeChar = ch;
  return record;
}

INPUT_RECORD focusRecord() {
  INPUT_RECORD record{};
  record.EventType = FOCUS_EVENT;
  record.Event.FocusEvent.bSetFocus = TRUE;
  return record;
}

INPUT_RECORD mouseRecord() {
  INPUT_RECORD record{};
  record.EventType = MOUSE_EVENT;
  record.Event.MouseEvent.dwButtonState = FROM_LEFT_1ST_BUTTON_PRESSED;
  return record;
}

constexpr DWORD kRawOff =
    ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT | ENABLE_PROCESSED_INPUT | ENABLE_VIRTUAL_TERMINAL_INPUT;

ON_CONSOLE(SessionTakesTheRunsModesAndPutsThemBackOnce) {
  SetConsoleMode(input_,
                 inputMode_ | ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT | ENABLE_PROCESSED_INPUT);
  const DWORD startInput = inputMode();
  SetConsoleTextAttribute(output_, 0x1E);
  {
    ConsoleSession session;
    EXPECT_TRUE(session.outputIsConsole());
    ASSERT_NE(session.keyboard(), nullptr);
    EXPECT_EQ(inputMode() & kRawOff, 0u) << std::hex << inputMode();
    // The sequences only where the console draws them (not Wine's).
    EXPECT_EQ((outputMode() & ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0, session.virtualTerminal());
    EXPECT_NE(outputMode() & ENABLE_PROCESSED_OUTPUT, 0u);
    SetConsoleTextAttribute(output_, 0x4F);

    session.restore();
    EXPECT_EQ(inputMode(), startInput);
    EXPECT_EQ(outputMode(), outputMode_);
    EXPECT_EQ(info().wAttributes, 0x1E);

    // Once put back, the modes are the user's: neither a second restore nor
    // the end of the session sets them again.
    SetConsoleMode(input_, ENABLE_PROCESSED_INPUT);
    SetConsoleTextAttribute(output_, 0x2A);
    session.restore();
    EXPECT_EQ(inputMode(), static_cast<DWORD>(ENABLE_PROCESSED_INPUT));
  }
  EXPECT_EQ(inputMode(), static_cast<DWORD>(ENABLE_PROCESSED_INPUT));
  EXPECT_EQ(info().wAttributes, 0x2A);
}

ON_CONSOLE(SessionEndPutsTheModesBack) {
  const DWORD startInput = inputMode();
  {
    ConsoleSession session;
    EXPECT_NE(inputMode(), startInput);
  }
  EXPECT_EQ(inputMode(), startInput);
  EXPECT_EQ(outputMode(), outputMode_);
}

// As on a terminal: the program at the other end of a pipe (vex | more) reads
// the same console, so the keys and their modes are left to it; into a file
// the keys are still the run's.
ON_CONSOLE(SessionLeavesTheKeysToTheReaderOfAPipe) {
  const DWORD startInput = inputMode();
  HANDLE pipeRead = nullptr;
  HANDLE pipeWrite = nullptr;
  ASSERT_TRUE(CreatePipe(&pipeRead, &pipeWrite, nullptr, 0));
  SetStdHandle(STD_OUTPUT_HANDLE, pipeWrite);
  {
    ConsoleSession session;
    EXPECT_FALSE(session.outputIsConsole());
    EXPECT_EQ(session.keyboard(), nullptr);
    EXPECT_EQ(inputMode(), startInput);
  }
  CloseHandle(pipeWrite);
  CloseHandle(pipeRead);

  wchar_t folder[MAX_PATH + 1] = {};
  GetTempPathW(MAX_PATH, folder);
  wchar_t path[MAX_PATH + 1] = {};
  GetTempFileNameW(folder, L"vcf", 0, path);
  HANDLE file = CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  SetStdHandle(STD_OUTPUT_HANDLE, file);
  {
    ConsoleSession session;
    EXPECT_FALSE(session.outputIsConsole());
    EXPECT_NE(session.keyboard(), nullptr);
    EXPECT_EQ(inputMode() & kRawOff, 0u);
  }
  EXPECT_EQ(inputMode(), startInput);
  SetStdHandle(STD_OUTPUT_HANDLE, output_);
  CloseHandle(file);
}

ON_CONSOLE(KeyboardGivesTheKeyDownRecordsAndDropsTheRest) {
  ConsoleSession session;
  Keyboard& keyboard = *session.keyboard();
  EXPECT_EQ(keyboard.pollKey(), 0);
  typeKeys({keyRecord('X', 0x2D, L'x', false), keyRecord(VK_SHIFT, 0x2A, 0), focusRecord(),
            keyRecord('A', 0x1E, L'A', true, 2), mouseRecord(), keyRecord(VK_UP, 0x48, 0),
            keyRecord('C', 0x2E, 0x03), keyRecord(VK_ESCAPE, 0x01, 0x1B),
            keyRecord(VK_ESCAPE, 0x01, 0x1B, false)});
  // The buffer is looked at once a millisecond at most.
  Sleep(5);
  std::vector<int> codes;
  while (const int code = keyboard.pollKey()) codes.push_back(code);
  EXPECT_EQ(codes, (std::vector<int>{'A', 'A', keys::kUp, kKeyCtrlC, kKeyEsc}));
}

ON_CONSOLE(KeyboardWaitsForAKeyWithoutTakingIt) {
  using Clock = std::chrono::steady_clock;
  ConsoleSession session;
  Keyboard& keyboard = *session.keyboard();

  // Two ticks are 110 ms; records that are no key do not end the wait.
  typeKeys({keyRecord('Q', 0x10, L'q', false), focusRecord()});
  Clock::time_point start = Clock::now();
  keyboard.waitTicks(2);
  EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(100));
  EXPECT_EQ(keyboard.pollKey(), 0);

  // A key that comes during the wait ends it and stays to be taken.
  std::thread typist([this] {
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    INPUT_RECORD record = keyRecord(VK_NEXT, 0x51, 0);
    DWORD written = 0;
    WriteConsoleInputW(input_, &record, 1, &written);
  });
  start = Clock::now();
  keyboard.waitTicks(0);
  const auto waited = Clock::now() - start;
  typist.join();
  EXPECT_GE(waited, std::chrono::milliseconds(100));
  EXPECT_LT(waited, std::chrono::seconds(5));
  EXPECT_EQ(keyboard.pollKey(), keys::kPageDown);

  // A key already there: no wait at all.
  typeKeys({keyRecord('Z', 0x2C, L'z')});
  start = Clock::now();
  keyboard.waitTicks(182);
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(2));
  EXPECT_EQ(keyboard.pollKey(), 'z');
}

ON_CONSOLE(SinkWritesTheUtf8OfTheDisplayAsTheConsolesCharacters) {
  clearWindow();
  {
    ConsoleSink sink(output_);
    // As the terminal display writes code page 437 text: box line, alpha,
    // the face of 01h, an accented letter.
    writeCp437(sink, "A\xb3\xe0\x01\x82", TextEncoding::utf8);
    EXPECT_EQ(text(0, 0, 5), std::wstring(5, L' ')) << "nothing before the flush";
    sink.flush();
  }
  EXPECT_EQ(text(0, 0, 5), L"A\x2502\x03b1\x263a\x00e9");
  EXPECT_EQ(info().dwCursorPosition.X, 5);
}

// Writes lines "line N", the last one left open, as a listing leaves a page
// before its prompt, then the prompt as the listing draws it; returns the
// column the listing stood at.
int drawPageWithPrompt(Console& console, int lines) {
  for (int n = 1; n <= lines; ++n) {
    if (n > 1) console.newLine();
    console.setColor(n % 2 == 0 ? 10 : 3);
    console.printText("line " + std::to_string(n));
  }
  const int column = console.column();
  console.setColor(31);
  console.locate(console.rows(), 30);
  console.printText("Strike a key");
  console.flush();
  return column;
}

// The prompt's eraser and the way back to the end of the last line.
void erasePromptAndGoBack(Console& console, int column) {
  const int bottom = console.rows();
  console.locate(bottom, 30);
  console.printText("            ");
  console.locate(bottom - 1, column);
}

// Both displays: colours as attributes on the cells, the prompt on the row
// below the last line (the bottom row on a full window) and the way back, a
// full row's line end, code page 437, a stop at the prompt, the clear screen.
void OnConsole::drawsOnTheWindow(bool fromSession) {
  clearWindow();
  SetConsoleTextAttribute(output_, 0x17);  // white on blue: the attribute display keeps the blue
  std::optional<ConsoleSession> session;
  std::unique_ptr<DisplayBackend> made;
  std::unique_ptr<ConsoleScreen> screen;
  std::unique_ptr<ConsoleDisplay> attributeDisplay;
  DisplayBackend* backend = nullptr;
  bool attributesDrawn = true;
  if (fromSession) {
    // Sequences where the console draws them, else attributes as below.
    session.emplace();
    attributesDrawn = !session->virtualTerminal();
    made = session->makeDisplay(TerminalAbilities{TextEncoding::ascii, true, true});
    ASSERT_NE(made, nullptr);
    backend = made.get();
  } else {
    // A console as Windows before 10 has it: no sequences, and the cursor
    // moves to the next row once a row is full.
    SetConsoleMode(output_, ENABLE_PROCESSED_OUTPUT | ENABLE_WRAP_AT_EOL_OUTPUT);
    screen = std::make_unique<ConsoleScreen>(output_);
    attributeDisplay = std::make_unique<ConsoleDisplay>(*screen, true);
    backend = attributeDisplay.get();
  }
  Console console(*backend);
  EXPECT_EQ(console.rows(), 25);

  // A full page: 24 lines, the last one open, then the prompt on row 25.
  const int column = drawPageWithPrompt(console, 24);
  EXPECT_EQ(text(0, 0, 6), L"line 1");
  EXPECT_EQ(text(23, 0, 7), L"line 24");
  EXPECT_EQ(text(24, 29, 12), L"Strike a key");
  EXPECT_EQ(info().dwCursorPosition.Y, 24);
  // Colour 3 cyan and 10 bright green on the blue background; blink (31)
  // is left out of an attribute, and a terminal's SGR 5 becomes no attribute
  // Wine shows: the prompt's letters are bright white either way.
  EXPECT_EQ(attributes(0, 0, 1)[0] & 0x0F, 0x03);
  EXPECT_EQ(attributes(1, 0, 1)[0] & 0x0F, 0x0A);
  EXPECT_EQ(attributes(24, 29, 1)[0] & 0x0F, 0x0F);
  if (attributesDrawn) {
    EXPECT_EQ(attributes(0, 0, 1)[0], 0x13);
    EXPECT_EQ(attributes(24, 29, 1)[0], 0x1F);
  }

  erasePromptAndGoBack(console, column);
  EXPECT_EQ(text(24, 29, 12), L"            ");
  EXPECT_EQ(info().dwCursorPosition.Y, 23);
  EXPECT_EQ(info().dwCursorPosition.X, 7);

  // The next line follows the last one directly, on the prompt's row.
  console.newLine();
  console.printText("line 25");
  console.flush();
  EXPECT_EQ(text(24, 0, 7), L"line 25");
  EXPECT_EQ(text(23, 0, 7), L"line 24");

  // A row of exactly 80 characters and its line end take one row; the
  // window scrolls below its last row.
  console.newLine();
  console.setColor(7);
  console.printText(std::string(80, 'x'));
  console.newLine();
  console.printText("after");
  console.flush();
  EXPECT_EQ(text(23, 0, 80), std::wstring(80, L'x'));
  EXPECT_EQ(text(24, 0, 5), L"after");

  // Code page 437 characters whatever the console's code page.
  console.newLine();
  console.printText("\xb3\xe0\x01");
  console.flush();
  EXPECT_EQ(text(24, 0, 3), L"\x2502\x03b1\x263a");

  // The codes of a name are characters as well, the bell's and the line
  // end's too: the row neither breaks nor rings.
  console.newLine();
  console.printGlyphs("A\aB\rC");
  console.flush();
  EXPECT_EQ(text(24, 0, 5),
            L"A\x2022"
            L"B\x266a"
            L"C");
  EXPECT_EQ(info().dwCursorPosition.X, 5);

  // A stop at the prompt: erased, and the cursor at the start of its row.
  console.setColor(31);
  console.locate(console.rows(), 30);
  console.printText("Strike a key");
  console.flush();
  EXPECT_EQ(text(24, 29, 12), L"Strike a key");
  if (fromSession) {
    session->finishDisplay();
  } else {
    attributeDisplay->finish();
  }
  EXPECT_EQ(text(24, 0, 80), std::wstring(80, L' '));
  EXPECT_EQ(info().dwCursorPosition.X, 0);
  EXPECT_EQ(info().dwCursorPosition.Y, 24);
  EXPECT_EQ(info().wAttributes & 0x0F, 0x07);
  if (attributesDrawn) {
    EXPECT_EQ(info().wAttributes, 0x17);
  }

  // The clear screen blanks the window and starts at its top.
  console.clearScreen();
  console.printText("top");
  console.flush();
  EXPECT_EQ(text(0, 0, 3), L"top");
  EXPECT_EQ(text(10, 0, 80), std::wstring(80, L' '));
}

ON_CONSOLE(SessionDisplayDrawsOnTheWindow) { drawsOnTheWindow(true); }

ON_CONSOLE(AttributeDisplayDrawsOnTheWindow) { drawsOnTheWindow(false); }

// The first half of a Ctrl+Break on the console: the run's modes taken, a
// colour set, a line left open or the page prompt showing; then the event,
// which must end the process through the handler. The second half, in the
// next process on the same console, finds what the handler put back. (Wine
// generates no Ctrl+Break for a console; there it is a Ctrl+C sent to the
// console, the same handler's other event.)
void breakTheRun(bool atPrompt) {
  ConsoleSession session;
  std::unique_ptr<DisplayBackend> display =
      session.makeDisplay(TerminalAbilities{TextEncoding::ascii, true, true});
  Console console(*display);
  console.setColor(12);
  console.printText("stopped here");
  if (atPrompt) {
    console.newLine();
    drawPageWithPrompt(console, 3);
  }
  console.flush();
  if (!GenerateConsoleCtrlEvent(CTRL_BREAK_EVENT, 0)) {
    ASSERT_TRUE(GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0));
  }
  Sleep(10000);
  ADD_FAILURE() << "still running after Ctrl+Break";
}

ON_CONSOLE(CtrlBreakDuringTheListing) {
  clearWindow();
  breakTheRun(false);
}

ON_CONSOLE(CtrlBreakAtThePrompt) {
  clearWindow();
  breakTheRun(true);
}

// A crash: an exception that nobody handles.
ON_CONSOLE(CrashDuringTheListing) {
  clearWindow();
  ConsoleSession session;
  std::unique_ptr<DisplayBackend> display =
      session.makeDisplay(TerminalAbilities{TextEncoding::ascii, true, true});
  Console console(*display);
  console.setColor(12);
  console.printText("stopped here");
  console.flush();
  RaiseException(kCrashCode, EXCEPTION_NONCONTINUABLE, 0, nullptr);
  ADD_FAILURE() << "still running after the crash";
}

ON_CONSOLE(CtrlBreakLeftTheConsoleAsItWas) {
  EXPECT_EQ(inputMode() & (ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT | ENABLE_PROCESSED_INPUT),
            static_cast<DWORD>(ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT | ENABLE_PROCESSED_INPUT));
  EXPECT_EQ(outputMode() & ENABLE_VIRTUAL_TERMINAL_PROCESSING, 0u);
  EXPECT_EQ(info().wAttributes, 0x07);
  // The cursor starts a line of its own.
  EXPECT_EQ(info().dwCursorPosition.X, 0);
  EXPECT_EQ(text(0, 0, 12), L"stopped here");
  if (GetEnvironmentVariableW(L"VEX_TEST_AT_PROMPT", nullptr, 0) == 0) {
    // The open line was ended.
    EXPECT_EQ(info().dwCursorPosition.Y, 1);
    return;
  }
  // The prompt, on the row below the last line, was erased; its row is the
  // shell's.
  EXPECT_EQ(text(3, 0, 6), L"line 3");
  EXPECT_EQ(text(4, 0, 80), std::wstring(80, L' '));
  EXPECT_EQ(info().dwCursorPosition.Y, 4);
}

TEST(Win32Console, SessionTakesTheRunsModesAndPutsThemBackOnce) {
  expectPassesOnConsole("OnConsole.SessionTakesTheRunsModesAndPutsThemBackOnce");
}

TEST(Win32Console, SessionEndPutsTheModesBack) {
  expectPassesOnConsole("OnConsole.SessionEndPutsTheModesBack");
}

TEST(Win32Console, SessionLeavesTheKeysToTheReaderOfAPipe) {
  expectPassesOnConsole("OnConsole.SessionLeavesTheKeysToTheReaderOfAPipe");
}

TEST(Win32Console, KeyboardGivesTheKeyDownRecordsAndDropsTheRest) {
  expectPassesOnConsole("OnConsole.KeyboardGivesTheKeyDownRecordsAndDropsTheRest");
}

TEST(Win32Console, KeyboardWaitsForAKeyWithoutTakingIt) {
  expectPassesOnConsole("OnConsole.KeyboardWaitsForAKeyWithoutTakingIt");
}

TEST(Win32Console, SinkWritesTheUtf8OfTheDisplayAsTheConsolesCharacters) {
  expectPassesOnConsole("OnConsole.SinkWritesTheUtf8OfTheDisplayAsTheConsolesCharacters");
}

TEST(Win32Console, SessionDisplayDrawsOnTheWindow) {
  expectPassesOnConsole("OnConsole.SessionDisplayDrawsOnTheWindow");
}

TEST(Win32Console, AttributeDisplayDrawsOnTheWindow) {
  expectPassesOnConsole("OnConsole.AttributeDisplayDrawsOnTheWindow");
}

// The Ctrl handler's run, then what it left on the console.
void expectCtrlBreakPutsBack(const std::string& brokenCase, bool atPrompt) {
  std::unique_ptr<PseudoConsole> console = PseudoConsole::open();
  if (!console) GTEST_SKIP() << "no pseudo console on this system";
  const std::optional<ChildResult> broken = console->run("OnConsole." + brokenCase);
  ASSERT_TRUE(broken.has_value());
  // Ended inside the case: neither its end nor its failure was reached.
  EXPECT_NE(broken->output.find("[ RUN      ] OnConsole." + brokenCase), std::string::npos)
      << broken->output;
  EXPECT_EQ(broken->output.find("still running"), std::string::npos) << broken->output;
  EXPECT_EQ(broken->output.find("[       OK ]"), std::string::npos) << broken->output;
  if (atPrompt) SetEnvironmentVariableW(L"VEX_TEST_AT_PROMPT", L"1");
  const std::optional<ChildResult> after = console->run("OnConsole.CtrlBreakLeftTheConsoleAsItWas");
  SetEnvironmentVariableW(L"VEX_TEST_AT_PROMPT", nullptr);
  ASSERT_TRUE(after.has_value());
  EXPECT_EQ(after->exitCode, 0u) << after->output;
}

TEST(Win32Console, CrashPutsTheConsoleBack) {
  std::unique_ptr<PseudoConsole> console = PseudoConsole::open();
  if (!console) GTEST_SKIP() << "no pseudo console on this system";
  const std::optional<ChildResult> crashed = console->run("OnConsole.CrashDuringTheListing");
  ASSERT_TRUE(crashed.has_value());
  EXPECT_EQ(crashed->exitCode, kCrashCode) << crashed->output;
  const std::optional<ChildResult> after = console->run("OnConsole.CtrlBreakLeftTheConsoleAsItWas");
  ASSERT_TRUE(after.has_value());
  EXPECT_EQ(after->exitCode, 0u) << after->output;
}

TEST(Win32Console, CtrlBreakDuringTheListingPutsTheConsoleBack) {
  expectCtrlBreakPutsBack("CtrlBreakDuringTheListing", false);
}

TEST(Win32Console, CtrlBreakAtThePromptErasesItAndPutsTheConsoleBack) {
  expectCtrlBreakPutsBack("CtrlBreakAtThePrompt", true);
}

}  // namespace
}  // namespace vex::win32
