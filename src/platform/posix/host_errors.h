#pragma once

namespace vex::posix {

/// The DOS error number of a host failure that DOS would meet as a critical
/// error of the disk (a missing medium 71, an unknown medium 72, a read
/// fault 57, a write-protected disk 70); 0 for every other errno.
int hardwareErrorNumber(int error);

/// The DOS error number a search raises for a directory it may not read: a
/// critical error as hardwareErrorNumber says, access denied (75) for EACCES
/// and EPERM; 0 for every other errno, which the search answers as "path not
/// found" instead.
int searchErrorNumber(int error);

/// The DOS error number of a failed change of directory: searchErrorNumber,
/// else path not found (76).
int changeErrorNumber(int error);

}  // namespace vex::posix
