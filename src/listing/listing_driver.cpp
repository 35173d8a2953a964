#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "listing/entry_selection.h"
#include "listing/headers_summary.h"
#include "listing/listing.h"
#include "listing/page_pause.h"
#include "platform/small_copy.h"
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

// A name of the find record (up to 12 characters) with zeros after it, so
// that two names compare as their buffers do.
using EntryNameBuffer = std::array<char, 16>;

// The entry's name as the find record holds it (what entryName writes into a
// buffer of 12), read into `name`; its length.
std::size_t readEntryName(DosServices& dos, EntryNameBuffer& name) {
  const std::string_view found = dos.findRecord().entryName();
  name.fill('\0');
  // At most 12 characters: a copy of fixed size, not a call of memcpy.
  copySmall(name.data(), found);
  return found.size();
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

  // Two buffers, the name and the one before, in turns.
  EntryNameBuffer names[2]{};
  int turn = 0;
  int entryShown = 0;
  int entryCounted = 0;
  int status = 0;
  for (;;) {
    stopOnKey(program);
    EntryNameBuffer& name = names[turn];
    const EntryNameBuffer& previousName = names[turn ^ 1];
    const std::size_t length = readEntryName(dos, name);
    // A failed findNext leaves the last entry in the record: the name repeats at the end.
    if (name == previousName) {
      return;
    }
    if (lineBreakDue(program) && entryShown) {
      program.console.newLine();
    }
    processEntry(program, std::string_view(name.data(), length), static_cast<int>(length),
                 entryShown, entryCounted);
    turn ^= 1;
    if (entryCounted) {
      ++listing.entryCount;
    }
    // The next entry begins a row: a page full by then pauses before it is read.
    if (entryShown && lineBreakDue(program)) {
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

// Enters a subdirectory of the walk, heads it and lists its entries. One that
// may not be entered or read is reported in its place and left for its parent
// again: false, and the walk goes on with the next directory. `text` is the
// drive (its first `drive` characters) and the subdirectory's path, whose
// first `parentLength` characters are the parent's.
bool visitSubdirectory(Program& program, std::string_view text, std::size_t drive,
                       std::size_t parentLength) {
  const std::string_view path = text.substr(drive);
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
    program.dos.changeDirectory(text.substr(0, drive + parentLength));
  }
  return false;
}

// One directory of the walk whose subdirectories are being visited.
struct WalkLevel {
  // Makes a level left by the walk ready for the next directory at its depth,
  // keeping what it allocated.
  void reuse() {
    scan.visitedNames.clear();
    scan.resumable = false;
    parentLength = 0;
    parentText.clear();
    ownText = false;
  }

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
// its depth. The levels below the deepest are kept for the next descent, so
// that a directory costs no allocation of a level once the walk has been as deep.
void walkSubdirectories(Program& program) {
  ErrorTrap& dos = program.dos;
  std::vector<WalkLevel> levels;
  levels.emplace_back();
  std::size_t depth = 1;  // the levels in use
  // The drive, then the text of the directory of the deepest level, once
  // known: every directory change of the walk is a prefix of it.
  std::string text = program.driveSpec;
  const std::size_t drive = text.size();
  for (;;) {
    stopOnKey(program);
    const std::string name = nextSubdirectory(program, levels[depth - 1].scan);
    if (name.empty()) {
      --depth;
      if (depth == 0) {
        return;
      }
      WalkLevel& level = levels[depth - 1];
      if (level.ownText) {
        text.resize(drive);
        text += level.parentText;
        level.ownText = false;
        level.parentText.clear();
      } else {
        text.resize(drive + level.parentLength);
      }
      dos.changeDirectory(text);
      continue;
    }
    WalkLevel& level = levels[depth - 1];
    level.scan.visitedNames.insert(name);
    const std::string current = dos.getCurrentDirectory(program.driveSpec);
    const std::string_view parent = withoutBlanks(current);
    if (parent != std::string_view(text).substr(drive)) {
      // The levels above hold their texts as prefixes of the path: keep them
      // before the path is replaced.
      for (std::size_t i = 0; i + 1 < depth; ++i) {
        if (!levels[i].ownText) {
          levels[i].parentText.assign(text, drive, levels[i].parentLength);
          levels[i].ownText = true;
        }
      }
      text.resize(drive);
      text += parent;
    }
    level.parentLength = text.size() - drive;
    if (level.parentLength != 1 || text.back() != '\\') {
      text += '\\';
    }
    text += name;
    program.console.newLine();
    if (!visitSubdirectory(program, text, drive, level.parentLength)) {
      text.resize(drive + level.parentLength);
      continue;
    }
    if (depth == levels.size()) {
      levels.emplace_back();
    } else {
      levels[depth].reuse();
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
  ErrorTrap& dos = program.dos;
  int status = 0;
  // The walk of a subdirectory overwrote the find record; the kept copy resumes this
  // directory's scan where it left off, so the directory is read only once.
  if (scan.resumable) {
    dos.findRecord() = scan.resumePoint;
    dos.findNext(status);
  } else {
    dos.findFirst(kEveryEntry, 63, status);
  }
  while (status == 0) {
    int attribute = 0;
    dos.entryAttribute(attribute);
    if (qualifiesForRecursion(program, attribute)) {
      // The name read in place: the record is not changed before it is copied.
      const std::string_view name = withoutBlanks(dos.findRecord().entryName());
      if (name != "." && name != ".." && !scan.visitedNames.contains(name)) {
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
