#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vex {

struct Program;

/// The centred volume line, with a line end.
void printVolumeHeader(Program& program);
/// The centred "Directory of " line, without a line end; counts one position.
void printDirectoryHeader(Program& program, std::string_view path);
/// The two summary lines.
void printSummary(Program& program);
/// The volume label of the listed drive, "" when it has none.
std::string readVolumeLabel(Program& program);
/// Bytes per cluster of the target drive.
std::int64_t readClusterBytes(Program& program);

}  // namespace vex
