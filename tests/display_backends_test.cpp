#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <regex>
#include <set>
#include <string>
#include <thread>

#include "platform/console.h"
#include "platform/cp437.h"
#include "platform/dos_error.h"
#include "platform/posix/output.h"
#include "platform/posix/redirected_display.h"
#include "platform/posix/terminal_display.h"

namespace vex {
namespace {

using posix::Output;
using posix::RedirectedDisplay;
using posix::TerminalAbilities;
using posix::TerminalDisplay;

std::string allBytes() {
  std::string bytes;
  for (int i = 0; i < 256; ++i) bytes.push_back(static_cast<char>(i));
  return bytes;
}

bool hasControlByte(const std::string& bytes) {
  for (char c : bytes) {
    auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) return true;
  }
  return false;
}

TEST(Cp437, TableDrawsThePcCharacterSet) {
  EXPECT_EQ(kCp437ToUnicode[0x00], U' ');
  EXPECT_EQ(kCp437ToUnicode[0x01], U'\u263A');
  EXPECT_EQ(kCp437ToUnicode[0x07], U'\u2022');
  EXPECT_EQ(kCp437ToUnicode[0x0D], U'\u266A');
  EXPECT_EQ(kCp437ToUnicode[0x1F], U'\u25BC');
  EXPECT_EQ(kCp437ToUnicode['A'], U'A');
  EXPECT_EQ(kCp437ToUnicode[0x7F], U'\u2302');
  EXPECT_EQ(kCp437ToUnicode[0x80], U'\u00C7');
  EXPECT_EQ(kCp437ToUnicode[0xB3], U'\u2502');
  EXPECT_EQ(kCp437ToUnicode[0xC4], U'\u2500');
  EXPECT_EQ(kCp437ToUnicode[0xDB], U'\u2588');
  EXPECT_EQ(kCp437ToUnicode[0xE1], U'\u00DF');
  EXPECT_EQ(kCp437ToUnicode[0xFE], U'\u25A0');
  EXPECT_EQ(kCp437ToUnicode[0xFF], U'\u00A0');
  // Every byte but 00h draws a different character (00h is the blank of 20h).
  std::set<char32_t> distinct(kCp437ToUnicode.begin() + 1, kCp437ToUnicode.end());
  EXPECT_EQ(distinct.size(), 255u);
}

TEST(Cp437, EncodesUtf8OrRawWithoutControlBytes) {
  EXPECT_EQ(encodeCp437("\xb3", true), "\xe2\x94\x82");
  EXPECT_EQ(encodeCp437("\xb3", false), "\xb3");
  EXPECT_EQ(encodeCp437(std::string("a\0b", 3), false), "a b");
  EXPECT_EQ(encodeCp437(std::string("a\0b", 3), true), "a b");
  EXPECT_EQ(encodeCp437("\x01\x1b\x7f\x0a", false), "????");
  EXPECT_EQ(encodeCp437("\x1b", true), "\xe2\x86\x90");
  EXPECT_EQ(encodeCp437("\xe1\xff", true), "\xc3\x9f\xc2\xa0");

  const std::string raw = encodeCp437(allBytes(), false);
  const std::string utf8 = encodeCp437(allBytes(), true);
  EXPECT_EQ(raw.size(), 256u);
  EXPECT_FALSE(hasControlByte(raw));
  EXPECT_FALSE(hasControlByte(utf8));
}

// The console driven the same way over any backend: a bit of everything.
void driveConsole(Console& console) {
  console.setColor(14);
  console.printText("AB");
  console.setColor(31);
  console.printText("\a\xb3");
  console.locate(25, 30);
  console.clearScreen();
  console.printLine("C");
}

TEST(RedirectedDisplay, WritesTheCharactersWithCrLfAndBelOnly) {
  std::string raw;
  std::string utf8;
  {
    Output rawOutput(&raw);
    RedirectedDisplay rawDisplay(rawOutput, false);
    Console rawConsole(rawDisplay);
    driveConsole(rawConsole);
    Output utf8Output(&utf8);
    RedirectedDisplay utf8Display(utf8Output, true);
    Console utf8Console(utf8Display);
    driveConsole(utf8Console);
  }
  EXPECT_EQ(raw,
            "AB\a\xb3"
            "C\r\n");
  EXPECT_EQ(utf8,
            "AB\a\xe2\x94\x82"
            "C\r\n");
  EXPECT_EQ(raw.find('\x1b'), std::string::npos);
}

TEST(RedirectedDisplay, ControlBytesOfATextNeverReachTheFile) {
  std::string bytes;
  {
    Output output(&bytes);
    RedirectedDisplay display(output, false);
    Console console(display);
    std::string text = allBytes();
    text.erase(13, 1);  // the line end
    text.erase(7, 1);   // the bell
    console.printText(text);
  }
  EXPECT_FALSE(hasControlByte(bytes));
  EXPECT_EQ(bytes.size(), 254u);
}

class TerminalBytes : public testing::Test {
 protected:
  void open(TerminalAbilities abilities) {
    display = std::make_unique<TerminalDisplay>(output, abilities);
    console = std::make_unique<Console>(*display);
  }
  // What was written since the last call.
  std::string take() {
    display->flush();
    std::string bytes = captured.substr(seen);
    seen = captured.size();
    return bytes;
  }

