/*
 * Checks the text, colour and placement of two help pages and an information page by printing them
 * through a Console onto a virtual screen and reading the cells back. The help pages are compared
 * line by line and have to follow earlier output without clearing it, while the information page
 * starts on a cleared screen and is checked by row and column. Colour 15 is set before a page is
 * shown, which lets written blanks be told from untouched cells.
 */
#include "pages/pages.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/console.h"
#include "platform/text_forms.h"
#include "support/virtual_screen.h"

namespace vex::test {
namespace {

const std::string kUsage = "VEX [d:][\\path\\][filename.ext]   [options]  [ }t: ]";
// The credit line is compared up to here only; beyond that the tests ask no more than that some
// text follows.
const std::string kCreditStart = "    (External)    ";

// The screen is declared before the console because members are built in that order and the
// console is constructed from the screen.
struct PageScreen {
  PageScreen() { console.setColor(15); }
  VirtualScreen screen;
  Console console{screen};
};

// Every character written, blanks included, is in colour 15; cells never
// written keep the screen's colour 7 and a blank.
void expectAllWrittenInColour15(const VirtualScreen& screen) {
  // The count keeps a page that printed nothing from passing, since a screen of untouched cells
  // would satisfy the loop.
  int written = 0;
  for (const Row& row : screen.allRows()) {
    for (const Cell& cell : row) {
      if (cell.color == 15) {
        ++written;
      } else {
        EXPECT_EQ(cell.ch, ' ');
        EXPECT_EQ(cell.color, 7);
      }
    }
  }
  EXPECT_GT(written, 0);
}

TEST(HelpPage1, EveryLineInOrderWithTheFourColumnAndHelpLinesAdjacent) {
  PageScreen page;
  showHelpPage1(page.console);
  const std::vector<std::string> lines = page.screen.lines();
  // An assertion that stops the test, because the lines below are read by index.
  ASSERT_EQ(lines.size(), 21u);
  EXPECT_EQ(lines[0], kUsage);
  EXPECT_EQ(lines[1].substr(0, kCreditStart.size()), kCreditStart);
  EXPECT_GT(lines[1].size(), kCreditStart.size());
  const std::vector<std::string> rest = {
      "",
      "Shows all files and subdirectories on the specified drive, or on the default",
      "drive if no drive is specified. Includes hidden and system files.",
      "Filename is color-coded according to file attributes. Displays total size of",
      "selected files on disk. Includes total and free drive space & memory.",
      "If t: is included, file sizes calculated for specified other drive.",
      "",
      "    -A = Do not include files with arc bit set   /A = list only files with arc",
      "    -D = Do not include subdirectories           /D = list only directories",
      "    -L = Don't show individual file data         /L = display file data only",
      "    -R = Do not include read-only files          /R = list only read-only files",
      "    +S = Include system files                    /S = list only system files",
      "    +H = Include hidden files                    /H = list only hidden files",
      "    /N = Display hex dump of file name           /E = Search in subdirectories",
      "    /ND= Display decimal dump of file name       /P = Pause after every page",
      "    /Z = Display actual space used on disk by each file",
      "    /2 = Display two columns of file listings.",
      "    /4 = Ultrawide. Four columns, filenames only /INFO = More information",
      "    /? = Displays this syntax help listing       /?? = Help Page 2",
  };
  // The first two lines were checked above, so the comparison starts at the third: 2 + 19 makes
  // the 21.
  EXPECT_EQ(std::vector<std::string>(lines.begin() + 2, lines.end()), rest);
  // The trailing blanks of lines 5 and 7 are written, not just blank cells.
  EXPECT_EQ(page.screen.cell(5, 66).color, 15);
  // Row 7's text is 69 characters long, so column 70 is the first one past it. The line comparison
  // cannot see this blank, as the lines come back without trailing blanks.
  EXPECT_EQ(page.screen.cell(7, 70).color, 15);
  EXPECT_EQ(page.screen.clearCount(), 0);
  expectAllWrittenInColour15(page.screen);
  EXPECT_EQ(page.console.color(), 15);
}

// A line that fills all 80 columns already moves the cursor to the next row, so a further line
// break would leave an empty row. Comparing the whole list catches that, because an extra row
// would shift everything after it.
TEST(HelpPage2, TheEightyCharacterLinesLeaveNoEmptyLineBehind) {
  PageScreen page;
  showHelpPage2(page.console);
  const std::vector<std::string> lines = page.screen.lines();
  // The credit line is compared with itself here, which takes it out of the full comparison; its
  // start is checked separately below. The test for an empty list avoids reading an element that
  // does not exist.
  const std::vector<std::string> expected = {
      kUsage,
      lines.empty() ? "" : lines[1],
      "",
      " /+  All files dated today or after    /: Files with time after present time",
      " /-  All files dated before today      /; Files with time before present time",
      " /=  All files dated today",
      "",
      " /=MM-DD-YYYY  files dated on particular date  /:HH:MM Files after certain time",
      " /-MM-DD-YYYY  files before particular date    /;HH:MM Files before certain time",
      " /+MM-DD-YYYY  files on or after certain date           Where HH=Hour (1-24),",
      "               Where MM=Month,DD=Day,YYYY=Year                MM=Minutes",
      "  ** May be used to replace MM DD HH or MM. **** May be used to replace YYYY",
      "",
      " /B print files with full drive + Backslash path name.",
  };
  EXPECT_EQ(lines, expected);
  EXPECT_EQ(lines[1].substr(0, kCreditStart.size()), kCreditStart);
  // Line 8 ends with a written blank in column 80.
  EXPECT_EQ(page.screen.cell(8, 80).color, 15);
  expectAllWrittenInColour15(page.screen);
}

TEST(HelpPages, ScrollAfterWhatWasOnTheScreen) {
  PageScreen page;
  page.console.printLine("C:\\>VEX /?");
  showHelpPage1(page.console);
  showHelpPage2(page.console);
  const std::vector<std::string> lines = page.screen.lines();
  ASSERT_EQ(lines.size(), 1u + 21u + 14u);
  EXPECT_EQ(lines[0], "C:\\>VEX /?");
  EXPECT_EQ(lines[1], kUsage);
  // One line of earlier output and the 21 of the first page put the second page's usage line at
  // index 22.
  EXPECT_EQ(lines[22], kUsage);
  EXPECT_EQ(page.screen.clearCount(), 0);
}

TEST(InfoPage, StartsOnAClearedScreenWithCentredAndColumn30Lines) {
  PageScreen page;
  // Output beforehand makes the clearing matter: without it, these lines would push the page away
  // from row 1.
  for (int i = 0; i < 30; ++i) page.console.printLine("earlier output");
  showInfoPage(page.console);
  EXPECT_EQ(page.screen.clearCount(), 1);
  ASSERT_EQ(page.screen.cursorRow(), 22);  // 21 lines from row 1, nothing scrolled
  std::vector<std::string> rows;
  for (int row = 1; row <= 21; ++row) rows.push_back(page.screen.rowText(row));

  // Strips the blanks around a row's text, centres the bare text again with centerText and
  // compares the two, so the wording itself need not be spelled out here. Rows count from 1 and
  // the vector from 0. The comparison stops at column 79.
  auto expectCentred = [&](int row) {
    const std::string& text = rows[row - 1];
    const std::size_t first = text.find_first_not_of(' ');
    ASSERT_NE(first, std::string::npos) << "row " << row;
    std::string plain = text.substr(first);
    plain.erase(plain.find_last_not_of(' ') + 1);
    EXPECT_LE(plain.size(), 78u) << "row " << row;
    EXPECT_EQ(text.substr(0, 79), centerText(plain).substr(0, 79)) << "row " << row;
  };
  // " VEX.EXE " keeps its own blanks inside the centring.
  EXPECT_EQ(rows[0].substr(0, 79), centerText(" VEX.EXE "));
  // Row 1 is left out because stripping would remove the blanks that belong to its title.
  for (int row : {2, 3, 4, 13, 14, 20, 21}) expectCentred(row);
  // The text has 16 characters, so centring it in 80 columns leaves (80 - 16) / 2 = 32 blanks
  // before it.
  EXPECT_EQ(page.screen.trimmedRow(4), std::string(32, ' ') + "V4.2, March 1992");
  for (int row : {5, 12, 19}) EXPECT_EQ(page.screen.trimmedRow(row), "") << "row " << row;
  for (int row = 6; row <= 11; ++row) {
    EXPECT_NE(rows[row - 1][0], ' ') << "notice row " << row << " is left-aligned";
  }
  for (int row = 15; row <= 18; ++row) {
    // Index 29 is column 30: the 29 columns before it must be blank and the text must start right
    // there.
    EXPECT_EQ(rows[row - 1].substr(0, 29), std::string(29, ' ')) << "row " << row;
    EXPECT_NE(rows[row - 1][29], ' ') << "row " << row << " starts in column 30";
  }
  expectAllWrittenInColour15(page.screen);
}

}  // namespace
}  // namespace vex::test
