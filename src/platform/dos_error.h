#pragma once

namespace vex {

/// A failure of a platform or text operation, carrying its error number
/// (5, 6, 24, 25, 27, 57, 68, 70, 71, 72, 75, 76). Only the error trap in
/// control/ looks at the number.
struct DosError {
  int number;
};

/// Standard output can no longer be written: the run ends. hostError is the
/// host's error number of the failed write; only the entry looks at it, to
/// tell a reader that went away (a closed pipe, which ends quietly) from a
/// failure to report (a full disk).
struct OutputClosed {
  int hostError = 0;
};

/// A stop key or a stop signal came while an operation waited on the
/// system (a slow or hung file system): the operation is given up, and the
/// run ends as a stop key polled by the listing ends it.
struct StopAsked {};

}  // namespace vex