  std::string captured;
  std::size_t seen = 0;
  Output output{&captured};
  std::unique_ptr<TerminalDisplay> display;
  std::unique_ptr<Console> console;
};

TEST_F(TerminalBytes, ColourChangesCostOneSgrEach) {
  open({.utf8 = false, .colours = true, .cursorMoves = true});
  console->setColor(14);
  console->printText("ab");
  console->setColor(14);
  console->printText("c");
  console->setColor(4);  // never drawn in: no code for it
  console->setColor(31);
  console->printText("d");
  console->setColor(15);
  console->printLine("e");
  console->printText("f");
  display->finish();
  // The first colour resets what the terminal had; after one of our colours
  // only the colour changes, except that leaving blink needs the reset again.
  EXPECT_EQ(take(), "\x1b[0;93mabc\x1b[5;97md\x1b[0;97me\r\nf\x1b[0m");
  display->finish();
  EXPECT_EQ(take(), "");
}

TEST_F(TerminalBytes, ASlowListingReachesTheScreenLineByLine) {
  open({.utf8 = false, .colours = false, .cursorMoves = true});
  // Lines that come slowly (a network file system) go out without waiting for
  // the buffer to fill.
  std::this_thread::sleep_for(std::chrono::milliseconds(60));
  console->printLine("first");
  EXPECT_EQ(captured, "first\r\n");
  std::this_thread::sleep_for(std::chrono::milliseconds(60));
  console->printLine("second");
  EXPECT_EQ(captured, "first\r\nsecond\r\n");
}

TEST_F(TerminalBytes, BlanksAreDrawnWithoutAColourChange) {
  open({.utf8 = false, .colours = true, .cursorMoves = true});
  console->setColor(14);
  console->printText("  ");
  console->tabTo(6);
  console->setColor(13);
  console->printText(" x ");
  console->setColor(15);
  console->printText(" ");
  console->setColor(13);
  console->printText("y");
  display->finish();
  // The blanks before x and between x and y keep whatever colour stands.
  EXPECT_EQ(take(), "     \x1b[0;95m x  y\x1b[0m");
}

TEST_F(TerminalBytes, OnlyBlanksDrawnLeaveNoColourToReset) {
  open({.utf8 = false, .colours = true, .cursorMoves = true});
  console->setColor(12);
  console->printText("   ");
  display->finish();
  EXPECT_EQ(take(), "   ");
}

TEST_F(TerminalBytes, PcColoursInAnsiOrder) {
  open({.utf8 = false, .colours = true, .cursorMoves = true});
  struct ColourCase {
    int color;
    const char* sgr;
  };
  for (ColourCase c :
       {ColourCase{0, "\x1b[0;30m"}, ColourCase{1, "\x1b[0;34m"}, ColourCase{2, "\x1b[0;32m"},
        ColourCase{3, "\x1b[0;36m"}, ColourCase{4, "\x1b[0;31m"}, ColourCase{5, "\x1b[0;35m"},
        ColourCase{6, "\x1b[0;33m"}, ColourCase{7, "\x1b[0;37m"}, ColourCase{8, "\x1b[0;90m"},
        ColourCase{9, "\x1b[0;94m"}, ColourCase{12, "\x1b[0;91m"}, ColourCase{14, "\x1b[0;93m"},
        ColourCase{15, "\x1b[0;97m"}, ColourCase{16, "\x1b[0;5;30m"},
        ColourCase{20, "\x1b[0;5;31m"}, ColourCase{28, "\x1b[0;5;91m"}}) {
    display->finish();  // each case starts from the terminal's own colours
    take();
    console->setColor(c.color);
    console->printText("x");
    EXPECT_EQ(take(), std::string(c.sgr) + "x") << "colour " << c.color;
  }
}

TEST_F(TerminalBytes, NoSgrWhenColoursAreOff) {
  open({.utf8 = true, .colours = false, .cursorMoves = true});
  console->setColor(12);
  console->printText("a\xb3");
  console->setColor(31);
  console->printText("b");
  display->finish();
  EXPECT_EQ(take(),
            "a\xe2\x94\x82"
            "b");
}

TEST_F(TerminalBytes, DestructorResetsTheColour) {
  open({.utf8 = false, .colours = true, .cursorMoves = true});
  console->setColor(2);
  console->printText("g");
  console.reset();
  display.reset();
  EXPECT_EQ(captured, "\x1b[0;32mg\x1b[0m");
}

TEST_F(TerminalBytes, LineBreaksAreTheConsoles) {
  open({.utf8 = false, .colours = false, .cursorMoves = true});
  console->printText(std::string(80, 'a'));
  console->printLine();
  console->printText(std::string(81, 'b'));
  console->printText("\a");
  EXPECT_EQ(take(), std::string(80, 'a') + "\r\n" + std::string(80, 'b') + "\r\nb\a");
}

TEST_F(TerminalBytes, PromptBelowAnOpenLineAndBack) {
  open({.utf8 = false, .colours = false, .cursorMoves = true});
  console->printText("last entry");
  console->locate(25, 30);
  EXPECT_EQ(take(), "last entry\r\n\r\x1b[29C");
  console->printText("Hit any key to continue");
  console->locate(25, 30);
  EXPECT_EQ(take(), "Hit any key to continue\r\x1b[29C");
  console->printText(std::string(23, ' '));
  console->locate(24, 1);
  EXPECT_EQ(take(), std::string(23, ' ') + "\x1b[A\r");
  console->newLine();
  console->printText("next entry");
  EXPECT_EQ(take(), "\r\nnext entry");
}

TEST_F(TerminalBytes, PromptOnAnEmptyRowStaysThere) {
  open({.utf8 = false, .colours = false, .cursorMoves = true});
  console->printLine("last entry");
  take();
  console->locate(25, 30);
  console->printText("Hit");
  console->locate(25, 30);
  console->printText("   ");
  console->locate(24, 1);
  console->printText("next");
  EXPECT_EQ(take(), "\r\x1b[29CHit\r\x1b[29C   \rnext");
}

TEST_F(TerminalBytes, PromptWithoutCursorMoves) {
  open({.utf8 = false, .colours = false, .cursorMoves = false});
  console->printText("last entry");
  console->locate(25, 30);
  console->printText("Hit");
  console->locate(25, 30);
  console->printText("   ");
  console->locate(24, 1);
  EXPECT_EQ(take(),
            "last entry\r\n\r" + std::string(29, ' ') + "Hit\r" + std::string(29, ' ') + "   \r");
  // The cursor already stands at column 1 of a blank row: the line end that
  // follows is swallowed, a later one is not.
  console->newLine();
  console->printText("next");
  console->newLine();
  EXPECT_EQ(take(), "next\r\n");
  console->clearScreen();
  EXPECT_EQ(take(), "");
}

TEST_F(TerminalBytes, ClearScreenAndAbsoluteLocate) {
  open({.utf8 = false, .colours = false, .cursorMoves = true});
  console->printText("old");
  console->clearScreen();
  console->locate(1, 1);
  console->printLine("title");
  console->locate(3, 5);
  EXPECT_EQ(take(), "old\x1b[H\x1b[2J\x1b[1;1Htitle\r\n\x1b[3;5H");
  EXPECT_EQ(console->column(), 5);
}

TEST_F(TerminalBytes, NeverSetsAScrollingRegion) {
  open({.utf8 = true, .colours = true, .cursorMoves = true});
  console->clearScreen();
  console->locate(1, 1);
  for (int page = 0; page < 3; ++page) {
    for (int line = 0; line < 24; ++line) {
      console->setColor(line % 16);
      console->printLine("entry " + std::to_string(line));
    }
    console->setColor(31);
    console->locate(25, 30);
    console->printText("Hit any key to continue");
    console->locate(25, 30);
    console->printText(std::string(23, ' '));
    console->locate(24, 1);
  }
  display->finish();
  const std::string bytes = take();
  EXPECT_FALSE(std::regex_search(bytes, std::regex("\x1b\\[[0-9;]*r")));
  EXPECT_NE(bytes.find("\x1b[5;97mHit any key"), std::string::npos);
}

TEST(TerminalAbilities, FromTheEnvironment) {
  struct Case {
    const char* term;
    const char* noColor;
    const char* lcAll;
    const char* lcCtype;
    const char* lang;
    bool utf8;
    bool colours;
    bool cursorMoves;
  };
  for (const Case& c : {
           Case{"xterm-256color", nullptr, nullptr, nullptr, "en_US.UTF-8", true, true, true},
           Case{"xterm", "", nullptr, nullptr, "en_US.utf8", true, true, true},
           Case{"xterm", "1", nullptr, nullptr, nullptr, false, false, true},
           Case{"dumb", nullptr, nullptr, nullptr, "C.UTF-8", true, false, false},
           Case{nullptr, nullptr, "C", nullptr, "en_US.UTF-8", false, true, true},
           Case{"screen", nullptr, "", "de_DE.UTF-8", "C", true, true, true},
           Case{"screen", nullptr, nullptr, nullptr, "de_DE.ISO-8859-1", false, true, true},
       }) {
    TerminalAbilities abilities =
        posix::terminalAbilitiesFor(c.term, c.noColor, c.lcAll, c.lcCtype, c.lang);
    EXPECT_EQ(abilities.utf8, c.utf8) << c.term;
    EXPECT_EQ(abilities.colours, c.colours) << c.term;
    EXPECT_EQ(abilities.cursorMoves, c.cursorMoves) << c.term;
  }
}

class PipeOutput : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(pipe(fds), 0);
    previous = signal(SIGPIPE, SIG_IGN);
  }
  void TearDown() override {
    if (fds[0] >= 0) close(fds[0]);
    close(fds[1]);
    signal(SIGPIPE, previous);
  }
  std::string readAll() {
    std::string bytes;
    char buffer[4096];
    fcntl(fds[0], F_SETFL, O_NONBLOCK);
    for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0;) bytes.append(buffer, n);
    return bytes;
  }

  int fds[2] = {-1, -1};
  sighandler_t previous = SIG_DFL;
};

