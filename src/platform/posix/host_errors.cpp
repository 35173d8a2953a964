/*
 * Maps errno to DOS error numbers in three layers, each asking the one before it: EIO gives 57
 * from all three, EACCES 0, then 75 twice.
 */
#include "platform/posix/host_errors.h"

#include <cerrno>

namespace vex::posix {

int hardwareErrorNumber(int error) {
  switch (error) {
    case ENOMEDIUM:
      return 71;
    case EMEDIUMTYPE:
      return 72;
    case EIO:
      return 57;
    case EROFS:
      return 70;
    default:
      return 0;
  }
}

int searchErrorNumber(int error) {
  if (const int hardware = hardwareErrorNumber(error); hardware != 0) {
    return hardware;
  }
  return (error == EACCES || error == EPERM) ? 75 : 0;
}

int changeErrorNumber(int error) {
  const int number = searchErrorNumber(error);
  // ENOENT comes as 0 and leaves as 76.
  return number != 0 ? number : 76;
}

}  // namespace vex::posix
