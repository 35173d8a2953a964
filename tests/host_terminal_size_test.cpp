// The real vex binary in tmux panes of 80 columns and 25, 40 or 12 rows: the
// screen has the terminal's rows, a page fills the rows above the bottom one,
// the page prompt stands on the bottom row below the last listing line and
// covers none, and every way out leaves the shell a row of its own.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "support/tmux_pane.h"

namespace {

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

TEST_P(TerminalSizeTest, EveryPromptOfLWithPStandsBelowTheHeader) {
  // -L lists no entries: each page leaves the two headers as they were, and
  // its prompt must come below them again.
  const int r = paneRows();
  makeFiles(3 * r);
  start("", r);
  clearPane();
  runBetweenSnapshots(vex() + " -L /P");
  // Positions: the headers, "." and "..", the files; a prompt after each page.
  const int prompts = (3 * r + 4) / (r - 1);
  for (int prompt = 1; prompt <= prompts; ++prompt) {
    // Each prompt looks like the one before: give the next one time to be drawn.
    if (prompt > 1) std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ASSERT_TRUE(waitFor([&] { return promptRow() >= 0; })) << "prompt " << prompt << "\n"
                                                           << screen();
    const int header = rowHolding("Directory of C:");
    ASSERT_GE(header, 0) << "prompt " << prompt << "\n" << screen();
    EXPECT_EQ(promptRow(), header + 1) << "prompt " << prompt << "\n" << screen();
    EXPECT_NE(rows()[header - 1].find("has no volume name"), std::string::npos) << screen();
    press("Space");
  }
  ASSERT_TRUE(runEnded()) << screen();
  // The summary begins below the header too.
  const int header = rowHolding("Directory of C:");
  ASSERT_GE(header, 0) << screen();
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

INSTANTIATE_TEST_SUITE_P(Rows, TerminalSizeTest, testing::Values(25, 40, 12),
                         [](const testing::TestParamInfo<int>& info) {
                           return std::to_string(info.param) + "Rows";
                         });

}  // namespace
