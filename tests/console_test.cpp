#include "platform/console.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/dos_error.h"
#include "platform/terminal/redirected_display.h"
#include "support/string_sink.h"
#include "support/test_names.h"
#include "support/virtual_screen.h"

namespace vex {
namespace {

using test::VirtualScreen;

// moveToColumn expects the cursor in column 1 and a column of at least 1. Column 81 gives 80 dots
// and so leaves the wrap pending; column 1 prints an empty text.
class ConsoleOnScreen : public testing::Test {
 protected:
  // Fills the current row with dots up to the column before `column`.
  void moveToColumn(int column) { console.printText(std::string(column - 1, '.')); }

  // Declared before console, which is constructed from it.
  VirtualScreen screen;
  Console console{screen};
};

// A full row does not wrap by itself, so the line end that follows closes that row instead of
// adding an empty one below it.
TEST_F(ConsoleOnScreen, EightyCharactersThenAnEmptyLineGiveOneLine) {
  console.printText(std::string(80, 'x'));
  EXPECT_EQ(console.column(), 81);
  EXPECT_EQ(screen.cursorRow(), 1);
  EXPECT_EQ(screen.cursorColumn(), 81);

  console.printLine("");
  console.printText("next");
  EXPECT_EQ(screen.lines(), (std::vector<std::string>{std::string(80, 'x'), "next"}));
}

// The two-place picture turns 7 into a blank and the digit. The blank already carries out the
// pending wrap, so both stand on row 2 and the column becomes 3.
TEST_F(ConsoleOnScreen, PendingStateWrapsOnlyForAPrintableCharacter) {
  console.printText(std::string(80, 'x'));
  console.printUsing("##", 7);  // no fit rule: the first character wraps
  EXPECT_EQ(screen.trimmedRow(2), " 7");
  EXPECT_EQ(console.column(), 3);
}

// An item breaks when startColumn + length - 1 is past 80: 71 + 10 - 1 = 80 still fits, 72 + 10 -
// 1 = 81 does not. An empty item fits even in column 81.
struct FitCase {
  int startColumn;
  std::size_t length;
  bool breaks;
};

class FitRule : public ConsoleOnScreen, public testing::WithParamInterface<FitCase> {};

TEST_P(FitRule, BreaksOnlyWhenTheItemDoesNotFit) {
  const FitCase& c = GetParam();
  moveToColumn(c.startColumn);
  console.printText(std::string(c.length, 'T'));
  const int row = c.breaks ? 2 : 1;
  const int first = c.breaks ? 1 : c.startColumn;
  EXPECT_EQ(screen.cursorRow(), row);
  EXPECT_EQ(console.column(), static_cast<int>(first + c.length));
  // An empty item writes no cell to look at, and with startColumn 81 the cell would lie outside
  // the row.
  if (c.length > 0) {
    EXPECT_EQ(screen.cell(row, first).ch, 'T');
  }
  // The row above keeps its dots and nothing else.
  EXPECT_EQ(screen.trimmedRow(1),
            std::string(c.startColumn - 1, '.') + (c.breaks ? "" : std::string(c.length, 'T')));
}

INSTANTIATE_TEST_SUITE_P(
    Columns, FitRule,
    testing::Values(FitCase{71, 10, false},  // exactly fills the row
                    FitCase{72, 10, true},   // one character too long
                    FitCase{80, 1, false}, FitCase{80, 2, true}, FitCase{1, 80, false},
                    FitCase{81, 1, true},  // pending: every item starts a new row
                    FitCase{80, 0, false}, FitCase{81, 0, false}),
    [](const testing::TestParamInfo<FitCase>& info) {
      // Test names must be unique within the suite, so both values go in: columns 80 and 81 each
      // occur with several lengths.
      return "Column" + test::nameFor(info.param.startColumn) + "Length" +
             test::nameFor(static_cast<std::int64_t>(info.param.length));
    });

// The empty item neither breaks the line nor moves the cursor, so the x still gets the last column
// of row 1.
TEST_F(ConsoleOnScreen, EmptyTextInColumnEightyLeavesTheLineUnbroken) {
  moveToColumn(80);
  console.printText("");
  console.printText("x");
  EXPECT_EQ(screen.trimmedRow(1), std::string(79, '.') + "x");
  EXPECT_EQ(screen.cursorRow(), 1);
}

// An item longer than a row gets no line end in front when it starts in column 1. It wraps after
// 80 characters, and the five left over put the column at 6.
TEST_F(ConsoleOnScreen, LongItemIsWrittenAcrossRows) {
  console.printText(std::string(85, 'a'));
  EXPECT_EQ(screen.trimmedRow(1), std::string(80, 'a'));
  EXPECT_EQ(screen.trimmedRow(2), "aaaaa");
  EXPECT_EQ(console.column(), 6);
}

// A target above 80 is reduced to (target - 1) mod 80 + 1, and one below 1 counts as column 1. If
// the cursor is already past the result, a line end comes first and the blanks count from column
// 1: from 40 to 30 gives 29 blanks on the next row, from 12 to 30 gives 18 on the same one.
struct TabCase {
  int startColumn;
  int target;
  bool breaks;
  int blanks;
};

class TabTo : public ConsoleOnScreen, public testing::WithParamInterface<TabCase> {};

TEST_P(TabTo, WritesBlanksOrALineEndAndBlanks) {
  const TabCase& c = GetParam();
  moveToColumn(c.startColumn);
  // Set after the dots, so that colour 3 in a cell shows it was written by the tab and not merely
  // passed over.
  console.setColor(3);
  console.tabTo(c.target);
  // The bar marks the column where the tab ended, which also shows the cases that write no blank.
  console.printText("|");
  const int row = c.breaks ? 2 : 1;
  const int first = c.breaks ? 1 : c.startColumn;
  EXPECT_EQ(screen.cursorRow(), row);
  EXPECT_EQ(screen.cell(row, first + c.blanks).ch, '|');
  for (int column = first; column < first + c.blanks; ++column) {
    // Real blanks in the current colour.
    EXPECT_EQ(screen.cell(row, column).ch, ' ');
    EXPECT_EQ(screen.cell(row, column).color, 3);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, TabTo,
                         testing::Values(TabCase{30, 30, false, 0}, TabCase{31, 30, true, 29},
                                         TabCase{12, 30, false, 18}, TabCase{40, 30, true, 29},
                                         TabCase{1, 0, false, 0}, TabCase{1, 1, false, 0},
                                         TabCase{5, 0, true, 0}, TabCase{5, 1, true, 0},
                                         TabCase{1, -7, false, 0},
                                         TabCase{1, 81, false, 0},    // (81 - 1) mod 80 is column 1
                                         TabCase{1, 110, false, 29},  // (110 - 1) mod 80 = 29
                                         TabCase{81, 80, true, 79}, TabCase{80, 80, false, 0}),
                         [](const testing::TestParamInfo<TabCase>& info) {
                           // The names are built from these two values alone, so a new case needs
                           // a pair not yet in the list.
                           return "From" + test::nameFor(info.param.startColumn) + "To" +
                                  test::nameFor(info.param.target);
                         });

// A positive number has a blank where a negative one has its minus sign, and a blank behind it.
// With the text's own leading blank, two blanks stand between 5 and Directory.
TEST_F(ConsoleOnScreen, PrintNumberIsOneItemWithATrailingBlank) {
  moveToColumn(7);
  console.printNumber(5);
  console.printText(" Directory");
  EXPECT_EQ(screen.trimmedRow(1).substr(6), " 5  Directory");

  VirtualScreen other;
  Console narrow(other);
  narrow.printText(std::string(77, '.'));
  narrow.printNumber(-12);  // "-12 " needs four columns, three are left
  EXPECT_EQ(other.trimmedRow(2), "-12");
}

// The ten-place picture gives " 1,457,664". Five characters fill columns 76 to 80 and the other
// five go on to row 2, where an ordinary item would have moved down whole.
TEST_F(ConsoleOnScreen, PrintUsingWritesWithoutTheFitRule) {
  moveToColumn(76);
  console.printUsing("#########,", 1457664);
  EXPECT_EQ(screen.rowText(1).substr(75), " 1,45");
  EXPECT_EQ(screen.trimmedRow(2), "7,664");
}

TEST_F(ConsoleOnScreen, BellLineEndAndCodeZeroInsideAText) {
  // The zero is added as a single char, since inside a literal it would end the text there.
  console.printText(std::string("a\ab\rc") + '\0' + "d");
  EXPECT_EQ(screen.bellCount(), 1);
  EXPECT_EQ(screen.trimmedRow(1), "ab");
  EXPECT_EQ(screen.trimmedRow(2), "c d");
  EXPECT_EQ(console.column(), 4);
}

// A bell or a line end anywhere in a text is found, whatever stands beside
// it; other low control codes are characters like any other.
TEST_F(ConsoleOnScreen, BellAndLineEndAreFoundAtEveryPlaceOfAText) {
  for (const char code : {'\a', '\r', '\x01', '\x06', '\x08', '\x0c', '\x0e'}) {
    for (std::size_t at = 0; at < 20; ++at) {
      SCOPED_TRACE(testing::Message() << "code " << int{code} << " at " << at);
      std::string text(20, 'x');
      text[at] = code;
      const bool special = code == '\a' || code == '\r';
      LineBuffer line(console);
      line.printText(text);
      EXPECT_EQ(line.spilled(), special);
      // Bells of earlier rounds add up on the same screen, so only the difference counts.
      const int bells = screen.bellCount();
      console.printText(text);
      EXPECT_EQ(screen.bellCount() - bells, code == '\a' ? 1 : 0);
      // A bell takes no column, so 19 letters lead to column 20. After a line end at place `at`,
      // 19 - at letters follow, which gives column 20 - at: 20 for the first place, 1 for the
      // last. Other codes fill a cell like a letter, which gives 21.
      const int expected = code == '\a' ? 20 : code == '\r' ? 20 - static_cast<int>(at) : 21;
      EXPECT_EQ(console.column(), expected);
      // The expected columns count from column 1, so each round has to end its line.
      console.newLine();
    }
  }
}

// Text from a disk or the tail: every code is a character of the screen, the
// bell and the line end too, under the same fit rule and wrap; built into a
// line it does not spill, and the built line draws the same cells.
TEST_F(ConsoleOnScreen, GlyphTextDrawsEveryCodeAsACharacter) {
  const std::string text = std::string("a\ab\rc") + '\0' + "d\x1b\x7f";
  VirtualScreen built;
  Console fromLine(built);
  for (Console* target : {&console, &fromLine}) {
    target->printText(std::string(70, '.'));
  }
  console.printGlyphs(text);
  LineBuffer line(fromLine);
  line.printGlyphs(text);
  ASSERT_FALSE(line.spilled());
  fromLine.printBuffered(line);
  for (VirtualScreen* drawn : {&screen, &built}) {
    EXPECT_EQ(drawn->bellCount(), 0);
    EXPECT_EQ(VirtualScreen::text(drawn->row(1), 71, 79), std::string("a\ab\rc d\x1b\x7f"));
    EXPECT_EQ(drawn->trimmedRow(2), "");
  }
  EXPECT_EQ(console.column(), 80);
  EXPECT_EQ(fromLine.column(), 80);
  // One more than the row holds starts on the next row, as printText would.
  console.printGlyphs("\a\a");
  EXPECT_EQ(screen.bellCount(), 0);
  EXPECT_EQ(screen.trimmedRow(2), "\a\a");
}

// The fit rule measures characters, while the column moves only for those that fill a cell. That
// is why two bells can break the line and still leave column 1.
TEST_F(ConsoleOnScreen, BellCountsInTheItemLengthButTakesNoColumn) {
  console.printText(std::string(79, 'x'));
  console.printText("\a");  // one character: it still fits in column 80
  EXPECT_EQ(screen.bellCount(), 1);
  EXPECT_EQ(console.column(), 80);
  console.printText("\a\a");  // two do not: the fit rule breaks the line
  EXPECT_EQ(screen.bellCount(), 3);
  EXPECT_EQ(screen.cursorRow(), 2);
  EXPECT_EQ(console.column(), 1);
}

// A line end on row 25 scrolls the rows above by one and puts the cursor on row 24, while the
// prompt on row 25 stays.
TEST_F(ConsoleOnScreen, PrintLineOnRowTwentyFiveScrollsTheRowsAbove) {
  for (int i = 1; i <= 24; ++i) {
    if (i > 1) console.newLine();
    console.printText("line " + std::to_string(i));
  }
  console.locate(25, 30);
  console.printLine("Hit any key to continue");
  EXPECT_EQ(screen.rowText(25).substr(29, 23), "Hit any key to continue");
  EXPECT_EQ(screen.trimmedRow(1), "line 2");
  EXPECT_EQ(screen.trimmedRow(23), "line 24");
  EXPECT_EQ(screen.trimmedRow(24), "");
  EXPECT_EQ(screen.cursorRow(), 24);
  EXPECT_EQ(screen.cursorColumn(), 1);
  EXPECT_EQ(console.column(), 1);
}

// Row 25 takes no part in the scrolling: the line end on row 24 moves "last" up to row 23 and
// leaves "bottom" in place.
TEST_F(ConsoleOnScreen, LineEndOnRowTwentyFourLeavesRowTwentyFive) {
  console.locate(25, 1);
  console.printText("bottom");
  console.locate(24, 1);
  console.printText("last");
  console.newLine();
  console.printText("new");
  EXPECT_EQ(screen.trimmedRow(23), "last");
  EXPECT_EQ(screen.trimmedRow(24), "new");
  EXPECT_EQ(screen.trimmedRow(25), "bottom");
  EXPECT_EQ(screen.lines().front(), "");  // row 1 scrolled off, kept
  EXPECT_EQ(screen.allRows().size(), 25u);
}

// Six digits fill columns 75 to 80. The seventh wraps, and as there is no row below, the number
// goes on in the emptied row 24.
TEST_F(ConsoleOnScreen, WrapOnRowTwentyFiveScrollsAndContinuesOnRowTwentyFour) {
  console.locate(25, 75);
  console.printUsing("#########", 123456789);
  EXPECT_EQ(screen.rowText(25).substr(74), "123456");
  EXPECT_EQ(screen.trimmedRow(24), "789");
  EXPECT_EQ(screen.cursorRow(), 24);
}

// The fit rule works from the tracked column, so a locate that moved only the screen's cursor
// would split the text or break in the wrong place.
TEST_F(ConsoleOnScreen, LocateSetsTheTrackedColumn) {
  console.locate(10, 79);
  EXPECT_EQ(console.column(), 79);
  console.printText("abc");  // three do not fit in the two columns left
  EXPECT_EQ(screen.trimmedRow(11), "abc");
}

// 31 is 15 plus 16. A cell that dropped the upper part would make the two letters look alike.
TEST_F(ConsoleOnScreen, BlinkingColoursKeepTheirNumberInTheCell) {
  console.setColor(31);
  console.printText("A");
  console.setColor(15);
  console.printText("B");
  EXPECT_EQ(screen.cell(1, 1).color, 31);
  EXPECT_EQ(screen.cell(1, 2).color, 15);
  EXPECT_EQ(console.color(), 15);
}

// Accepted are rows 1 to 25, columns 1 to 80 and colours 0 to 31. A call that returns without
// throwing reaches ADD_FAILURE.
TEST_F(ConsoleOnScreen, OutOfRangeIsErrorFive) {
  struct Call {
    int row;
    int column;
  };
  for (Call call : {Call{0, 1}, Call{26, 1}, Call{1, 0}, Call{1, 81}, Call{-1, -1}}) {
    try {
      console.locate(call.row, call.column);
      ADD_FAILURE() << "locate(" << call.row << ", " << call.column << ") passed";
    } catch (const DosError& error) {
      EXPECT_EQ(error.number, 5);
    }
  }
  for (int color : {-1, 32, 255}) {
    try {
      console.setColor(color);
      ADD_FAILURE() << "setColor(" << color << ") passed";
    } catch (const DosError& error) {
      EXPECT_EQ(error.number, 5);
    }
  }
  // A refused colour leaves the current one as it was.
  EXPECT_EQ(console.color(), 7);
  // The ends of the ranges must pass: an exception from here on fails the test.
  console.locate(25, 80);
  console.setColor(0);
  console.setColor(31);
}

TEST_F(ConsoleOnScreen, RowsBegunCountLineEndsAndWrapsNotLocate) {
  console.printLine("a");
  EXPECT_EQ(console.rowsBegun(), 1u);
  console.printText(std::string(80, 'x'));  // the pending state begins no row yet
  EXPECT_EQ(console.rowsBegun(), 1u);
  console.printText("yy");  // the fit rule's line end
  EXPECT_EQ(console.rowsBegun(), 2u);
  console.printText(std::string(100, 'w'));  // the fit rule, then a wrap
  EXPECT_EQ(console.rowsBegun(), 4u);
  console.locate(25, 30);
  console.printText("prompt");
  console.locate(24, 21);
  EXPECT_EQ(console.rowsBegun(), 4u);
  console.tabTo(1);
  console.printText("\a\r");  // a bell takes no row, a line end does
  EXPECT_EQ(console.rowsBegun(), 6u);
}

// Notes when it is told and writes in a colour of its own, as the page prompt does.
class PromptingWatch final : public RowWatch {
 public:
  explicit PromptingWatch(Console& console) : console_(console) {}
  void beforeRow() override {
    toldAt.push_back(console_.rowsBegun());
    console_.setColor(31);
  }
  std::vector<std::uint64_t> toldAt;

 private:
  Console& console_;
};

TEST_F(ConsoleOnScreen, TheWatchIsToldBeforeTheRowItWatchesFor) {
  PromptingWatch watch(console);
  console.setColor(14);
  console.watchRows(&watch, 2);
  console.printLine("one");
  console.printLine("two");
  EXPECT_TRUE(watch.toldAt.empty());
  // Told in the middle of a text that wraps, before its second row begins;
  // the rest of the text keeps its colour.
  console.printText(std::string(85, 't'));
  EXPECT_EQ(watch.toldAt, std::vector<std::uint64_t>{2});
  EXPECT_EQ(screen.cell(4, 5).ch, 't');
  EXPECT_EQ(screen.cell(4, 5).color, 14);
  EXPECT_EQ(console.color(), 14);
  // Told once: the next rows need the watch asked again.
  console.printLine("");
  EXPECT_EQ(watch.toldAt.size(), 1u);
  // expectRow tells it at once, before any row is begun.
  console.watchRows(&watch, console.rowsBegun());
  console.expectRow();
  EXPECT_EQ(watch.toldAt, (std::vector<std::uint64_t>{2, 4}));
  EXPECT_EQ(console.rowsBegun(), 4u);
  // Nobody watching: nothing told.
  console.watchRows(nullptr, 0);
  console.printLine("three");
  console.expectRow();
  EXPECT_EQ(watch.toldAt.size(), 2u);
}

// Row 25 is cleared too, although scrolling leaves it alone. The x in the first cell shows that
// the screen's own cursor went home, not just the tracked column.
TEST_F(ConsoleOnScreen, ClearScreenBlanksEverythingAndHomesTheCursor) {
  console.printText("text");
  console.locate(25, 1);
  console.printText("bottom");
  console.clearScreen();
  EXPECT_EQ(screen.clearCount(), 1);
  for (int row = 1; row <= 25; ++row) EXPECT_EQ(screen.trimmedRow(row), "") << row;
  EXPECT_EQ(console.column(), 1);
  console.printText("x");
  EXPECT_EQ(screen.cell(1, 1).ch, 'x');
}

// Each entry ends its line, so the last one stands on row 23 with the cursor below it. Entries 1
// to 7 have left the screen by then and must still be in lines().
TEST(VirtualScreenHistory, KeepsRowsThatScrolledOff) {
  VirtualScreen screen;
  Console console(screen);
  for (int i = 1; i <= 30; ++i) console.printLine("entry " + std::to_string(i));
  std::vector<std::string> lines = screen.lines();
  ASSERT_EQ(lines.size(), 30u);
  EXPECT_EQ(lines.front(), "entry 1");
  EXPECT_EQ(lines.back(), "entry 30");
  EXPECT_EQ(screen.trimmedRow(23), "entry 30");
}

// Redirected output: the column counts on past 81, and the fit rule and tabTo
// use it with a width of 80.
class ConsoleRedirected : public testing::Test {
 protected:
  // Output may still be held back before it reaches the sink, so tests read it through here and
  // not from captured.
  std::string bytes() {
    console.flush();
    return captured;
  }

  // The order of these four matters: each one is built on the member before it.
  std::string captured;
  test::StringSink output{&captured};
  RedirectedDisplay display{output, TextEncoding::cp437};
  Console console{display};
};

// No wrap is put into redirected output, and printUsing skips the fit rule, so the number follows
// directly in columns 101 and 102.
TEST_F(ConsoleRedirected, ColumnCountsPastEightyOne) {
  console.printText(std::string(100, 'a'));
  EXPECT_EQ(console.column(), 101);
  console.printUsing("##", 5);
  EXPECT_EQ(console.column(), 103);
  EXPECT_EQ(bytes(), std::string(100, 'a') + " 5");
}

// The empty item adds nothing even past the width. The b gets a line end in front, and the column
// starts again from 1.
TEST_F(ConsoleRedirected, FitRuleBreaksEveryNonEmptyItemPastTheWidth) {
  console.printText(std::string(100, 'a'));
  console.printText("");
  console.printText("b");
  EXPECT_EQ(bytes(), std::string(100, 'a') + "\r\nb");
  EXPECT_EQ(console.column(), 2);
}

// As on the screen, a row of exactly 80 characters and its line end must not leave an empty line
// behind.
TEST_F(ConsoleRedirected, EightyCharactersThenALineEndIsOneLine) {
  console.printText(std::string(80, 'a'));
  console.printLine();
  console.printLine("b");
  EXPECT_EQ(bytes(), std::string(80, 'a') + "\r\nb\r\n");
}

// Column 91 is past the target, so the line ends first and 29 blanks lead to column 30.
TEST_F(ConsoleRedirected, TabToPastTheWidthStartsANewLine) {
  console.printText(std::string(90, 'a'));
  console.tabTo(30);
  console.printText("|");
  EXPECT_EQ(bytes(), std::string(90, 'a') + "\r\n" + std::string(29, ' ') + "|");
}

}  // namespace
}  // namespace vex
