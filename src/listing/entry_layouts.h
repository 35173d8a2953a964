#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/find_record.h"

namespace vex {

struct Program;

/// Prints one selected entry in the layout the switches choose, without a line end.
void printEntryLine(Program& program, const DirEntry& entry, int entryColour, std::int64_t size,
                    std::int64_t allocatedBytes);
/// The 12-column name form.
std::string formatName12(std::string_view name, int attribute);
/// -1 unless the six low attribute bits are exactly 20h, then 0.
int notArchiveOnly(int attribute);

}  // namespace vex
