#pragma once

#include <array>
#include <string>
#include <vector>

#include "platform/console.h"

namespace vex::test {

/// One character cell: the character and the colour number (0-31) it was written in.
struct Cell {
  unsigned char ch = ' ';
  int color = 7;
};
using Row = std::array<Cell, 80>;

/// The 80 x 25 text screen: rows 1-24 scroll, row 25 is reached only by
/// locate. Rows that scroll off the top are kept, so a test can read a whole
/// listing. A screen of other rows R (a terminal's) scrolls rows 1 to R-1.
class VirtualScreen final : public DisplayBackend {
 public:
  explicit VirtualScreen(int rows = 25);

  bool wrapsAtColumn80() const override { return true; }
  int rows() override { return static_cast<int>(rows_.size()); }
  void putChar(unsigned char ch) override;
  void newLine() override;
  void bell() override;
  void setColor(int color) override;
  void locate(int row, int column) override;
  void clearScreen() override;

  /// Row 1-R as it stands now.
  const Row& row(int row) const;
  const Cell& cell(int row, int column) const;
  /// Row text, 80 characters, or with trailing blanks removed.
  std::string rowText(int row) const;
  std::string trimmedRow(int row) const;
  /// Every row that scrolled off the top (oldest first), then rows 1 to R-1.
  std::vector<Row> allRows() const;
  /// allRows as text with trailing blanks removed, trailing empty rows dropped.
  std::vector<std::string> lines() const;
  /// Cursor position; column 81 is the pending state after column 80.
  int cursorRow() const { return cursorRow_; }
  int cursorColumn() const { return cursorColumn_; }
  int bellCount() const { return bells_; }
  int color() const { return color_; }
  /// How often the screen was cleared.
  int clearCount() const { return clears_; }

  /// The page prompt, as the screen tells it: the first locate to the bottom
  /// row after output on the rows above. Then every row on the screen counts
  /// as seen.
  int promptCount() const { return prompts_; }
  /// Rows that scrolled off the top without a prompt since they were begun
  /// or drawn on, as text with trailing blanks removed. A row pushed off by
  /// the output's last line end, with nothing drawn after it, is not among
  /// them: a terminal scrolls its bottom row too, so there the line end only
  /// makes room for the shell's prompt below the page.
  const std::vector<std::string>& unseenScrolledOff() const { return unseenScrolled_; }
  /// Prompts that came with nothing written since the one before.
  int promptsWithNothingNew() const { return emptyPrompts_; }
  /// The fewest rows not yet seen that any prompt found on the screen above
  /// it; R - 1 when every prompt came only once the page was full.
  int fewestUnseenAtAPrompt() const { return fewestUnseen_; }

  /// Text of a row range: characters columns first..last (1-based, inclusive).
  static std::string text(const Row& row, int first, int last);

 private:
  void scrollUp();
  void notePrompt();
  /// Output after a scroll: the rows it pushed off unseen are lost.
  void confirmLost();

  std::vector<Row> scrolled_;
  std::vector<Row> rows_;
  // Per row of rows_: begun or drawn on since the last prompt.
  std::vector<bool> unseen_;
  std::vector<std::string> unseenScrolled_;
  std::vector<std::string> pushedOff_;  // by the last scroll, unseen, with nothing after it yet
  bool onPromptRow_ = false;
  bool writtenSincePrompt_ = false;
  int prompts_ = 0;
  int emptyPrompts_ = 0;
  int fewestUnseen_ = 1000;
  int cursorRow_ = 1;
  int cursorColumn_ = 1;
  int color_ = 7;
  int bells_ = 0;
  int clears_ = 0;
};

}  // namespace vex::test
