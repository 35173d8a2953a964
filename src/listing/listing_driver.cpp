#include <algorithm>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "listing/entry_selection.h"
#include "listing/headers_summary.h"
#include "listing/listing.h"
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

std::string withoutBlanks(const std::string& text) {
  const std::size_t first = text.find_first_not_of(' ');
  if (first == std::string::npos) {
    return "";
  }
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// The entry's name as the find record holds it.
std::string readEntryName(DosServices& dos) {
  std::string buffer(12, ' ');
  int length = 0;
  dos.entryName(buffer, length);
  buffer.resize(length < 0 ? 0 : static_cast<std::size_t>(length));
  return buffer;
}

// A page is the screen's scrolling rows: one, two or four entries a line.
void setPageLength(Program& program) {
  ListingState& listing = program.listing;
  listing.entriesPerPage = (program.console.rows() - 1) * listing.columns;
}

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
  // ends at a multiple of the new length, so none is longer than the screen.
  setPageLength(program);
}

bool lineBreakDue(const Program& program) {
  const int count = program.listing.entryCount;
  if (program.options.twoColumns && count % 2 != 0) {
    return false;
  }
  return !(program.options.fourColumns && count % 4 != 0);
}

void listEntries(Program& program) {
  DosServices& dos = program.dos;
  ListingState& listing = program.listing;
  const Options& options = program.options;

  std::string previousName;
  int entryShown = 0;
  int entryCounted = 0;
  int status = 0;
  for (;;) {
    stopOnKey(program);
    std::string name = readEntryName(dos);
    // A failed findNext leaves the last entry in the record: the name repeats at the end.
    if (name == previousName) {
      return;
    }
    if (lineBreakDue(program) && entryShown) {
      program.console.newLine();
    }
    processEntry(program, name, static_cast<int>(name.size()), entryShown, entryCounted);
    previousName = std::move(name);
    if (entryCounted) {
      ++listing.entryCount;
    }
    // The device test is the dearest, so it comes last.
    if (listing.entryCount % listing.entriesPerPage == 0 && options.pauseEachPage &&
        stdoutIsDevice(program)) {
      pauseForKey(program);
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

// Enters a subdirectory of the walk, heads it and lists its entries. One that
// may not be entered or read is reported in its place and left for `parent`
// again: false, and the walk goes on with the next directory.
bool visitSubdirectory(Program& program, const std::string& path, std::string_view parent) {
  const bool entered = tryEnterSubdirectory(program, path) != 0;
  if (!program.options.barePaths) {
    printDirectoryHeader(program, path);
  }
  int status = 0;
  if (entered && trySearchSubdirectory(program, program.commandTail,
                                       program.listing.searchAttributes, status) != 0) {
    listFound(program, status);
    return true;
  }
  reportSkippedDirectory(program);
  if (entered) {
    program.dos.changeDirectory(program.driveSpec + std::string(parent));
  }
  return false;
}

// One directory of the walk whose subdirectories are being visited.
struct WalkLevel {
  SubdirectoryScan scan;
  // The text of this directory, as the walk changes back to it after each
  // subdirectory: the first parentLength characters of the walk's path, or,
  // when the path had to be replaced, its own copy.
  std::size_t parentLength = 0;
  std::string parentText;
  bool ownText = false;
};

// The walk of the subdirectories, depth first, in pre-order. Its state lives in
// `levels` and one shared path text, not on the machine stack and not in a copy
// of the path per level, so a tree of any depth is walked in memory linear in
// its depth.
void walkSubdirectories(Program& program) {
  DosServices& dos = program.dos;
  std::vector<WalkLevel> levels(1);
  // The text of the directory of the deepest level, once known.
  std::string walkPath;
  for (;;) {
    stopOnKey(program);
    const std::string name = nextSubdirectory(program, levels.back().scan);
    if (name.empty()) {
      levels.pop_back();
      if (levels.empty()) {
        return;
      }
      WalkLevel& level = levels.back();
      if (level.ownText) {
        walkPath = level.parentText;
        level.ownText = false;
        level.parentText.clear();
      } else {
        walkPath.resize(level.parentLength);
      }
      dos.changeDirectory(program.driveSpec + walkPath);
      continue;
    }
    levels.back().scan.visitedNames.insert(name);
    const std::string parent = withoutBlanks(dos.getCurrentDirectory(program.driveSpec));
    if (parent != walkPath) {
      // The levels above hold their texts as prefixes of the path: keep them
      // before the path is replaced.
      for (std::size_t i = 0; i + 1 < levels.size(); ++i) {
        if (!levels[i].ownText) {
          levels[i].parentText = walkPath.substr(0, levels[i].parentLength);
          levels[i].ownText = true;
        }
      }
      walkPath = parent;
    }
    levels.back().parentLength = walkPath.size();
    if (walkPath != "\\") {
      walkPath += '\\';
    }
    walkPath += name;
    program.console.newLine();
    if (!visitSubdirectory(program, walkPath,
                           std::string_view(walkPath).substr(0, levels.back().parentLength))) {
      walkPath.resize(levels.back().parentLength);
      continue;
    }
    levels.emplace_back();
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
  if (options.barePaths) {
    program.console.newLine();
  } else if (!options.showSummary && program.console.column() > 1) {
    // No summary follows to end the last entry's line.
    program.console.newLine();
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
  DosServices& dos = program.dos;
  int status = 0;
  // The walk of a subdirectory overwrote the find record; the kept copy resumes this
  // directory's scan where it left off, so the directory is read only once.
  if (scan.resumable) {
    dos.findRecord() = scan.resumePoint;
    dos.findNext(status);
  } else {
    dos.findFirst(std::string("*.*") + '\0', 63, status);
  }
  while (status == 0) {
    int attribute = 0;
    dos.entryAttribute(attribute);
    if (qualifiesForRecursion(program, attribute)) {
      const std::string name = withoutBlanks(readEntryName(dos));
      if (name != "." && name != ".." && !scan.visitedNames.contains(name)) {
        scan.resumePoint = dos.findRecord();
        scan.resumable = true;
        return name;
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
