#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "listing/entry_selection.h"
#include "listing/headers_summary.h"
#include "listing/listing.h"
#include "listing/page_pause.h"
#include "run/program.h"
#include "run/run_end.h"

namespace vex {

namespace {

bool isStopKey(int key) { return key == kKeyCtrlC || key == kKeyEsc; }

void stopOnKey(Program& program) {
  if (isStopKey(program.dos.pollKey())) {
    restoreAndExit(program);
  }
}

std::string_view withoutBlanks(std::string_view text) {
  const std::size_t first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) {
    return {};
  }
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// The text of every scan for subdirectories, zero-terminated for the search.
constexpr std::string_view kEveryEntry{"*.*\0", 4};

bool lineBreakDue(const Program& program) {
  const int count = program.listing.entryCount;
  if (program.options.twoColumns && count % 2 != 0) {
    return false;
  }
  return !(program.options.fourColumns && count % 4 != 0);
}

void listEntries(Program& program) {
  ErrorTrap& dos = program.dos;
  ListingState& listing = program.listing;

  const bool summaryFollows = program.options.showSummary && program.options.consoleOutput;
  int entryShown = 0;
  int entryCounted = 0;
  int status = 0;
  // The search's own status ends the entries: a name may repeat on a damaged
  // disk, and a failed findNext, which leaves the last entry in the record,
  // says so.
  while (status == 0) {
    stopOnKey(program);
    // The name read in place: nothing changes the record before the next search.
    const std::string_view name = dos.findRecord().entryName();
    if (lineBreakDue(program) && entryShown) {
      program.console.newLine();
    }
    processEntry(program, name, static_cast<int>(name.size()), entryShown, entryCounted);
    if (entryCounted) {
      ++listing.entryCount;
    }
    // When a row is sure to follow (the summary's, if no entry's) and the page
    // is full by then, the prompt comes before anything more is read. Without
    // a summary only the last line end may follow, which needs none.
    if (summaryFollows && entryShown && lineBreakDue(program)) {
      pauseBeforeRow(program);
    }
    dos.findNext(status);
  }
}

// The entries that the search of the file specification found, its status given.
void listFound(Program& program, int status) {
  if (status == 0) {
    listEntries(program);
  } else if (!program.options.recurse) {
    program.console.printLine("\a");
  }
}

// The entries of the current directory that match the file specification.
void listDirectory(Program& program) {
  int status = 0;
  program.dos.findFirst(program.commandTail, program.listing.searchAttributes, status);
  listFound(program, status);
}

// Enters the subdirectory whose entry the scan found (`found`), heads it as
// `path` and lists its entries: true, and the walk goes on below it. One
// that may not be entered or read, or that the disk puts where the walk has
// been, is reported in its place and left for its parent again; one gone
// since the search returned it is passed over as if it had not: false, and
// the walk goes on with the next directory.
bool visitSubdirectory(Program& program, const FindRecord& found, std::string_view path) {
  // Its line end begins a row: a page full by then pauses before the
  // directory is read, so that what it shows is what it holds after the key.
  pauseBeforeRow(program);
  const WalkStep entered = tryEnterSubdirectory(program, found);
  if (entered == WalkStep::gone) {
    return false;
  }
  int status = 0;
  const WalkStep searched = entered == WalkStep::done
                                ? trySearchSubdirectory(program, program.commandTail,
                                                        program.listing.searchAttributes, status)
                                : entered;
  if (searched == WalkStep::gone) {
    program.dos.leaveDirectory(program.driveSpec);
    return false;
  }
  program.console.newLine();
  if (!program.options.barePaths) {
    printDirectoryHeader(program, path);
  }
  switch (searched) {
    case WalkStep::done:
      listFound(program, status);
      return true;
    case WalkStep::skipped:
      reportSkippedDirectory(program, program.driveSpec + std::string(path));
      break;
    case WalkStep::damaged:
      reportDamagedDirectory(program, program.driveSpec + std::string(path));
      break;
    case WalkStep::gone:
      break;
  }
  if (entered == WalkStep::done) {
    program.dos.leaveDirectory(program.driveSpec);
  }
  return false;
}

// The walk of the subdirectories, depth first, in pre-order. Its state lives in
// `levels`, not on the machine stack, so a tree of any depth is walked in
// memory linear in its depth; the walk goes down into the directory a search
// returned and back up to its parent, never by a path typed again, so the
// directory entered is the one found whatever its name holds. The levels
// below the deepest are kept for the next descent, so that a directory costs
// no allocation of a level once the walk has been as deep.
void walkSubdirectories(Program& program) {
  ErrorTrap& dos = program.dos;
  std::vector<SubdirectoryScan> levels(1);
  std::size_t depth = 1;  // the levels in use
  std::string path;       // of the subdirectory being entered
  for (;;) {
    stopOnKey(program);
    SubdirectoryScan& scan = levels[depth - 1];
    const std::string name = nextSubdirectory(program, scan);
    if (name.empty()) {
      --depth;
      if (depth == 0) {
        return;
      }
      dos.leaveDirectory(program.driveSpec);
      continue;
    }
    scan.visitedNames.insert(name);
    const std::string current = dos.getCurrentDirectory(program.driveSpec);
    const std::string_view parent = withoutBlanks(current);
    path.assign(parent);
    if (parent != "\\") {
      path += '\\';
    }
    path += name;
    if (!visitSubdirectory(program, scan.resumePoint, path)) {
      continue;
    }
    if (depth == levels.size()) {
      levels.emplace_back();
    } else {
      levels[depth].reset();
    }
    ++depth;
  }
}

}  // namespace

void runListing(Program& program) {
  ListingState& listing = program.listing;
  const Options& options = program.options;

  listing.pausePrompt = "Hit any key to continue";
  listing.pauseEraser = std::string(23, ' ');
  if (program.commandTail.empty()) {
    program.commandTail = "*.*";
  }
  program.commandTail += '\0';  // the search takes zero-terminated text

  int mask = 0;
  if (options.includeDirs) {
    mask += kDirectory;
  }
  if (options.includeSystem) {
    mask += kSystem;
  }
  if (options.includeHidden) {
    mask += kHidden;
  }

  if (options.fourColumns) {
    listing.columns = 4;
  } else if (options.twoColumns) {
    listing.columns = 2;
  } else {
    listing.columns = 1;
  }
  setPageLength(program);
  PagePause pages(program);

  listing.headerLines = 0;
  if (options.consoleOutput && options.showSummary) {
    printVolumeHeader(program);
    listing.headerLines = 1;
    if (!options.barePaths) {
      printDirectoryHeader(program, program.dirPath);
    }
  }
  // The top headers take one position each, whatever the header itself counted.
  listing.entryCount = listing.headerLines;
  listing.searchAttributes = mask;

  walkDirectory(program);
  const bool summary = options.showSummary && options.consoleOutput;
  if (options.barePaths || (!options.showSummary && program.console.column() > 1)) {
    // The last entry's line ends here; without a summary nothing follows it.
    if (summary) {
      program.console.newLine();
    } else {
      program.console.endLastLine();
    }
  }
  printSummary(program);
}

void walkDirectory(Program& program) {
  listDirectory(program);
  if (!program.options.recurse) {
    return;
  }
  walkSubdirectories(program);
}

std::string nextSubdirectory(Program& program, SubdirectoryScan& scan) {
  ErrorTrap& dos = program.dos;
  int status = 0;
  // A fresh search every time, so the scan sees the directory as it is now:
  // one removed since is not found, one made since is.
  dos.findFirst(kEveryEntry, 63, status);
  if (status == 0 && scan.resumable) {
    if (dos.findRecord().sameSearchAs(scan.resumePoint)) {
      // The same listing: the kept copy of the record resumes the scan where
      // it left off, so the directory is read only once, and every entry
      // after that place is one not walked yet (also one whose name repeats
      // on a damaged disk).
      dos.findRecord() = scan.resumePoint;
      dos.findNext(status);
    } else {
      // Read again: what has been walked is known by its name.
      scan.rescanned = true;
    }
  }
  while (status == 0) {
    int attribute = 0;
    dos.entryAttribute(attribute);
    if (qualifiesForRecursion(program, attribute)) {
      // The name read in place: the record is not changed before it is copied.
      const std::string_view name = withoutBlanks(dos.findRecord().entryName());
      if (name != "." && name != ".." && !(scan.rescanned && scan.visitedNames.contains(name))) {
        scan.resumePoint = dos.findRecord();
        scan.resumable = true;
        return std::string(name);
      }
    }
    dos.findNext(status);
  }
  return "";
}

int qualifiesForRecursion(const Program& program, int attribute) {
  const Options& options = program.options;
  if (!(attribute & kDirectory)) {
    return 0;
  }
  // A link to a directory is listed, never entered: a loop of links would never end.
  if (program.dos.findRecord().linkedDirectory) {
    return 0;
  }
  if ((attribute & kReadOnly) && options.excludeReadOnly) {
    return 0;
  }
  if ((attribute & kArchive) && options.excludeArchive) {
    return 0;
  }
  if ((attribute & kSystem) && !options.includeSystem) {
    return 0;
  }
  if ((attribute & kHidden) && !options.includeHidden) {
    return 0;
  }
  return -1;
}

int stdoutIsDevice(Program& program) { return (program.dos.getDeviceInfo(1) & 0x80) ? -1 : 0; }

}  // namespace vex
