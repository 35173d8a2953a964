#pragma once

#include <string_view>

namespace vex {

struct Program;

/// A leading letter and colon become driveSpec.
void takeDrivePrefix(Program& program);
/// A "}", "]" or ")" marker with a letter sets targetDrive, or targetDriveInvalid.
void takeTargetDrive(Program& program);
/// An absolute path in commandTail is split into dirPath and the file specification.
void splitPathSpec(Program& program);
/// After a listing that showed nothing or no file: tries the file specification as
/// a directory and may list a second time.
void retryAsDirectory(Program& program);
/// 1-based position of the last occurrence of the character, 0 when there is none.
int lastPositionOf(std::string_view text, std::string_view character);

}  // namespace vex
