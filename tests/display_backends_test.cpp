#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <regex>
#include <set>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "platform/console.h"
#include "platform/cp437.h"
#include "platform/dos_error.h"
#include "platform/terminal/byte_sink.h"
#include "platform/terminal/redirected_display.h"
#include "platform/terminal/terminal_abilities.h"
#include "platform/terminal/terminal_display.h"
#include "support/string_sink.h"

namespace vex {
namespace {

using test::StringSink;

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

// A C1 control code, U+0080-U+009F, in UTF-8.
bool hasUtf8C1(const std::string& bytes) {
  for (std::size_t i = 0; i + 1 < bytes.size(); ++i) {
    const auto second = static_cast<unsigned char>(bytes[i + 1]);
    if (bytes[i] == '\xc2' && second >= 0x80 && second <= 0x9F) return true;
  }
  return false;
}

bool allPrintableAscii(const std::string& bytes) {
  for (char c : bytes) {
    auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte >= 0x7F) return false;
  }
  return true;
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

TEST(Cp437, EncodesInEachEncodingWithoutControlCodes) {
  struct Case {
    std::string text;
    std::string utf8;
    std::string cp437;
    std::string ascii;
  };
  for (const Case& c : {
           Case{"\xb3", "\xe2\x94\x82", "\xb3", "|"},
           Case{std::string("a\0b", 3), "a b", "a b", "a b"},
           Case{"\x01\x1b\x7f\x0a", "\xe2\x98\xba\xe2\x86\x90\xe2\x8c\x82\xe2\x97\x99", "????",
                "????"},
           // CSI of an 8-bit terminal; the cent sign in code page 437.
           Case{"\x9b"
                "31m",
                "\xc2\xa2"
                "31m",
                "\x9b"
                "31m",
                "?31m"},
           Case{"\x80\xc4\xe1\xff", "\xc3\x87\xe2\x94\x80\xc3\x9f\xc2\xa0", "\x80\xc4\xe1\xff",
                "????"},
       }) {
    EXPECT_EQ(encodeCp437(c.text, TextEncoding::utf8), c.utf8) << c.text;
    EXPECT_EQ(encodeCp437(c.text, TextEncoding::cp437), c.cp437) << c.text;
    EXPECT_EQ(encodeCp437(c.text, TextEncoding::ascii), c.ascii) << c.text;
  }

  // No byte gives a C0 or C1 control code in any encoding; bytes 80h-9Fh are
  // characters only in code page 437 itself.
  const std::string utf8 = encodeCp437(allBytes(), TextEncoding::utf8);
  const std::string raw = encodeCp437(allBytes(), TextEncoding::cp437);
  const std::string ascii = encodeCp437(allBytes(), TextEncoding::ascii);
  EXPECT_FALSE(hasControlByte(utf8));
  EXPECT_FALSE(hasUtf8C1(utf8));
  EXPECT_EQ(raw.size(), 256u);
  EXPECT_FALSE(hasControlByte(raw));
  EXPECT_EQ(ascii.size(), 256u);
  EXPECT_TRUE(allPrintableAscii(ascii));
}

// A text goes out whole only when every character of it is printable ASCII:
// any other byte, wherever it stands in the text, is encoded.
TEST(Cp437, ATextIsWrittenAsItsCharactersAre) {
  const std::string plain = "Any text of 19 char";
  for (const TextEncoding encoding :
       {TextEncoding::cp437, TextEncoding::utf8, TextEncoding::ascii}) {
    for (int byte = 0; byte < 256; ++byte) {
      for (std::size_t at = 0; at < plain.size(); ++at) {
        std::string text = plain;
        text[at] = static_cast<char>(byte);
        std::string whole;
        std::string each;
        {
          StringSink wholeSink(&whole);
          writeCp437(wholeSink, text, encoding);
          StringSink eachSink(&each);
          for (const char c : text) putCp437(eachSink, static_cast<unsigned char>(c), encoding);
        }
        ASSERT_EQ(whole, each) << "byte " << byte << " at " << at;
      }
    }
  }
}

TEST(Cp437, CharsetNamesChooseTheEncoding) {
  struct Case {
    const char* charset;
    TextEncoding encoding;
  };
  for (const Case& c : {
           Case{"UTF-8", TextEncoding::utf8},
           Case{"utf8", TextEncoding::utf8},
           Case{"IBM437", TextEncoding::cp437},
           Case{"CP437", TextEncoding::cp437},
           Case{"IBM-437", TextEncoding::cp437},
           Case{"ANSI_X3.4-1968", TextEncoding::ascii},  // the C locale's
           Case{"ISO-8859-1", TextEncoding::ascii},
           Case{"KOI8-R", TextEncoding::ascii},
           Case{"IBM850", TextEncoding::ascii},
           Case{"UTF-16", TextEncoding::ascii},
           Case{"", TextEncoding::ascii},
       }) {
    EXPECT_EQ(encodingForCharset(c.charset), c.encoding) << c.charset;
  }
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

std::string redirectedBytes(TextEncoding encoding, const std::function<void(Console&)>& drive) {
  std::string bytes;
  StringSink output(&bytes);
  RedirectedDisplay display(output, encoding);
  Console console(display);
  drive(console);
  output.flush();
  return bytes;
}

TEST(RedirectedDisplay, WritesTheCharactersWithCrLfAndBelOnly) {
  EXPECT_EQ(redirectedBytes(TextEncoding::cp437, driveConsole),
            "AB\a\xb3"
            "C\r\n");
  EXPECT_EQ(redirectedBytes(TextEncoding::utf8, driveConsole),
            "AB\a\xe2\x94\x82"
            "C\r\n");
  EXPECT_EQ(redirectedBytes(TextEncoding::ascii, driveConsole), "AB\a|C\r\n");
}

TEST(RedirectedDisplay, ControlBytesOfATextNeverReachTheFile) {
  std::string text = allBytes();
  text.erase(13, 1);  // the line end
  text.erase(7, 1);   // the bell
  const auto print = [&](Console& console) { console.printText(text); };
  const std::string raw = redirectedBytes(TextEncoding::cp437, print);
  EXPECT_FALSE(hasControlByte(raw));
  EXPECT_EQ(raw.size(), 254u);
  const std::string utf8 = redirectedBytes(TextEncoding::utf8, print);
  EXPECT_FALSE(hasControlByte(utf8));
  EXPECT_FALSE(hasUtf8C1(utf8));
  const std::string ascii = redirectedBytes(TextEncoding::ascii, print);
  EXPECT_TRUE(allPrintableAscii(ascii));
  EXPECT_EQ(ascii.size(), 254u);
}

// A name or path may hold any byte: printed as such, none of them reaches a
// file as a control code, while the program's own bell still does.
TEST(RedirectedDisplay, GlyphTextNeverWritesAControlCode) {
  const std::string text = allBytes();
  const auto print = [&](Console& console) {
    console.printText("\a");
    console.printGlyphs(text);
  };
  const std::string raw = redirectedBytes(TextEncoding::cp437, print);
  EXPECT_EQ(raw.front(), '\a');
  EXPECT_FALSE(hasControlByte(raw.substr(1)));
  EXPECT_EQ(raw.size(), 257u);
  const std::string utf8 = redirectedBytes(TextEncoding::utf8, print);
  EXPECT_EQ(utf8.front(), '\a');
  EXPECT_FALSE(hasControlByte(utf8.substr(1)));
  EXPECT_FALSE(hasUtf8C1(utf8));
  // 07h as the bullet, 0Dh as the note, 1Bh as the arrow, as the PC draws them.
  EXPECT_EQ(utf8.substr(1, 22),
            " \xe2\x98\xba\xe2\x98\xbb\xe2\x99\xa5\xe2\x99\xa6\xe2\x99\xa3\xe2\x99\xa0"
            "\xe2\x80\xa2");
  EXPECT_NE(utf8.find("\xe2\x99\xaa"), std::string::npos);  // U+266A for 0Dh
  EXPECT_NE(utf8.find("\xe2\x86\x90"), std::string::npos);  // U+2190 for 1Bh
  const std::string ascii = redirectedBytes(TextEncoding::ascii, print);
  EXPECT_EQ(ascii.front(), '\a');
  EXPECT_TRUE(allPrintableAscii(ascii.substr(1)));
  EXPECT_EQ(ascii.size(), 257u);
}

class TerminalBytes : public testing::Test {
 protected:
  void open(TerminalAbilities abilities, std::function<int()> windowRows = nullptr) {
    console.reset();
    display = std::make_unique<TerminalDisplay>(output, abilities, std::move(windowRows));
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
  StringSink output{&captured};
  std::unique_ptr<TerminalDisplay> display;
  std::unique_ptr<Console> console;
};

TEST_F(TerminalBytes, ColourChangesCostOneSgrEach) {
  open({.encoding = TextEncoding::ascii, .colours = true, .cursorMoves = true});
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
  EXPECT_EQ(take(), "\x1b[0;93mabc\x1b[5;97md\x1b[0;97me\r\nf\r\n\x1b[0m");
  display->finish();
  EXPECT_EQ(take(), "");
}

TEST_F(TerminalBytes, ASlowListingReachesTheScreenLineByLine) {
  open({.encoding = TextEncoding::ascii, .colours = false, .cursorMoves = true});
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
  open({.encoding = TextEncoding::ascii, .colours = true, .cursorMoves = true});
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
  EXPECT_EQ(take(), "     \x1b[0;95m x  y\r\n\x1b[0m");
}

// A line put together whole writes the bytes that a setColor and a putText
// for each of its pieces write, and leaves the same colour state behind: the
// next text's colour change and the reset at the end show it.
TEST(TerminalDisplay, ALineOfPiecesIsWrittenAsPieceByPiece) {
  struct PiecesCase {
    const char* what;
    bool colours;
    int before;  // the colour drawn before the line, -1 for none
    std::string text;
    std::vector<TextPiece> pieces;
    int after;
  };
  const std::string wide = std::string(20, 'w') + std::string(18, ' ') + "v";
  std::string full;
  std::vector<TextPiece> fullPieces;
  for (int i = 0; i < 40; ++i) {
    full += i % 3 == 0 ? "    " : "ab";
    fullPieces.push_back({i % 3 == 0 ? 15 : 16 + i % 16, i % 3 == 0 ? 4u : 2u});
  }
  const std::vector<PiecesCase> cases = {
      {"fields",
       true,
       -1,
       "NAME     EXT    1,234  1-02-26",
       {{14, 8}, {14, 1}, {13, 3}, {11, 9}, {11, 9}},
       7},
      {"blank pieces keep the colour",
       true,
       14,
       "ab   cd  ",
       {{14, 2}, {12, 3}, {13, 2}, {9, 2}},
       9},
      {"blanks before the text of a piece", true, 14, "a  b", {{14, 1}, {12, 3}}, 12},
      {"empty pieces", true, 14, "ab", {{12, 0}, {13, 1}, {9, 0}, {13, 1}}, 9},
      {"back to the colour before", true, 14, "abc", {{13, 1}, {14, 1}, {13, 1}}, 13},
      {"out of blink and into it", true, 20, "abcd", {{20, 1}, {3, 1}, {19, 1}, {5, 1}}, 5},
      {"no change at all", true, 14, "abc", {{14, 3}}, 14},
      {"long parts", true, 7, wide, {{11, 20}, {12, 18}, {10, 1}}, 10},
      {"as many pieces as a line holds", true, -1, full, fullPieces, 15},
      {"colours off", false, -1, "ab cd", {{14, 2}, {12, 1}, {13, 2}}, 13},
      {"a character to encode", true, 14, "a\xb3 b", {{12, 1}, {13, 2}, {14, 1}}, 14},
      {"blanks only", true, 14, "    ", {{12, 2}, {13, 2}}, 13},
  };
  // Piece by piece, whole, and whole as printable ASCII the console has told.
  enum Way { byPieces, whole, wholeAscii };
  for (const PiecesCase& c : cases) {
    std::string bytes[3];
    for (const Way way : {byPieces, whole, wholeAscii}) {
      StringSink sink(&bytes[way]);
      TerminalDisplay display(
          sink, {.encoding = TextEncoding::utf8, .colours = c.colours, .cursorMoves = true});
      if (c.before >= 0) {
        display.setColor(c.before);
        display.putText("x");
      }
      if (way == byPieces) {
        display.DisplayBackend::putPieces(c.text, c.pieces, c.after);
      } else if (way == whole) {
        display.putPieces(c.text, c.pieces, c.after);
      } else if (isPrintableAsciiText(c.text)) {
        display.putAsciiPieces(c.text, c.pieces, c.after);
      } else {
        continue;
      }
      display.putText("z");
      display.setColor(c.after == 15 ? 14 : 15);
      display.putText("y");
      display.finish();
    }
    EXPECT_EQ(bytes[whole], bytes[byPieces]) << c.what;
    if (isPrintableAsciiText(c.text)) {
      EXPECT_EQ(bytes[wholeAscii], bytes[byPieces]) << c.what;
    }
  }
}

// Hands every call on to a terminal but for putChars, which stays the
// character by character one of every backend.
class CharByChar final : public DisplayBackend {
 public:
  explicit CharByChar(DisplayBackend& inner) : inner_(inner) {}
  bool wrapsAtColumn80() const override { return inner_.wrapsAtColumn80(); }
  int rows() override { return inner_.rows(); }
  void putChar(unsigned char ch) override { inner_.putChar(ch); }
  void putText(std::string_view text) override { inner_.putText(text); }
  void putPieces(std::string_view text, std::span<const TextPiece> pieces, int color) override {
    inner_.putPieces(text, pieces, color);
  }
  void newLine() override { inner_.newLine(); }
  void bell() override { inner_.bell(); }
  void setColor(int color) override { inner_.setColor(color); }
  void locate(int row, int column) override { inner_.locate(row, column); }
  void clearScreen() override { inner_.clearScreen(); }
  void flush() override { inner_.flush(); }

 private:
  DisplayBackend& inner_;
};

// A text that wraps goes out in the rows' parts, in the bytes that drawing it
// character by character gives: the colour change in front of the first
// character that is not a blank, also where a row begins with blanks.
TEST(TerminalDisplay, AWrappingTextIsWrittenAsCharacterByCharacter) {
  struct WrapCase {
    const char* what;
    int startColumn;
    int color;
    std::string text;
  };
  // Only a text longer than a row wraps: the fit rule puts a shorter one on a
  // row of its own.
  const std::vector<WrapCase> cases = {
      {"blanks in front", 1, 13, "   " + std::string(90, 'a')},
      {"a first row of blanks, blanks on the next", 1, 12, std::string(85, ' ') + "ab"},
      {"three rows", 1, 14, std::string(100, 'a') + std::string(70, ' ') + "b"},
      {"after an open line", 40, 11, "  " + std::string(80, 'y')},
      {"characters to encode", 1, 15, std::string(79, ' ') + "\xb3\xb3 \xc4\xc4\xc4"},
  };
  for (const WrapCase& c : cases) {
    std::string bytes[2];
    for (int whole = 0; whole < 2; ++whole) {
      StringSink sink(&bytes[whole]);
      TerminalDisplay display(
          sink, {.encoding = TextEncoding::utf8, .colours = true, .cursorMoves = true});
      CharByChar byChar(display);
      Console console(whole == 1 ? static_cast<DisplayBackend&>(display) : byChar);
      console.setColor(2);
      console.printText(std::string(static_cast<std::size_t>(c.startColumn - 1), 'x'));
      console.setColor(c.color);
      console.printText(c.text);
      console.setColor(9);
      console.printLine("z");
      display.finish();
    }
    EXPECT_EQ(bytes[1], bytes[0]) << c.what;
  }
}

TEST_F(TerminalBytes, OnlyBlanksDrawnLeaveNoColourToReset) {
  open({.encoding = TextEncoding::ascii, .colours = true, .cursorMoves = true});
  console->setColor(12);
  console->printText("   ");
  display->finish();
  EXPECT_EQ(take(), "   \r\n");
}

TEST_F(TerminalBytes, PcColoursInAnsiOrder) {
  open({.encoding = TextEncoding::ascii, .colours = true, .cursorMoves = true});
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
  open({.encoding = TextEncoding::utf8, .colours = false, .cursorMoves = true});
  console->setColor(12);
  console->printText("a\xb3");
  console->setColor(31);
  console->printText("b");
  display->finish();
  EXPECT_EQ(take(),
            "a\xe2\x94\x82"
            "b\r\n");
}

TEST_F(TerminalBytes, DestructorResetsTheColour) {
  open({.encoding = TextEncoding::ascii, .colours = true, .cursorMoves = true});
  console->setColor(2);
  console->printText("g");
  console.reset();
  display.reset();
  EXPECT_EQ(captured, "\x1b[0;32mg\r\n\x1b[0m");
}

TEST_F(TerminalBytes, LineBreaksAreTheConsoles) {
  open({.encoding = TextEncoding::ascii, .colours = false, .cursorMoves = true});
  console->printText(std::string(80, 'a'));
  console->printLine();
  console->printText(std::string(81, 'b'));
  console->printText("\a");
  EXPECT_EQ(take(), std::string(80, 'a') + "\r\n" + std::string(80, 'b') + "\r\nb\a");
}

TEST_F(TerminalBytes, PromptBelowAnOpenLineAndBack) {
  open({.encoding = TextEncoding::ascii, .colours = false, .cursorMoves = true});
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
  open({.encoding = TextEncoding::ascii, .colours = false, .cursorMoves = true});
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
  open({.encoding = TextEncoding::ascii, .colours = false, .cursorMoves = false});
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

TEST_F(TerminalBytes, WithoutCursorMovesTheWayBackFromThePromptEndsAtColumnOne) {
  // The listing asks to go back to the end of its last line, which a terminal
  // without cursor moves cannot reach: the blank prompt row is where the next
  // line begins.
  open({.encoding = TextEncoding::ascii, .colours = false, .cursorMoves = false});
  console->printText("last entry");
  console->locate(25, 30);
  console->printText("Hit");
  console->locate(24, 11);
  console->newLine();
  console->printText("next");
  EXPECT_EQ(take(), "last entry\r\n\r" + std::string(29, ' ') + "Hit\rnext");

  // Two prompts with nothing between them (-L /P): the second stays on the
  // blank row below the last line too, and so does what follows.
  console->newLine();
  console->printText("header");
  for (int prompt = 0; prompt < 2; ++prompt) {
    console->locate(25, 30);
    console->printText("Hit");
    console->locate(24, 7);
  }
  console->newLine();
  console->printText("summary");
  const std::string toThePrompt = "\r" + std::string(29, ' ') + "Hit\r";
  EXPECT_EQ(take(), "\r\nheader\r\n" + toThePrompt + toThePrompt + "summary");
}

TEST_F(TerminalBytes, TheScreenHasTheTerminalsRows) {
  int reported = 0;
  open({.encoding = TextEncoding::ascii, .colours = false, .cursorMoves = true},
       [&reported] { return reported; });
  struct Case {
    int reported;
    int rows;
  };
  // Asked again on every call: the window may have been resized.
  for (const Case c : {Case{40, 40}, Case{12, 12}, Case{3, 3}, Case{25, 25}, Case{2, 25},
                       Case{0, 25}, Case{100, 100}}) {
    reported = c.reported;
    EXPECT_EQ(console->rows(), c.rows) << c.reported;
  }
  open({.encoding = TextEncoding::ascii, .colours = false, .cursorMoves = true});
  EXPECT_EQ(console->rows(), 25);
}

TEST_F(TerminalBytes, ThePromptStandsOnTheTerminalsBottomRow) {
  for (const int rows : {40, 12}) {
    SCOPED_TRACE(rows);
    open({.encoding = TextEncoding::ascii, .colours = false, .cursorMoves = true},
         [rows] { return rows; });
    take();  // what the display before left
    ASSERT_EQ(console->rows(), rows);
    console->printText("last entry");
    console->locate(rows, 30);
    console->printText("Hit");
    console->locate(rows, 30);
    console->printText("   ");
    console->locate(rows - 1, 11);
    EXPECT_EQ(take(), "last entry\r\n\r\x1b[29CHit\r\x1b[29C   \x1b[A\r\x1b[10C");
    EXPECT_EQ(console->column(), 11);
    // Below the bottom row there is none.
    EXPECT_THROW(console->locate(rows + 1, 1), DosError);
  }
  // Row 25 of a taller terminal is a scrolling row like any other: no prompt
  // row to move down to.
  open({.encoding = TextEncoding::ascii, .colours = false, .cursorMoves = true}, [] { return 40; });
  take();
  console->rows();
  console->printText("entry");
  console->locate(25, 30);
  EXPECT_EQ(take(), "entry\r\x1b[29C");
}

TEST_F(TerminalBytes, FinishLeavesTheCursorAtTheStartOfAnEmptyLine) {
  open({.encoding = TextEncoding::ascii, .colours = false, .cursorMoves = true});
  // A stop during the listing: the open line is ended.
  console->printText("an entry");
  display->finish();
  EXPECT_EQ(take(), "an entry\r\n");
  // An ended line needs nothing more.
  console->printLine("a summary");
  display->finish();
  EXPECT_EQ(take(), "a summary\r\n");
  // A prompt is erased, and its row is the empty one.
  console->printText("last entry");
  console->locate(25, 30);
  console->printText("Hit");
  display->finish();
  EXPECT_EQ(take(), "last entry\r\n\r\x1b[29CHit\r" + std::string(32, ' ') + "\r");
}

TEST_F(TerminalBytes, ClearScreenAndAbsoluteLocate) {
  open({.encoding = TextEncoding::ascii, .colours = false, .cursorMoves = true});
  console->printText("old");
  console->clearScreen();
  console->locate(1, 1);
  console->printLine("title");
  console->locate(3, 5);
  EXPECT_EQ(take(), "old\x1b[H\x1b[2J\x1b[1;1Htitle\r\n\x1b[3;5H");
  EXPECT_EQ(console->column(), 5);
}

TEST_F(TerminalBytes, NeverSetsAScrollingRegion) {
  open({.encoding = TextEncoding::utf8, .colours = true, .cursorMoves = true});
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
  constexpr TextEncoding kUtf8 = TextEncoding::utf8;
  constexpr TextEncoding kAscii = TextEncoding::ascii;
  struct Case {
    const char* term;
    const char* noColor;
    const char* lcAll;
    const char* lcCtype;
    const char* lang;
    TextEncoding encoding;
    bool colours;
    bool cursorMoves;
  };
  for (const Case& c : {
           Case{"xterm-256color", nullptr, nullptr, nullptr, "en_US.UTF-8", kUtf8, true, true},
           Case{"xterm", "", nullptr, nullptr, "en_US.utf8", kUtf8, true, true},
           Case{"xterm", "1", nullptr, nullptr, nullptr, kAscii, false, true},
           Case{"dumb", nullptr, nullptr, nullptr, "C.UTF-8", kUtf8, false, false},
           Case{nullptr, nullptr, "C", nullptr, "en_US.UTF-8", kAscii, true, true},
           Case{"screen", nullptr, "", "de_DE.UTF-8", "C", kUtf8, true, true},
           Case{"screen", nullptr, nullptr, nullptr, "de_DE.ISO-8859-1", kAscii, true, true},
           Case{"linux", nullptr, nullptr, nullptr, "en_US.IBM437", TextEncoding::cp437, true,
                true},
           Case{"linux", nullptr, nullptr, "UTF-8", nullptr, kUtf8, true, true},
           Case{"linux", nullptr, nullptr, nullptr, "sr_RS.UTF-8@latin", kUtf8, true, true},
           // A territory that merely looks like a character set.
           Case{"linux", nullptr, nullptr, nullptr, "utf8_XX.ISO-8859-2", kAscii, true, true},
       }) {
    TerminalAbilities abilities =
        terminalAbilitiesFor(c.term, c.noColor, c.lcAll, c.lcCtype, c.lang);
    EXPECT_EQ(abilities.encoding, c.encoding) << c.term << " " << c.lang;
    EXPECT_EQ(abilities.colours, c.colours) << c.term;
    EXPECT_EQ(abilities.cursorMoves, c.cursorMoves) << c.term;
  }
}

}  // namespace
}  // namespace vex
