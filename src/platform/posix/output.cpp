#include "platform/posix/output.h"

#include <unistd.h>

#include <cerrno>

#include "platform/cp437.h"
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
  if (capture_ != nullptr) {
    capture_->append(buffer_);
  } else {
    writeAll(buffer_);
  }
  // clear() keeps the buffer's room for the next round.
  buffer_.clear();
}

void Output::putEncoded(unsigned char ch, bool utf8) {
  if (closed_) return;
  appendCp437(buffer_, ch, utf8);
  if (buffer_.size() >= capacity_) flush();
}

void Output::writeCp437(std::string_view text, bool utf8) {
  for (char c : text) {
    const auto ch = static_cast<unsigned char>(c);
    if (ch < 0x20 || ch >= 0x7F) {
      for (char each : text) putCp437(static_cast<unsigned char>(each), utf8);
      return;
    }
  }
  write(text);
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
