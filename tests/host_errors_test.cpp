// The DOS error numbers the Linux host gives its failures.

#include "platform/posix/host_errors.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

namespace {

TEST(HostErrors, EachHostFailureHasItsDosNumber) {
  struct Case {
    int error;
    int hardware;  // as a critical error of the disk; 0 when it is none
    int search;    // as a directory a search may not read; 0: path not found
    int change;    // as a failed change of directory
  };
  // 71 drive not ready, 72 unknown medium, 57 read fault, 70 write protected,
  // 75 access denied, 76 path not found.
  const Case cases[] = {
      {ENOMEDIUM, 71, 71, 71}, {EMEDIUMTYPE, 72, 72, 72}, {EIO, 57, 57, 57},  {EROFS, 70, 70, 70},
      {EACCES, 0, 75, 75},     {EPERM, 0, 75, 75},        {ENOENT, 0, 0, 76}, {ENOTDIR, 0, 0, 76},
      {ELOOP, 0, 0, 76},       {ENAMETOOLONG, 0, 0, 76},  {ENODEV, 0, 0, 76},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::strerror(c.error));
    EXPECT_EQ(vex::posix::hardwareErrorNumber(c.error), c.hardware);
    EXPECT_EQ(vex::posix::searchErrorNumber(c.error), c.search);
    EXPECT_EQ(vex::posix::changeErrorNumber(c.error), c.change);
  }
}

}  // namespace
