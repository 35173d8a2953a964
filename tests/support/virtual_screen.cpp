/*
 * Keeps a text screen in memory the way a display would, with a cursor, a current colour and a
 * scrolling area above a fixed bottom row. Output goes through putChar and newLine; rows pushed
 * off the top move to scrolled_, from which allRows and lines rebuild the whole listing. Rows and
 * columns count from 1 outside and from 0 in the arrays.
 */
#include "support/virtual_screen.h"

#include <algorithm>
#include <stdexcept>

namespace vex::test {

namespace {

Row blankRow() { return Row{}; }

}  // namespace

VirtualScreen::VirtualScreen(int rows) : rows_(static_cast<std::size_t>(rows), blankRow()) {}

void VirtualScreen::putChar(unsigned char ch) {
  // A full row leaves the cursor on column 81 and wraps only with the next character, so a newLine
  // right after 80 characters gives no empty row.
  if (cursorColumn_ > 80) newLine();
  Cell& target = rows_[cursorRow_ - 1][cursorColumn_ - 1];
  target.ch = ch == 0 ? ' ' : ch;
  target.color = color_;
  ++cursorColumn_;
}

void VirtualScreen::newLine() {
  cursorColumn_ = 1;
  // The last scrolling row and the bottom row both scroll the scrolling area
  // and continue on the last scrolling row.
  const int lastScrolling = rows() - 1;
  if (cursorRow_ >= lastScrolling) {
    scrollUp();
    cursorRow_ = lastScrolling;
    return;
  }
  ++cursorRow_;
}

void VirtualScreen::bell() { ++bells_; }

void VirtualScreen::setColor(int color) { color_ = color; }

void VirtualScreen::locate(int row, int column) {
  if (row < 1 || row > rows() || column < 1 || column > 80)
    throw std::out_of_range("VirtualScreen::locate");
  cursorRow_ = row;
  cursorColumn_ = column;
}

// The cleared rows do not go to scrolled_, so lines no longer shows them; the current colour
// stays.
void VirtualScreen::clearScreen() {
  std::fill(rows_.begin(), rows_.end(), blankRow());
  cursorRow_ = 1;
  cursorColumn_ = 1;
  ++clears_;
}

void VirtualScreen::scrollUp() {
  scrolled_.push_back(rows_[0]);
  // Index of the last scrolling row, 23 on a screen of 25; the bottom row at 24 stays in place.
  // The subtraction needs at least two rows.
  const std::size_t last = rows_.size() - 2;
  for (std::size_t i = 0; i < last; ++i) rows_[i] = rows_[i + 1];
  rows_[last] = blankRow();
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
  // In a blank row nothing is found, and npos + 1 wraps to 0, which erases the whole line.
  line.erase(line.find_last_not_of(' ') + 1);
  return line;
}

std::vector<Row> VirtualScreen::allRows() const {
  std::vector<Row> all = scrolled_;
  // Leaves out the bottom row, which does not belong to the listing.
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
  // first may be last + 1, which gives an empty text.
  if (first < 1 || last > 80 || first > last + 1) throw std::out_of_range("VirtualScreen::text");
  std::string result;
  for (int column = first; column <= last; ++column)
    result.push_back(static_cast<char>(row[column - 1].ch));
  return result;
}

}  // namespace vex::test
