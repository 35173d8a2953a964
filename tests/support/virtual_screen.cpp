/*
 * Models a text screen as a grid of cells and tracks which rows a reader had no chance to see.
 * Output marks rows in unseen_, and moving to the bottom row counts as a prompt and clears the
 * marks. A row scrolled off while marked waits in pushedOff_ until more output or a prompt
 * confirms it as lost. Rows and columns count from 1, the vectors from 0.
 */
#include "support/virtual_screen.h"

#include <algorithm>
#include <stdexcept>

namespace vex::test {

namespace {

Row blankRow() { return Row{}; }

}  // namespace

VirtualScreen::VirtualScreen(int rows)
    : rows_(static_cast<std::size_t>(rows), blankRow()),
      unseen_(static_cast<std::size_t>(rows), false) {}

void VirtualScreen::putChar(unsigned char ch) {
  confirmLost();
  // The wrap waits for the next character, so 80 characters followed by a line end take one row,
  // not two.
  if (cursorColumn_ > 80) newLine();
  // Text on the bottom row is the prompt's and does not count as output.
  if (cursorRow_ < rows()) {
    unseen_[cursorRow_ - 1] = true;
    writtenSincePrompt_ = true;
  }
  Cell& target = rows_[cursorRow_ - 1][cursorColumn_ - 1];
  target.ch = ch == 0 ? ' ' : ch;
  target.color = color_;
  ++cursorColumn_;
}

void VirtualScreen::newLine() {
  // Must come before the scroll, so that pushedOff_ then holds only what this line end pushes off.
  confirmLost();
  cursorColumn_ = 1;
  writtenSincePrompt_ = true;
  // The last scrolling row and the bottom row both scroll the scrolling area
  // and continue on the last scrolling row.
  const int lastScrolling = rows() - 1;
  if (cursorRow_ >= lastScrolling) {
    scrollUp();
    cursorRow_ = lastScrolling;
  } else {
    ++cursorRow_;
  }
  // Marked after the scroll has shifted the marks; a row counts as begun even if it stays blank.
  unseen_[cursorRow_ - 1] = true;
}

void VirtualScreen::bell() { ++bells_; }

void VirtualScreen::setColor(int color) { color_ = color; }

void VirtualScreen::locate(int row, int column) {
  if (row < 1 || row > rows() || column < 1 || column > 80)
    throw std::out_of_range("VirtualScreen::locate");
  // Only the move onto the bottom row counts; a further locate along it is the same prompt.
  if (row == rows() && !onPromptRow_) notePrompt();
  onPromptRow_ = row == rows();
  cursorRow_ = row;
  cursorColumn_ = column;
}

void VirtualScreen::confirmLost() {
  unseenScrolled_.insert(unseenScrolled_.end(), pushedOff_.begin(), pushedOff_.end());
  pushedOff_.clear();
}

void VirtualScreen::notePrompt() {
  confirmLost();
  ++prompts_;
  if (!writtenSincePrompt_) ++emptyPrompts_;
  writtenSincePrompt_ = false;
  // The bottom row is left out: a full page on 25 rows gives 24.
  const int unseen = static_cast<int>(std::count(unseen_.begin(), unseen_.end() - 1, true));
  fewestUnseen_ = std::min(fewestUnseen_, unseen);
  std::fill(unseen_.begin(), unseen_.end(), false);
}

void VirtualScreen::clearScreen() {
  std::fill(rows_.begin(), rows_.end(), blankRow());
  // Cleared rows go neither to scrolled_ nor to the lost ones.
  std::fill(unseen_.begin(), unseen_.end(), false);
  cursorRow_ = 1;
  cursorColumn_ = 1;
  ++clears_;
}

void VirtualScreen::scrollUp() {
  scrolled_.push_back(rows_[0]);
  if (unseen_[0]) {
    std::string line = text(rows_[0], 1, 80);
    // For a blank row the search gives npos, and npos + 1 wraps to 0, so the whole line is erased.
    line.erase(line.find_last_not_of(' ') + 1);
    pushedOff_.push_back(line);
  }
  // Index of the last scrolling row, 23 on a screen of 25; the bottom row at index 24 stays in
  // place.
  const std::size_t last = rows_.size() - 2;
  for (std::size_t i = 0; i < last; ++i) {
    rows_[i] = rows_[i + 1];
    unseen_[i] = unseen_[i + 1];
  }
  rows_[last] = blankRow();
  unseen_[last] = false;
}

const Row& VirtualScreen::row(int row) const {
  if (row < 1 || row > static_cast<int>(rows_.size()))
    throw std::out_of_range("VirtualScreen::row");
  return rows_[static_cast<std::size_t>(row - 1)];
}

const Cell& VirtualScreen::cell(int row, int column) const {
  if (column < 1 || column > 80) throw std::out_of_range("VirtualScreen::cell");
  return this->row(row)[column - 1];
}

std::string VirtualScreen::rowText(int row) const { return text(this->row(row), 1, 80); }

std::string VirtualScreen::trimmedRow(int row) const {
  std::string line = rowText(row);
  line.erase(line.find_last_not_of(' ') + 1);
  return line;
}

std::vector<Row> VirtualScreen::allRows() const {
  std::vector<Row> all = scrolled_;
  // Without the bottom row, so prompt text never shows up in a listing.
  all.insert(all.end(), rows_.begin(), rows_.end() - 1);
  return all;
}

std::vector<std::string> VirtualScreen::lines() const {
  std::vector<std::string> result;
  for (const Row& r : allRows()) {
    std::string line = text(r, 1, 80);
    line.erase(line.find_last_not_of(' ') + 1);
    result.push_back(line);
  }
  while (!result.empty() && result.back().empty()) result.pop_back();
  return result;
}

std::string VirtualScreen::text(const Row& row, int first, int last) {
  // A first one past last is allowed and gives an empty text, as with 81 and 80.
  if (first < 1 || last > 80 || first > last + 1) throw std::out_of_range("VirtualScreen::text");
  std::string result;
  for (int column = first; column <= last; ++column)
    result.push_back(static_cast<char>(row[column - 1].ch));
  return result;
}

}  // namespace vex::test
