/*
 * Closes the descriptor held when its owner ends or takes over another.
 */
#include "platform/posix/descriptor.h"

#include <unistd.h>

namespace vex::posix {

Descriptor& Descriptor::operator=(Descriptor&& other) noexcept {
  // Without this test a self-move would close the descriptor and keep its number.
  if (this != &other) {
    if (fd_ >= 0) {
      close(fd_);
    }
    fd_ = other.release();
  }
  return *this;
}

Descriptor::~Descriptor() {
  if (fd_ >= 0) {
    close(fd_);
  }
}

int Descriptor::release() {
  const int fd = fd_;
  fd_ = -1;
  return fd;
}

}  // namespace vex::posix
