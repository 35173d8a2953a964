#pragma once

#include "platform/console.h"

namespace vex {

struct Program;

/// The page length of the listing: the screen's rows less the prompt's, times
/// the entries of a line. Asks the screen for its rows.
void setPageLength(Program& program);

/// The page prompt of /P for one listing, its summary included. A page is
/// the R - 1 rows above the prompt's row R: the prompt comes before the
/// console begins a row that would scroll off the top a row that no prompt
/// has shown, whatever wrote the rows (entries counted or not, headers, line
/// ends, wrapped texts, the summary). After a prompt the screen shows R - 1
/// rows, all seen, so the next one comes R - 1 rows later: never two with
/// nothing written between. The rows are counted by the console, so the test
/// costs one comparison a row, and the device is asked only when a page is full.
class PagePause final : public RowWatch {
 public:
  /// Watches the console's rows under /P; without it does nothing.
  explicit PagePause(Program& program);
  ~PagePause() override;
  PagePause(const PagePause&) = delete;
  PagePause& operator=(const PagePause&) = delete;

  /// The prompt, when standard output is a device; the next page begins.
  void beforeRow() override;

 private:
  /// Asks the console for the row that ends the page begun at the first unseen row.
  void watchPage();

  Program& program_;
};

/// The walk's next output begins a row: a prompt due then is made now,
/// before the walk reads on.
void pauseBeforeRow(Program& program);

}  // namespace vex
