// The real vex binary in tmux panes of 80 columns and 25, 40 or 12 rows: the
// screen has the terminal's rows, a page fills the rows above the bottom one,
// the page prompt stands on the bottom row below the last listing line and
// covers none, and every way out leaves the shell a row of its own. At every
// prompt the screen holds exactly the rows written since the one before.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "support/host_tmux_pane.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kPrompt = "Hit any key to continue";

class TerminalSizeTest : public vex::test::TmuxPaneTest, public testing::WithParamInterface<int> {
 protected:
  int paneRows() const { return GetParam(); }

  // The row of the prompt, where it stands alone at column 30; -1 when none.
  int promptRow() {
    const std::vector<std::string> shown = rows();
    for (std::size_t i = 0; i < shown.size(); ++i) {
      if (shown[i] == std::string(29, ' ') + kPrompt) return static_cast<int>(i);
    }
    return -1;
  }

  // The index of the first row that holds text; -1 when none does.
  int rowHolding(const std::string& text) {
    const std::vector<std::string> shown = rows();
    for (std::size_t i = 0; i < shown.size(); ++i) {
      if (shown[i].find(text) != std::string::npos) return static_cast<int>(i);
    }
    return -1;
  }

  // The index of the first row that begins with text; -1 when none does.
  int rowBeginning(const std::string& text) {
    const std::vector<std::string> shown = rows();
    for (std::size_t i = 0; i < shown.size(); ++i) {
      if (shown[i].rfind(text, 0) == 0) return static_cast<int>(i);
    }
    return -1;
  }
};

// The name form of makeFiles' file number n.
std::string fileForm(int n) {
  char form[32];
  std::snprintf(form, sizeof form, "FILE%03d  TXT", n);
  return form;
}

// In the directory listed: the two headers, "." and "..", then FILE000 ...:
// FILE n is listing position n + 5, so a page of R - 1 positions ends with
// FILE (page * (R - 1) - 5).
int lastFileOfPage(int page, int rows) { return page * (rows - 1) - 5; }

TEST_P(TerminalSizeTest, APageFillsTheRowsAboveThePromptOnTheBottomRow) {
  const int r = paneRows();
  makeFiles(2 * r);
  start("", r);
  type("seq 1 " + std::to_string(r));  // a full screen: the prompt's row is the bottom one
  runBetweenSnapshots(vex() + " /P");
  for (int page = 1; page <= 2; ++page) {
    ASSERT_TRUE(waitFor([&] { return promptRow() >= 0; })) << "page " << page << "\n" << screen();
    EXPECT_EQ(promptRow(), r - 1) << "page " << page << "\n" << screen();
    // The page's last entry is on the row above; the page before it scrolled
    // off exactly.
    EXPECT_EQ(rowBeginning(fileForm(lastFileOfPage(page, r))), r - 2) << "page " << page << "\n"
                                                                      << screen();
    if (page == 1) {
      EXPECT_NE(rows()[0].find("has no volume name"), std::string::npos) << screen();
    } else {
      EXPECT_EQ(rowBeginning(fileForm(lastFileOfPage(1, r) + 1)), 0) << screen();
    }
    press("Space");
    if (page == 1) {
      ASSERT_TRUE(screenShows(fileForm(lastFileOfPage(1, r) + 1))) << screen();
    }
  }
  ASSERT_TRUE(runEnded()) << screen();
  EXPECT_EQ(screen().find(kPrompt), std::string::npos) << screen();
  EXPECT_NE(screen().find(fileForm(2 * r - 1)), std::string::npos) << screen();
  expectModesRestored();
}

TEST_P(TerminalSizeTest, TheSummaryFollowsAPauseAfterTheLastEntry) {
  const int r = paneRows();
  const int last = lastFileOfPage(1, r);
  makeFiles(last + 1);
  start("", r);
  runBetweenSnapshots(vex() + " /P");
  ASSERT_TRUE(waitFor([&] { return promptRow() >= 0; })) << screen();
  press("Space");
  ASSERT_TRUE(runEnded()) << screen();
  const int entry = rowBeginning(fileForm(last));
  ASSERT_GE(entry, 0) << "the last entry was overwritten\n" << screen();
  const std::vector<std::string> shown = rows();
  ASSERT_LT(entry + 2, r) << screen();
  EXPECT_NE(shown[entry + 1].find("Bytes"), std::string::npos) << screen();
  EXPECT_NE(shown[entry + 2].find("Files"), std::string::npos) << screen();
  expectModesRestored();
}

