#include "listing/page_pause.h"

#include <algorithm>

#include "listing/listing.h"
#include "run/program.h"
#include "run/run_end.h"

namespace vex {

namespace {

bool isStopKey(int key) { return key == kKeyCtrlC || key == kKeyEsc; }

// The prompt stands on the bottom row, below the scrolling rows, so it covers
// no entry. Afterwards the cursor goes back to where the listing stood, at the
// end of its last line, so that whatever comes next (a line end, the summary,
// the next prompt) begins below that line instead of over it.
void pauseForKey(Program& program) {
  Console& console = program.console;
  DosServices& dos = program.dos;
  const int bottom = console.rows();
  // Column 81, the pending state, is no place for the cursor; 80 ends the line as well.
  const int column = std::min(console.column(), 80);
  console.setColor(31);
  console.locate(bottom, 30);
  console.printText(program.listing.pausePrompt);
  int key = 0;
  for (;;) {
    key = dos.pollKey();
    if (key != 0) {
      break;
    }
    // Nobody can answer a prompt without a keyboard: go on as after a key.
    if (!dos.hasKeyboard()) {
      break;
    }
    dos.waitSecondsOrKey(0);
  }
  if (isStopKey(key)) {
    restoreAndExit(program);
  }
  console.locate(bottom, 30);
  console.printText(program.listing.pauseEraser);
  console.locate(bottom - 1, column);
  // The window may have been resized while the prompt waited: the next page
  // has the rows it has now.
  setPageLength(program);
}

}  // namespace

void setPageLength(Program& program) {
  ListingState& listing = program.listing;
  listing.entriesPerPage = (program.console.rows() - 1) * listing.columns;
}

PagePause::PagePause(Program& program) : program_(program) {
  ListingState& listing = program.listing;
  // Set once a run: a second listing follows the first on the same screen,
  // below rows that no prompt may have shown yet.
  if (listing.firstUnseenRow == ListingState::kNoRowYet) {
    listing.firstUnseenRow = program.console.rowsBegun();
  }
  if (program.options.pauseEachPage) {
    watchPage();
  }
}

PagePause::~PagePause() { program_.console.watchRows(nullptr, 0); }

void PagePause::watchPage() {
  const ListingState& listing = program_.listing;
  const int pageRows = listing.entriesPerPage / listing.columns;
  // Rows firstUnseenRow to firstUnseenRow + pageRows - 1 fill the page; the
  // row begun after the last of them would scroll the first off.
  program_.console.watchRows(this, listing.firstUnseenRow + static_cast<unsigned>(pageRows) - 1);
}

void PagePause::beforeRow() {
  if (stdoutIsDevice(program_)) {
    pauseForKey(program_);
  }
  // Shown now, or never to be shown by a prompt (not a device): the next page
  // begins with the row about to be begun.
  program_.listing.firstUnseenRow = program_.console.rowsBegun() + 1;
  watchPage();
}

void pauseBeforeRow(Program& program) { program.console.expectRow(); }

}  // namespace vex
