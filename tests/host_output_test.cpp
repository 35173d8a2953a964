// The real vex binary writing where writing is hard: a full disk, a pipe left
// non-blocking, a standard output closed by whoever started it, a terminal in
// a locale that is not UTF-8, and too little memory.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "support/host_run.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using vex::test::describe;
using vex::test::RunResult;
using vex::test::Stdout;
using vex::test::TempTree;

constexpr const char* kNoSpace = "vex: cannot write the listing: No space left on device\n";

// Where each of the child's standard descriptors comes from.
constexpr int kClosed = -1;
constexpr int kTty = -2;  // the pseudo-terminal that is the child's own

struct Spawn {
  std::vector<std::string> argv;  // argv[0] is the program
  fs::path cwd;
  std::vector<std::string> env{};  // as for runBinary
  int in = kClosed;
  int out = kClosed;
  int err = kClosed;
  std::string tty{};  // a terminal device: the child's session gets it as its terminal
};

// The child as posix_spawn starts it, SIGPIPE at its default; -1 on failure.
pid_t spawn(const Spawn& how) {
  std::vector<std::string> argv = how.argv;
  std::vector<std::string> env = vex::test::runEnvironment(how.env);
  std::vector<char*> argp;
  for (std::string& text : argv) argp.push_back(text.data());
  argp.push_back(nullptr);
  std::vector<char*> envp;
  for (std::string& text : env) envp.push_back(text.data());
  envp.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addchdir_np(&actions, how.cwd.c_str());
  // Opened after setsid, the terminal becomes the session's own.
  if (!how.tty.empty()) {
    posix_spawn_file_actions_addopen(&actions, 0, how.tty.c_str(), O_RDWR, 0);
  }
  const int sources[3] = {how.in, how.out, how.err};
  for (int fd = 0; fd < 3; ++fd) {
    if (fd == 0 && !how.tty.empty()) continue;
    if (sources[fd] == kClosed) {
      posix_spawn_file_actions_addclose(&actions, fd);
    } else {
      posix_spawn_file_actions_adddup2(&actions, sources[fd] == kTty ? 0 : sources[fd], fd);
    }
  }
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t none;
  sigset_t pipe;
  sigemptyset(&none);
  sigemptyset(&pipe);
  sigaddset(&pipe, SIGPIPE);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &pipe);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF |
                                            (how.tty.empty() ? 0 : POSIX_SPAWN_SETSID));
  pid_t pid = -1;
  if (::posix_spawn(&pid, argp[0], &actions, &attributes, argp.data(), envp.data()) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  return pid;
}

struct Ended {
  bool exited = false;
  int status = -1;
  bool timedOut = false;
  std::string err;
  std::string terminal;  // what reached the pseudo-terminal
};

// Reads err and the terminal's master side until the child has ended (killed
// after the timeout); each of them may be -1.
Ended collect(pid_t pid, int err, int master, std::chrono::seconds timeout) {
  Ended ended;
  const auto deadline = Clock::now() + timeout;
  bool running = true;
  bool errOpen = err >= 0;
  while (running || errOpen) {
    std::vector<pollfd> fds;
    if (errOpen) fds.push_back({err, POLLIN, 0});
    if (master >= 0) fds.push_back({master, POLLIN, 0});
    ::poll(fds.data(), fds.size(), 20);
    for (const pollfd& f : fds) {
      if (f.revents == 0) continue;
      char buffer[4096];
      const ssize_t n = ::read(f.fd, buffer, sizeof buffer);
      if (n > 0) {
        (f.fd == err ? ended.err : ended.terminal).append(buffer, static_cast<std::size_t>(n));
      } else if (f.fd == err) {
        errOpen = false;
      } else {
        // No slave side open yet, or any more: the master reports a hang-up.
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
    }
    int status = 0;
    if (running && ::waitpid(pid, &status, WNOHANG) == pid) {
      running = false;
      ended.exited = WIFEXITED(status);
      ended.status = ended.exited ? WEXITSTATUS(status) : -1;
    }
    if (running && Clock::now() > deadline) {
      ended.timedOut = true;
      ::kill(pid, SIGKILL);
    }
  }
  // What the terminal still holds once the child is gone.
  for (char buffer[4096]; master >= 0;) {
    pollfd f{master, POLLIN, 0};
    if (::poll(&f, 1, 50) <= 0) break;
    const ssize_t n = ::read(master, buffer, sizeof buffer);
    if (n <= 0) break;
    ended.terminal.append(buffer, static_cast<std::size_t>(n));
  }
  return ended;
}

std::string describe(const Ended& ended) {
  return std::string(ended.timedOut ? "timed out; " : "") +
         (ended.exited ? "exit " + std::to_string(ended.status) : "signal") +
         "; stderr: " + ended.err.substr(0, 300);
}

// A pseudo-terminal of 80 x 25 in its default modes.
struct PseudoTerminal {
  PseudoTerminal() {
    master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) return;
    slave = ::ptsname(master);
  }
  ~PseudoTerminal() {
    if (master >= 0) ::close(master);
  }
  // The slave's modes, read through the master.
  std::string modes() const {
    termios now{};
    if (::tcgetattr(master, &now) != 0) return "tcgetattr failed";
    return std::string(reinterpret_cast<const char*>(&now), sizeof now);
  }

  int master = -1;
  std::string slave;
};