TEST_P(TerminalSizeTest, LWithPWritesNoPromptSinceNothingScrolls) {
  // -L lists no entries: the headers and the summary fit on any screen, so the
  // run ends without a key.
  const int r = paneRows();
  makeFiles(3 * r);
  start("", r);
  clearPane();
  runBetweenSnapshots(vex() + " -L /P");
  ASSERT_TRUE(runEnded()) << screen();
  EXPECT_EQ(screen().find(kPrompt), std::string::npos) << screen();
  const int header = rowHolding("Directory of C:");
  ASSERT_GE(header, 1) << screen();
  EXPECT_NE(rows()[header - 1].find("has no volume name"), std::string::npos) << screen();
  EXPECT_NE(rows()[header + 1].find("Bytes"), std::string::npos) << screen();
  EXPECT_NE(rows()[header + 2].find(std::to_string(3 * r + 2) + "  Files"), std::string::npos)
      << screen();
  expectModesRestored();
}

TEST_P(TerminalSizeTest, EscAtThePromptLeavesTheShellAnEmptyRow) {
  const int r = paneRows();
  makeFiles(2 * r);
  start("", r);
  for (const char* key : {"Escape", "C-c"}) {
    clearPane();
    runBetweenSnapshots(vex() + " /P");
    ASSERT_TRUE(waitFor([&] { return promptRow() >= 0; })) << key << "\n" << screen();
    press(key);
    ASSERT_TRUE(runEnded()) << key << "\n" << screen();
    EXPECT_EQ(screen().find("Hit any"), std::string::npos) << key << "\n" << screen();
    // What the shell writes next starts at column 1 of the erased row.
    EXPECT_GE(rowBeginning("END-OF-RUN"), 0) << key << "\n" << screen();
    EXPECT_EQ(screen().find("K total DOS memory"), std::string::npos) << key << "\n" << screen();
    expectModesRestored();
  }
}

struct PagesCase {
  const char* layout;
  int rows;
};

class TerminalPagesTest : public vex::test::TmuxPaneTest,
                          public testing::WithParamInterface<PagesCase> {};

// The rows a screen of 80 columns gives the redirected text: each line (its
// bells taken out) in rows of 80 characters, trailing blanks dropped.
std::vector<std::string> screenRowsOf(const std::string& redirected) {
  std::vector<std::string> rows;
  std::size_t start = 0;
  while (start < redirected.size()) {
    std::size_t end = redirected.find("\r\n", start);
    if (end == std::string::npos) end = redirected.size();
    std::string line;
    for (std::size_t i = start; i < end; ++i) {
      if (redirected[i] != '\a') line += redirected[i];
    }
    // Rows of 80 characters, a UTF-8 character counted once; an empty line is an empty row.
    std::string row;
    int columns = 0;
    for (const char ch : line) {
      const bool lead = (static_cast<unsigned char>(ch) & 0xC0) != 0x80;
      if (lead && columns == 80) {
        rows.push_back(row.substr(0, row.find_last_not_of(' ') + 1));
        row.clear();
        columns = 0;
      }
      row += ch;
      if (lead) ++columns;
    }
    rows.push_back(row.substr(0, row.find_last_not_of(' ') + 1));
    start = end + 2;
  }
  return rows;
}

// The free space may change between two runs: its row is compared up to it.
std::string comparable(const std::string& row) {
  return row.find("bytes free") != std::string::npos ? row.substr(0, 29) : row;
}

void makeTree(const fs::path& tree) {
  for (int i = 0; i < 40; ++i) {
    std::ofstream(tree / ("file" + std::to_string(100 + i) + ".txt")) << std::string(i, 'x');
  }
  fs::create_directory(tree / "empty");
  fs::create_directory(tree / "sub");
  for (int i = 0; i < 7; ++i) {
    std::ofstream(tree / "sub" / ("s" + std::to_string(i) + ".dat")) << "data";
  }
  // Headers of the deepest directories pass column 80.
  fs::path deep = tree;
  for (int level = 1; level <= 8; ++level) {
    deep /= "a-long-directory-name-" + std::to_string(level);
    fs::create_directory(deep);
    std::ofstream(deep / "inside.txt") << "x";
  }
}

