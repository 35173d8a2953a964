#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "platform/console.h"
#include "platform/dos_error.h"
#include "platform/posix/output.h"
#include "platform/posix/outside_exchanges.h"
#include "platform/terminal/redirected_display.h"

namespace vex {
namespace {

using posix::Output;

// The host's error number that the flush throws with; -1 when it does not throw.
int hostErrorOfFlush(Output& output) {
  try {
    output.flush();
  } catch (const OutputClosed& closed) {
    return closed.hostError;
  }
  return -1;
}

class PipeOutput : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(pipe(fds), 0);
    previous = signal(SIGPIPE, SIG_IGN);
  }
  void TearDown() override {
    if (fds[0] >= 0) close(fds[0]);
    if (fds[1] >= 0) close(fds[1]);
    signal(SIGPIPE, previous);
  }
  std::string readAll() {
    std::string bytes;
    char buffer[4096];
    fcntl(fds[0], F_SETFL, O_NONBLOCK);
    for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0;) bytes.append(buffer, n);
    return bytes;
  }

  int fds[2] = {-1, -1};
  sighandler_t previous = SIG_DFL;
};

TEST_F(PipeOutput, BuffersUntilFullOrFlushed) {
  Output output(fds[1], 8);
  output.write("abc");
  EXPECT_EQ(readAll(), "");
  output.write("defghij");
  EXPECT_EQ(readAll(), "abcdefghij");
  output.put('k');
  output.flush();
  EXPECT_EQ(readAll(), "k");
  // A piece larger than the buffer goes out whole, after what was buffered,
  // and the buffer takes pieces again after it.
  output.write("lm");
  output.write("nopqrstuvwxyz");
  EXPECT_EQ(readAll(), "lmnopqrstuvwxyz");
  output.write("123");
  EXPECT_EQ(readAll(), "");
  output.write("45678");
  EXPECT_EQ(readAll(), "12345678");
  EXPECT_FALSE(output.closed());
  // A pipe's bytes are written by the caller, as they come.
  EXPECT_FALSE(output.writesInBackground());
}

// Pieces of every length, short ones copied without a call, in a buffer that
// fills now and then: the bytes in their order, none lost or doubled.
TEST_F(PipeOutput, PiecesOfEveryLengthGoOutInOrder) {
  Output output(fds[1], 64);
  std::string expected;
  for (std::size_t length = 0; length <= 40; ++length) {
    std::string piece;
    for (std::size_t i = 0; i < length; ++i)
      piece.push_back(static_cast<char>('a' + (length + i) % 26));
    output.write(piece);
    expected += piece;
  }
  output.flush();
  EXPECT_EQ(readAll(), expected);
}

// Bytes handed to the system are an exchange with the outside, under way
// before anyone can read them; bytes still buffered are not.
TEST_F(PipeOutput, WritingOutIsCountedAsAnExchangeWithTheOutside) {
  Output output(fds[1], 8);
  const std::uint64_t before = posix::outsideExchangeCount();
  output.write("abc");
  EXPECT_TRUE(posix::quietSince(before));
  output.write("defghij");
  EXPECT_FALSE(posix::quietSince(before));
  const std::uint64_t written = posix::outsideExchangeCount();
  output.flush();
  EXPECT_TRUE(posix::quietSince(written)) << "nothing was left to write";
  output.put('k');
  output.flush();
  EXPECT_FALSE(posix::quietSince(written));
  EXPECT_EQ(readAll(), "abcdefghijk");
}

// A write the pipe has room for returns at once: no wait. One its reader must
// make room for holds the program until it does, as a key does: a wait, after
// which what was read ahead is read again.
TEST_F(PipeOutput, AWriteThatWaitsForItsReaderIsAWait) {
  const int room = fcntl(fds[1], F_GETPIPE_SZ);
  ASSERT_GT(room, 0);
  Output output(fds[1], static_cast<std::size_t>(room));
  const std::uint64_t before = posix::outsideWaitCount();
  output.write("a few bytes");
  output.flush();
  EXPECT_TRUE(posix::noWaitSince(before));
  const std::string more(static_cast<std::size_t>(room), 'x');
  std::thread reader([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::string bytes;
    char buffer[4096];
    while (bytes.size() < 11 + more.size()) {
      const ssize_t n = read(fds[0], buffer, sizeof buffer);
      if (n <= 0) break;
      bytes.append(buffer, static_cast<std::size_t>(n));
    }
    EXPECT_EQ(bytes, "a few bytes" + more);
  });
  output.write(more);
  output.flush();
  reader.join();
  EXPECT_FALSE(posix::noWaitSince(before));
}