struct Pipe {
  Pipe() {
    if (::pipe2(fds, O_CLOEXEC) != 0) fds[0] = fds[1] = -1;
  }
  ~Pipe() {
    closeRead();
    closeWrite();
  }
  void closeRead() {
    if (fds[0] >= 0) ::close(fds[0]);
    fds[0] = -1;
  }
  void closeWrite() {
    if (fds[1] >= 0) ::close(fds[1]);
    fds[1] = -1;
  }
  int read() const { return fds[0]; }
  int write() const { return fds[1]; }

  int fds[2];
};

// A directory of entries enough for a listing of some hundred kilobytes.
void fill(TempTree& tree, int count) {
  tree.dir("many");
  for (int i = 0; i < count; ++i) tree.file("many/f" + std::to_string(i));
}

bool hasByteAbove127(const std::string& bytes) {
  for (char c : bytes) {
    if (static_cast<unsigned char>(c) > 127) return true;
  }
  return false;
}

TEST(HostOutput, AFullDeviceIsReportedOnceWithStatusOne) {
  TempTree tree;
  fill(tree, 3000);
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{}, {"/E"}, {"--help"}, {"/E", "/B"}}) {
    const std::string name = args.empty() ? "(no tail)" : args[0];
    RunResult run =
        vex::test::runBinary({.args = args, .cwd = tree.path(), .stdoutTo = Stdout::devFull});
    ASSERT_TRUE(run.exited) << name << ": " << describe(run);
    EXPECT_EQ(run.status, 1) << name;
    EXPECT_EQ(run.err, kNoSpace) << name;
  }
}

TEST(HostOutput, AFullFileSystemIsReportedWithStatusOne) {
  TempTree tree;
  fill(tree, 3000);
  char mountPoint[] = "/tmp/vxfullXXXXXX";
  ASSERT_NE(::mkdtemp(mountPoint), nullptr);
  if (::mount("tmpfs", mountPoint, "tmpfs", 0, "size=16k") != 0) {
    const int error = errno;
    ::rmdir(mountPoint);
    GTEST_SKIP() << "no tmpfs can be mounted here: " << std::strerror(error);
  }
  const std::string file = std::string(mountPoint) + "/listing";
  const int out = ::open(file.c_str(), O_CREAT | O_WRONLY | O_TRUNC | O_CLOEXEC, 0644);
  Pipe err;
  pid_t pid =
      out >= 0
          ? spawn({.argv = {VEX_BINARY, "/E"}, .cwd = tree.path(), .out = out, .err = err.write()})
          : -1;
  err.closeWrite();
  Ended ended;
  if (pid > 0) ended = collect(pid, err.read(), -1, std::chrono::seconds(20));
  struct stat written {};
  if (out >= 0) ::fstat(out, &written);
  if (out >= 0) ::close(out);
  ::umount2(mountPoint, MNT_DETACH);
  ::rmdir(mountPoint);

  ASSERT_GE(out, 0) << std::strerror(errno);
  ASSERT_GT(pid, 0);
  ASSERT_TRUE(ended.exited) << describe(ended);
  EXPECT_EQ(ended.status, 1);
  EXPECT_EQ(ended.err, kNoSpace);
  // The listing went as far as the file system took it.
  EXPECT_GT(written.st_size, 8 * 1024);
}

