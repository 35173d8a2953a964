#include "platform/posix/output.h"

#include <unistd.h>

#include <cerrno>

#include "platform/dos_error.h"

namespace vex::posix {

Output::Output(int fd, std::size_t capacity) : fd_(fd), capacity_(capacity == 0 ? 1 : capacity) {
  buffer_.reserve(capacity_);
}

Output::Output(std::string* capture) : capture_(capture), capacity_(64 * 1024) {}

Output::~Output() {
  try {
    flush();
  } catch (const OutputClosed&) {
    // The reader has gone; there is nobody left to tell.
  }
}

void Output::flush() {
  if (closed_ || buffer_.empty()) return;
  std::string pending;
  pending.swap(buffer_);
  if (capture_ != nullptr) {
    capture_->append(pending);
    return;
  }
  writeAll(pending);
}

void Output::writeAll(std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t written = ::write(fd_, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      closed_ = true;
      throw OutputClosed{};
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
}

}  // namespace vex::posix
