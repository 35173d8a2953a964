#pragma once

#include <set>
#include <string>

#include "platform/find_record.h"

namespace vex {

struct Program;

/// What one walk remembers of its scan for subdirectories: the names walked
/// and, so that the next scan need not begin again at the first entry, a
/// copy of the find record where the last one was found.
struct SubdirectoryScan {
  std::set<std::string> visitedNames;  // ordered: its cost does not depend on the names
  FindRecord resumePoint;
  bool resumable = false;
};

/// One complete listing: headers, walk, summary.
void runListing(Program& program);
/// Lists the current directory and, under /E, every qualifying directory below it.
void walkDirectory(Program& program);
/// The first qualifying subdirectory of the current directory not yet walked; "" when none is left.
std::string nextSubdirectory(Program& program, SubdirectoryScan& scan);
/// May the walk descend into a directory entry with this attribute byte (-1 / 0).
int qualifiesForRecursion(const Program& program, int attribute);
/// Is standard output a character device (-1 / 0).
int stdoutIsDevice(Program& program);

}  // namespace vex