TEST(HostOutput, ANonBlockingPipeWithASlowReaderGetsTheWholeListing) {
  TempTree tree;
  fill(tree, 5000);
  RunResult blocking = vex::test::runBinary({.args = {"/E", "/B"}, .cwd = tree.path()});
  ASSERT_TRUE(blocking.exited && blocking.status == 0) << describe(blocking);
  ASSERT_GT(blocking.out.size(), 2u * 64 * 1024) << "the listing must outgrow the pipe";

  Pipe out;
  Pipe err;
  // Another program left the pipe non-blocking: the flag belongs to the pipe,
  // so the child's standard output has it too.
  ASSERT_EQ(::fcntl(out.write(), F_SETFL, ::fcntl(out.write(), F_GETFL) | O_NONBLOCK), 0);
  const pid_t pid = spawn({.argv = {VEX_BINARY, "/E", "/B"},
                           .cwd = tree.path(),
                           .out = out.write(),
                           .err = err.write()});
  ASSERT_GT(pid, 0);
  out.closeWrite();
  err.closeWrite();
  // The pipe fills up before the first read, and then empties slowly.
  std::string received;
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  char buffer[4096];
  for (ssize_t n; (n = ::read(out.read(), buffer, sizeof buffer)) > 0;) {
    received.append(buffer, static_cast<std::size_t>(n));
    std::this_thread::sleep_for(std::chrono::microseconds(300));
  }
  Ended ended = collect(pid, err.read(), -1, std::chrono::seconds(20));
  ASSERT_TRUE(ended.exited) << describe(ended);
  EXPECT_EQ(ended.status, 0);
  EXPECT_EQ(ended.err, "");
  EXPECT_EQ(received.size(), blocking.out.size());
  EXPECT_TRUE(received == blocking.out);
}

TEST(HostOutput, AClosedStandardOutputShowsNothingOnTheTerminal) {
  TempTree tree;
  for (int i = 0; i < 60; ++i) tree.file("file" + std::to_string(i) + ".txt");
  // /P: a listing that nobody sees must not wait for a key at its page prompt.
  for (const char* tail : {"/E", "/P"}) {
    PseudoTerminal terminal;
    ASSERT_FALSE(terminal.slave.empty());
    const std::string modesBefore = terminal.modes();
    Pipe err;
    const pid_t pid = spawn({.argv = {VEX_BINARY, tail},
                             .cwd = tree.path(),
                             .out = kClosed,
                             .err = err.write(),
                             .tty = terminal.slave});
    ASSERT_GT(pid, 0);
    err.closeWrite();
    Ended ended = collect(pid, err.read(), terminal.master, std::chrono::seconds(5));
    EXPECT_TRUE(ended.exited) << tail << ": " << describe(ended);
    EXPECT_EQ(ended.status, 0) << tail;
    EXPECT_EQ(ended.err, "") << tail;
    EXPECT_EQ(ended.terminal.find("FILE"), std::string::npos) << tail << ": " << ended.terminal;
    EXPECT_EQ(ended.terminal.find("Directory of"), std::string::npos) << tail;
    EXPECT_EQ(ended.terminal.find("Hit any key"), std::string::npos) << tail;
    EXPECT_EQ(terminal.modes(), modesBefore) << tail;
  }
}

