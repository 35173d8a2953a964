#pragma once

namespace vex {

/// A failure of a platform or text operation, carrying its error number
/// (5, 6, 24, 25, 27, 57, 68, 70, 71, 72, 75, 76). Only the error trap in
/// control/ looks at the number.
struct DosError {
  int number;
};

/// Standard output can no longer be written (a closed pipe, a full disk):
/// the run ends quietly.
struct OutputClosed {};

}  // namespace vex
