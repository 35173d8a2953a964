#pragma once

#include <string_view>

namespace vex {

struct Program;

/// Polls for a stop key, applies the filters to the entry in the find record,
/// chooses its colour, adds to the totals and prints it (or counts it under -L).
void processEntry(Program& program, std::string_view name, int length, int& entryShown,
                  int& entryCounted);

}  // namespace vex