TEST_F(PipeOutput, ClosedReaderThrowsOutputClosedOnceThenDropsEverything) {
  close(fds[0]);
  fds[0] = -1;
  Output output(fds[1], 16);
  output.write("short");
  const int error = hostErrorOfFlush(output);
  EXPECT_EQ(error, EPIPE) << std::strerror(error);
  EXPECT_TRUE(output.closed());
  EXPECT_NO_THROW(output.write(std::string(100, 'x')));
  EXPECT_NO_THROW(output.flush());
}

TEST_F(PipeOutput, AFullDiskIsAFailureOfItsOwn) {
  const int full = open("/dev/full", O_WRONLY | O_CLOEXEC);
  ASSERT_GE(full, 0);
  {
    Output output(full, 16);
    output.write("the listing");
    const int error = hostErrorOfFlush(output);
    EXPECT_EQ(error, ENOSPC) << std::strerror(error);
    EXPECT_NO_THROW(output.write(std::string(100, 'x')));
  }
  close(full);
}

TEST_F(PipeOutput, AReaderMarkedGoneGetsNothing) {
  Output output(fds[1], 16);
  output.markReaderGone();
  output.write("the listing");
  EXPECT_EQ(hostErrorOfFlush(output), EPIPE);
  EXPECT_EQ(readAll(), "");
}

TEST_F(PipeOutput, ANonBlockingPipeIsWaitedFor) {
  // Left non-blocking by another program; the reader takes its time.
  ASSERT_EQ(fcntl(fds[1], F_SETFL, fcntl(fds[1], F_GETFL) | O_NONBLOCK), 0);
  std::string sent;
  for (int i = 0; sent.size() < 1024 * 1024; ++i) sent += "line " + std::to_string(i) + "\r\n";
  std::string received;
  std::thread reader([&] {
    char buffer[4096];
    for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0;) {
      received.append(buffer, static_cast<std::size_t>(n));
      if (received.size() < 256 * 1024) std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  });
  {
    Output output(fds[1], 8 * 1024);
    EXPECT_NO_THROW({
      output.write(sent);
      output.flush();
    });
    close(fds[1]);
    fds[1] = -1;
  }
  reader.join();
  EXPECT_EQ(received.size(), sent.size());
  EXPECT_TRUE(received == sent);
}

TEST_F(PipeOutput, FullBufferToAClosedReaderThrowsFromTheConsole) {
  close(fds[0]);
  fds[0] = -1;
  Output output(fds[1], 64);
  RedirectedDisplay display(output, TextEncoding::ascii);
  Console console(display);
  EXPECT_THROW(
      {
        for (int i = 0; i < 100; ++i) console.printLine("a line of the listing");
      },
      OutputClosed);
}

