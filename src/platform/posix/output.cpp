#include "platform/posix/output.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

#include "platform/dos_error.h"

namespace vex::posix {

Output::Output(int fd, std::size_t capacity) : fd_(fd), capacity_(capacity == 0 ? 1 : capacity) {
  buffer_.reserve(capacity_);
}

Output::~Output() {
  try {
    flush();
  } catch (const OutputClosed&) {
    // Too late to tell anyone; whoever must know has flushed before.
  }
}

void Output::flush() {
  if (closed_ || buffer_.empty()) return;
  writeAll(buffer_);
  // clear() keeps the buffer's room for the next round.
  buffer_.clear();
}

void Output::fail(int error) {
  closed_ = true;
  throw OutputClosed{error};
}

// A pipe or a terminal that another program left non-blocking is full, not
// gone: wait until it takes bytes again.
void Output::waitUntilWritable() {
  pollfd wait{fd_, POLLOUT, 0};
  while (::poll(&wait, 1, -1) < 0) {
    if (errno != EINTR && errno != EAGAIN) fail(errno);
  }
}

void Output::writeAll(std::string_view bytes) {
  if (readerGone_) fail(EPIPE);
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd_, bytes.data(), bytes.size());
    if (written > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(written));
      continue;
    }
    if (written < 0 && errno == EINTR) continue;
    if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      waitUntilWritable();
      continue;
    }
    // Nothing written and no error given: the device takes no more.
    fail(written < 0 ? errno : EIO);
  }
}

}  // namespace vex::posix