TEST_P(TerminalPagesTest, EveryPromptShowsTheRowsSinceTheOneBefore) {
  const PagesCase& c = GetParam();
  const int r = c.rows;
  makeTree(dir_ / "tree");
  start("", r);
  // The tree as a drive of its own: the short name of the temporary directory
  // would change with the other directories beside it.
  const std::string switches =
      " --drive D:=" + vex::test::shellQuote((dir_ / "tree").string()) + c.layout + " /E";
  runBetweenSnapshots(vex() + switches + " > ../plain.txt");
  ASSERT_TRUE(runEnded()) << screen();
  const std::vector<std::string> expected = screenRowsOf(vex::test::readFile(dir_ / "plain.txt"));
  ASSERT_GT(expected.size(), static_cast<std::size_t>(2 * r)) << "too short to page";

  clearPane();
  runBetweenSnapshots(vex() + switches + " /P");
  const std::size_t page = static_cast<std::size_t>(r - 1);
  std::size_t first = 0;  // the first row of the listing not shown yet
  // A prompt comes before each row that would scroll off a row not yet
  // shown, the line end after the last row included.
  for (int prompt = 1; first + page <= expected.size(); ++prompt) {
    // The page ends at a row of the listing; the prompt stands alone below it.
    const auto pageShows = [&] {
      const std::vector<std::string> shown = rows();
      if (shown[r - 1] != std::string(29, ' ') + kPrompt) return false;
      for (std::size_t i = 0; i < page; ++i) {
        if (comparable(shown[i]) != comparable(expected[first + i])) return false;
      }
      return true;
    };
    ASSERT_TRUE(waitFor(pageShows)) << "prompt " << prompt << ", listing row " << first << "\n"
                                    << screen();
    first += page;
    press("Space");
  }
  ASSERT_TRUE(runEnded()) << screen();
  EXPECT_EQ(screen().find(kPrompt), std::string::npos) << screen();
  // The rows after the last prompt stand directly above what the shell wrote next.
  const std::vector<std::string> shown = rows();
  std::size_t marker = 0;
  while (marker < shown.size() && shown[marker].rfind("END-OF-RUN", 0) != 0) ++marker;
  const std::size_t rest = expected.size() - first;
  ASSERT_LT(marker, shown.size()) << screen();
  ASSERT_GE(marker, rest) << screen();
  for (std::size_t i = 0; i < rest; ++i) {
    EXPECT_EQ(comparable(shown[marker - rest + i]), comparable(expected[first + i])) << screen();
  }
  expectModesRestored();
}

using TerminalResizeTest = vex::test::TmuxPaneTest;

TEST_F(TerminalResizeTest, AWindowResizedAtAPromptPagesByItsNewRows) {
  makeTree(dir_ / "tree");
  start("", 25);
  const std::string switches =
      " --drive D:=" + vex::test::shellQuote((dir_ / "tree").string()) + " /E";
  runBetweenSnapshots(vex() + switches + " > ../plain.txt");
  ASSERT_TRUE(runEnded()) << screen();
  const std::vector<std::string> expected = screenRowsOf(vex::test::readFile(dir_ / "plain.txt"));
  ASSERT_GT(expected.size(), 36u);

  clearPane();
  runBetweenSnapshots(vex() + switches + " /P");
  // The rows of the listing from `first` on the rows above the prompt's row.
  const auto pageShows = [&](std::size_t first, int rows) {
    const std::vector<std::string> shown = this->rows();
    if (shown[rows - 1] != std::string(29, ' ') + kPrompt) return false;
    for (int i = 0; i < rows - 1; ++i) {
      if (comparable(shown[i]) != comparable(expected[first + i])) return false;
    }
    return true;
  };
  ASSERT_TRUE(waitFor([&] { return pageShows(0, 25); })) << screen();
  ASSERT_EQ(tmux("resize-window -t vex -y 12"), 0);
  press("Space");
  ASSERT_TRUE(waitFor([&] { return pageShows(24, 12); })) << screen();
  for (int page = 0; page < 20 && !runEnded(300); ++page) press("Space");
  ASSERT_TRUE(runEnded()) << screen();
  expectModesRestored();
}

INSTANTIATE_TEST_SUITE_P(Panes, TerminalPagesTest,
                         testing::Values(PagesCase{"", 25}, PagesCase{"", 12}, PagesCase{" /2", 25},
                                         PagesCase{" /2", 12}),
                         [](const testing::TestParamInfo<PagesCase>& info) {
                           return std::string(*info.param.layout != '\0' ? "TwoColumns"
                                                                         : "Standard") +
                                  std::to_string(info.param.rows) + "Rows";
                         });

INSTANTIATE_TEST_SUITE_P(Rows, TerminalSizeTest, testing::Values(25, 40, 12),
                         [](const testing::TestParamInfo<int>& info) {
                           return std::to_string(info.param) + "Rows";
                         });

}  // namespace
