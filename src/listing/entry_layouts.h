#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/find_record.h"

namespace vex {

struct Program;

/// Prints one selected entry in the layout the switches choose, without a line
/// end: built whole in a LineBuffer, or field by field where it must be.
void printEntryLine(Program& program, const DirEntry& entry, int entryColour, std::int64_t size,
                    std::int64_t allocatedBytes);
/// printEntryLine with every field through the console's own calls: the way a
/// line is printed that cannot be built whole first (one that wraps or breaks).
void printEntryLineByFields(Program& program, const DirEntry& entry, int entryColour,
                            std::int64_t size, std::int64_t allocatedBytes);
/// The 12-column name form.
std::string formatName12(std::string_view name, int attribute);
/// -1 unless the six low attribute bits are exactly 20h, then 0.
int notArchiveOnly(int attribute);

}  // namespace vex