TEST(HostOutput, NoByteOfANameReachesAnyOutputAsAC1CodeInTheCLocale) {
  TempTree tree;
  // 9Bh is CSI on an 8-bit terminal: "\x9b" "31m" would turn the screen red.
  tree.dir(
      "\x9b"
      "31m");
  tree.file(
      "\x9b"
      "31m/\x9b\x85.txt");
  const std::string tail =
      "\x9b"
      "31m";
  RunResult redirected = vex::test::runBinary({.args = {tail}, .cwd = tree.path()});
  ASSERT_TRUE(redirected.exited && redirected.status == 0) << describe(redirected);
  EXPECT_NE(redirected.out.find("\\?31M"), std::string::npos) << redirected.out;
  EXPECT_FALSE(hasByteAbove127(redirected.out)) << redirected.out;

  PseudoTerminal terminal;
  ASSERT_FALSE(terminal.slave.empty());
  const pid_t pid = spawn({.argv = {VEX_BINARY, tail},
                           .cwd = tree.path(),
                           .out = kTty,
                           .err = kTty,
                           .tty = terminal.slave});
  ASSERT_GT(pid, 0);
  Ended ended = collect(pid, -1, terminal.master, std::chrono::seconds(10));
  ASSERT_TRUE(ended.exited && ended.status == 0) << describe(ended);
  EXPECT_NE(ended.terminal.find("?31M"), std::string::npos) << ended.terminal;
  EXPECT_FALSE(hasByteAbove127(ended.terminal)) << ended.terminal;
}

TEST(HostOutput, OutOfMemoryIsReportedWithStatusOne) {
  // The sanitizer's shadow memory alone is larger than any limit worth setting.
  if (vex::test::kSanitized) GTEST_SKIP() << "address space limits do not work under ASan";
  TempTree tree;
  fill(tree, 20000);
  const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  ASSERT_GE(null, 0);
  // Raised step by step from a limit too small to load the program at all
  // until the listing fits: every run in between must end in one of the ways
  // of a program, never with a signal.
  int outOfMemory = 0;
  int lowestFailing = 0;
  for (int kilobytes = 4096; kilobytes <= 256 * 1024; kilobytes += 1024) {
    Pipe err;
    const pid_t pid = spawn({.argv = {"/bin/sh", "-c", "ulimit -v \"$1\" && exec \"$0\" /E",
                                      VEX_BINARY, std::to_string(kilobytes)},
                             .cwd = tree.path(),
                             .out = null,
                             .err = err.write()});
    ASSERT_GT(pid, 0);
    err.closeWrite();
    Ended ended = collect(pid, err.read(), -1, std::chrono::seconds(20));
    const std::string name = std::to_string(kilobytes) + " KiB";
    ASSERT_TRUE(ended.exited) << name << ": " << describe(ended);
    if (ended.status == 0) {
      EXPECT_EQ(ended.err, "") << name;
      break;
    }
    if (ended.err.find("error while loading shared libraries") != std::string::npos) continue;
    EXPECT_EQ(ended.status, 1) << name;
    EXPECT_EQ(ended.err, "vex: out of memory\n") << name;
    if (ended.status == 1 && lowestFailing == 0) lowestFailing = kilobytes;
    ++outOfMemory;
  }
  ::close(null);
  EXPECT_GT(outOfMemory, 0) << "no limit made the listing run out of memory";
  if (lowestFailing == 0) return;

  // On a terminal, the modes are put back on the way out.
  PseudoTerminal terminal;
  ASSERT_FALSE(terminal.slave.empty());
  const std::string modesBefore = terminal.modes();
  Pipe err;
  const pid_t pid = spawn({.argv = {"/bin/sh", "-c", "ulimit -v \"$1\" && exec \"$0\" /E",
                                    VEX_BINARY, std::to_string(lowestFailing)},
                           .cwd = tree.path(),
                           .out = kTty,
                           .err = err.write(),
                           .tty = terminal.slave});
  ASSERT_GT(pid, 0);
  err.closeWrite();
  Ended ended = collect(pid, err.read(), terminal.master, std::chrono::seconds(20));
  ASSERT_TRUE(ended.exited) << describe(ended);
  EXPECT_EQ(ended.status, 1);
  EXPECT_EQ(ended.err, "vex: out of memory\n");
  EXPECT_EQ(terminal.modes(), modesBefore);
}

}  // namespace