TEST_F(PipeOutput, BuffersUntilFullOrFlushed) {
  Output output(fds[1], 8);
  output.write("abc");
  EXPECT_EQ(readAll(), "");
  output.write("defghij");
  EXPECT_EQ(readAll(), "abcdefghij");
  output.put('k');
  output.flush();
  EXPECT_EQ(readAll(), "k");
  EXPECT_FALSE(output.closed());
}

TEST_F(PipeOutput, ClosedReaderThrowsOutputClosedOnceThenDropsEverything) {
  close(fds[0]);
  fds[0] = -1;
  Output output(fds[1], 16);
  output.write("short");
  EXPECT_THROW(output.flush(), OutputClosed);
  EXPECT_TRUE(output.closed());
  EXPECT_NO_THROW(output.write(std::string(100, 'x')));
  EXPECT_NO_THROW(output.flush());
}

TEST_F(PipeOutput, FullBufferToAClosedReaderThrowsFromTheConsole) {
  close(fds[0]);
  fds[0] = -1;
  Output output(fds[1], 64);
  RedirectedDisplay display(output, false);
  Console console(display);
  EXPECT_THROW(
      {
        for (int i = 0; i < 100; ++i) console.printLine("a line of the listing");
      },
      OutputClosed);
}

TEST(CapturedOutput, CollectsOnFlushAndOnDestruction) {
  std::string captured;
  {
    Output output(&captured);
    output.write("ab");
    EXPECT_EQ(captured, "");
    output.flush();
    EXPECT_EQ(captured, "ab");
    output.put('c');
  }
  EXPECT_EQ(captured, "abc");
}

}  // namespace
}  // namespace vex