// A pseudo-terminal in raw mode: what the program writes to the slave comes
// out of the master unchanged.
class TerminalOutput : public testing::Test {
 protected:
  void SetUp() override {
    master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    slave = open(ptsname(master), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(slave, 0);
    termios modes{};
    ASSERT_EQ(tcgetattr(slave, &modes), 0);
    cfmakeraw(&modes);
    ASSERT_EQ(tcsetattr(slave, TCSANOW, &modes), 0);
  }
  void TearDown() override {
    if (slave >= 0) close(slave);
    if (master >= 0) close(master);
  }

  int master = -1;
  int slave = -1;
};

// The terminal takes its bytes slowly; the listing is written by the thread
// while the next buffer fills, in order, and all of it once flush returns.
TEST_F(TerminalOutput, FullBuffersGoOutInTheBackgroundAndFlushWritesTheRest) {
  std::string sent;
  for (int i = 0; sent.size() < 512 * 1024; ++i) sent += "line " + std::to_string(i) + "\r\n";
  std::string received;
  std::thread reader([&] {
    char buffer[4096];
    while (received.size() < sent.size()) {
      const ssize_t n = read(master, buffer, sizeof buffer);
      if (n <= 0) break;
      received.append(buffer, static_cast<std::size_t>(n));
      if (received.size() < 128 * 1024) std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  });
  {
    Output output(slave, 8 * 1024);
    EXPECT_TRUE(output.writesInBackground());
    EXPECT_NO_THROW({
      for (std::size_t at = 0; at < sent.size(); at += 1000) {
        output.write(std::string_view(sent).substr(at, 1000));
      }
      output.flush();
    });
    EXPECT_FALSE(output.closed());
  }
  reader.join();
  EXPECT_EQ(received.size(), sent.size());
  EXPECT_TRUE(received == sent);
}

// Bytes handed to the terminal's writer are an exchange before it may show
// any of them, and again once it has shown them all, counted by the writer
// itself: a listing read while they were being shown is older than one read
// after, whether or not the caller hands on anything more.
TEST_F(TerminalOutput, TheWriterCountsAnExchangeOnceItHasWrittenAll) {
  Output output(slave, 8);
  ASSERT_TRUE(output.writesInBackground());
  const std::uint64_t before = posix::outsideExchangeCount();
  output.write("12345678");  // full: handed on
  EXPECT_FALSE(posix::quietSince(before)) << "counted before a byte shows";
  std::string received;
  char buffer[16];
  while (received.size() < 8) {
    const ssize_t n = read(master, buffer, sizeof buffer);
    ASSERT_GT(n, 0);
    received.append(buffer, static_cast<std::size_t>(n));
  }
  EXPECT_EQ(received, "12345678");
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (posix::outsideExchangeCount() < before + 2 &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_GE(posix::outsideExchangeCount(), before + 2);
}

// A terminal that keeps the output back (Ctrl+S, a reader that stopped
// reading) holds the listing at its next piece: a wait for the outside.
TEST_F(TerminalOutput, OutputHeldBackByTheTerminalIsAWait) {
  constexpr std::size_t kPiece = 64 * 1024;
  Output output(slave, kPiece);
  ASSERT_TRUE(output.writesInBackground());
  const std::uint64_t before = posix::outsideWaitCount();
  const std::string piece(kPiece, 'x');
  std::size_t received = 0;
  std::thread reader([&] {
    // More than a terminal buffers is written before anyone reads.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    char buffer[4096];
    while (received < 4 * kPiece) {
      const ssize_t n = read(master, buffer, sizeof buffer);
      if (n <= 0) break;
      received += static_cast<std::size_t>(n);
    }
  });
  for (int i = 0; i < 4; ++i) output.write(piece);
  output.flush();
  reader.join();
  EXPECT_EQ(received, 4 * kPiece);
  EXPECT_FALSE(posix::noWaitSince(before));
}

// A terminal that went away fails the thread's write; the next buffer handed
// on or the next flush throws it, once, and everything after it is dropped.
TEST_F(TerminalOutput, AFailedWriteInTheBackgroundThrowsOnceFromTheCaller) {
  Output output(slave, 16);
  ASSERT_TRUE(output.writesInBackground());
  close(master);
  master = -1;
  int failures = 0;
  int error = 0;
  for (int i = 0; i < 100; ++i) {
    try {
      output.write("a line of the listing\r\n");
      if (i % 10 == 9) output.flush();
    } catch (const OutputClosed& closed) {
      ++failures;
      error = closed.hostError;
    }
  }
  EXPECT_EQ(failures, 1);
  EXPECT_EQ(error, EIO) << std::strerror(error);
  EXPECT_TRUE(output.closed());
  EXPECT_EQ(hostErrorOfFlush(output), -1);
}

}  // namespace
}  // namespace vex
