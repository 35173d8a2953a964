#include "platform/posix/output.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>

#include "platform/dos_error.h"
#include "platform/posix/background_thread.h"
#include "platform/posix/outside_exchanges.h"

namespace vex::posix {

namespace {

// The writer only calls write and poll.
constexpr std::size_t kWriterStack = 64 * 1024;

// A wait for the terminal's writer this long is the outside holding the
// output back, not a terminal that shows it a little slower than it comes.
constexpr std::chrono::milliseconds kHeldBack{50};

}  // namespace

Output::Output(int fd, std::size_t capacity) : fd_(fd), capacity_(capacity == 0 ? 1 : capacity) {
  buffer_.resize(capacity_);
  if (::isatty(fd_) != 1) return;
  handed_.reserve(capacity_);
  // A thread that cannot be had leaves the writes to the caller, as for a file.
  background_ = startBackgroundThread(writer_, kWriterStack, &Output::startWriter, this);
}

Output::~Output() {
  try {
    flush();
  } catch (const OutputClosed&) {
    // Too late to tell anyone; whoever must know has flushed before.
  }
  if (!background_) return;
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  pthread_join(writer_, nullptr);
}

void Output::flush() {
  if (closed_) return;
  if (background_) {
    if (used_ != 0) handOff();
    waitForWriter();
    return;
  }
  if (used_ == 0) return;
  bool waited = false;
  const int error = writeAll(std::string_view(buffer_.data(), used_), waited);
  // After the write: what was read while it went on is older than what the
  // caller reads next; a write that waited for its reader was a wait.
  if (waited) {
    noteOutsideWait();
  } else {
    noteOutsideExchange();
  }
  used_ = 0;
  if (error != 0) fail(error);
}

void Output::emptyBuffer() {
  // resize() keeps the buffer's room for the next round.
  buffer_.resize(capacity_);
  used_ = 0;
}

void Output::writeFilling(std::string_view bytes) {
  if (closed_) return;
  trimBuffer();
  buffer_.append(bytes);
  used_ = buffer_.size();
  writeFull();
  if (!closed_) emptyBuffer();
}

void Output::writeFull() {
  if (background_) {
    handOff();
    return;
  }
  flush();
}

void Output::fail(int error) {
  closed_ = true;
  // No room left: every write after this one goes to writeFilling, which drops it.
  buffer_.resize(capacity_);
  used_ = capacity_;
  throw OutputClosed{error};
}

void Output::handOff() {
  waitForWriter();
  // Counted before the writer may show a byte of it.
  noteOutsideExchange();
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    // The writer's empty buffer, with its room, is the next to be filled.
    trimBuffer();
    handed_.swap(buffer_);
    busy_ = true;
  }
  emptyBuffer();
  changed_.notify_all();
}

void Output::waitForWriter() {
  int error = 0;
  bool held = false;
  {
    std::unique_lock<std::mutex> lock(mutex_);
    if (busy_) {
      // A terminal slower than the listing keeps the caller a moment at every
      // piece; one held back for longer than anyone takes to act on what it
      // shows (Ctrl+S, a reader that stopped) was a wait for the outside.
      const auto start = std::chrono::steady_clock::now();
      changed_.wait(lock, [this] { return !busy_; });
      held = std::chrono::steady_clock::now() - start >= kHeldBack;
    }
    error = writerError_;
  }
  if (held) noteOutsideWait();
  if (error != 0) fail(error);
}

void* Output::startWriter(void* self) {
  static_cast<Output*>(self)->writeHandedOn();
  return nullptr;
}

void Output::writeHandedOn() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return busy_ || stopping_; });
    if (!busy_) return;
    lock.unlock();
    bool waited = false;
    const int error = writeAll(handed_, waited);
    // All of it is shown now: what was read before is older than what is
    // read from here on.
    noteOutsideExchange();
    handed_.clear();
    lock.lock();
    writerError_ = error;
    busy_ = false;
    changed_.notify_all();
  }
}

// A pipe or a terminal that another program left non-blocking is full, not
// gone: wait until it takes bytes again.
int Output::waitUntilWritable() {
  pollfd wait{fd_, POLLOUT, 0};
  while (::poll(&wait, 1, -1) < 0) {
    if (errno != EINTR && errno != EAGAIN) return errno;
  }
  return 0;
}

bool Output::mustWaitFor(std::size_t size) {
  if (kind_ == Kind::unknown) {
    struct stat st {};
    kind_ = ::fstat(fd_, &st) != 0 ? Kind::other
            : S_ISFIFO(st.st_mode) ? Kind::pipe
            : S_ISSOCK(st.st_mode) ? Kind::socket
                                   : Kind::other;
    if (kind_ == Kind::pipe) {
      const int room = ::fcntl(fd_, F_GETPIPE_SZ);
      pipeSize_ = room > 0 ? static_cast<std::size_t>(room) : 0;
    }
  }
  switch (kind_) {
    case Kind::pipe: {
      // What the reader has not taken yet, and the room beside it.
      int unread = 0;
      if (pipeSize_ == 0 || ::ioctl(fd_, FIONREAD, &unread) != 0 || unread < 0) return true;
      return size > pipeSize_ - std::min(pipeSize_, static_cast<std::size_t>(unread));
    }
    case Kind::socket:
      // Its room is the peer's to tell: taken as a wait.
      return true;
    case Kind::unknown:
    case Kind::other:
      break;
  }
  // A file, a device: nobody outside decides when the write returns.
  return false;
}

int Output::writeAll(std::string_view bytes, bool& waited) {
  if (readerGone_) return EPIPE;
  // A pipe too full for the bytes holds the write until its reader takes some.
  if (!bytes.empty() && mustWaitFor(bytes.size())) waited = true;
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd_, bytes.data(), bytes.size());
    if (written > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(written));
      continue;
    }
    if (written < 0 && errno == EINTR) continue;
    if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      waited = true;
      if (const int error = waitUntilWritable(); error != 0) return error;
      continue;
    }
    // Nothing written and no error given: the device takes no more.
    return written < 0 ? errno : EIO;
  }
  return 0;
}

}  // namespace vex::posix
