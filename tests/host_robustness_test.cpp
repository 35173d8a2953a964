// The real binary on hostile trees and hostile surroundings: huge and deep
// directories, a tree that vanishes under the walk, a directory it may not
// enter, names no DOS machine ever had, /proc, output that cannot be written
// and stop signals at the page pause. Every run must end, with status 0.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "support/host_run.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using vex::test::describe;
using vex::test::runBinary;
using vex::test::RunResult;
using vex::test::Stdout;
using vex::test::TempTree;

bool endedCleanly(const RunResult& r) { return !r.timedOut && r.exited && r.status == 0; }

// Ended by itself: completed, or through one failure report (status 1 and the
// report on standard error).
bool endedByItself(const RunResult& r) {
  if (r.timedOut || !r.exited) return false;
  // Success must be silent: text on standard error beside status 0 counts as a failure.
  if (r.status == 0) return r.err.empty();
  // The report is exactly one line, as its first line feed is also its last character: in "vex:
  // x\n" it stands at 6 and the size is 7. The prefix test has to come first, because on an empty
  // text npos would equal size() - 1.
  return r.status == 1 && r.err.starts_with("vex: ") && r.err.find('\n') == r.err.size() - 1;
}

// An empty part is found in any text, which is why readFor below checks for an empty pattern
// before it calls this.
bool contains(const std::string& text, std::string_view part) {
  return text.find(part) != std::string::npos;
}

// ---------------------------------------------------------------------------

TEST(HostRobustness, HundredThousandEntriesInOneDirectory) {
  TempTree tree;
  for (int i = 0; i < 100000; ++i) tree.file("f" + std::to_string(i));
  RunResult r = runBinary({.args = {"-L"}, .cwd = tree.path()});
  ASSERT_TRUE(endedCleanly(r)) << describe(r);
  // -L prints no entry lines; the summary counts every entry, "." and ".." too.
  EXPECT_TRUE(contains(r.out, " 100002  Files")) << r.out.substr(0, 2000);
}

TEST(HostRobustness, ThousandLevelsDeepWithE) {
  TempTree tree;
  int fd = ::open(tree.path().c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(fd, 0);
  // Each level is made relative to the descriptor of the one above, so no call has to spell out
  // the growing path. The parent is closed as soon as its child is open, which keeps the loop from
  // using up descriptors over a thousand levels.
  for (int level = 0; level < 1000; ++level) {
    ASSERT_EQ(::mkdirat(fd, "D", 0755), 0) << level;
    int next = ::openat(fd, "D", O_RDONLY | O_DIRECTORY);
    ::close(fd);
    ASSERT_GE(next, 0) << level;
    fd = next;
  }
  // After the loop fd is the thousandth D, so a listing shows this name only if the walk got all
  // the way down.
  int file = ::openat(fd, "BOTTOM.TXT", O_CREAT | O_WRONLY, 0644);
  ASSERT_GE(file, 0);
  ::close(file);
  ::close(fd);

  RunResult r = runBinary({.args = {"/E"}, .cwd = tree.path()});
  ASSERT_TRUE(endedCleanly(r)) << describe(r);
  EXPECT_TRUE(contains(r.out, "BOTTOM")) << "the deepest file is not listed";
  EXPECT_FALSE(contains(r.out, "Invalided Pathway")) << "the walk lost its way back up";
}

TEST(HostRobustness, TreeDeletedWhileTheWalkRuns) {
  int overlapping = 0;
  // The remover waits 0, 4, 8 and 12 ms in the four rounds, so that it meets the walk at different
  // points. Each round needs a fresh tree, as the one before was deleted.
  for (int round = 0; round < 4; ++round) {
    TempTree tree;
    std::vector<fs::path> directories;
    for (int d = 0; d < 40; ++d) {
      const std::string name = "dir" + std::to_string(d);
      tree.dir(name);
      tree.dir(name + "/inner");
      for (int f = 0; f < 100; ++f) tree.file(name + "/file" + std::to_string(f));
      for (int f = 0; f < 20; ++f) tree.file(name + "/inner/x" + std::to_string(f));
      directories.push_back(tree.path() / name);
    }
    // Seeded with the round number, so a round that fails can be repeated with the same order of
    // removal.
    std::mt19937 random(round);
    std::shuffle(directories.begin(), directories.end(), random);
    // The remover thread writes both times without a lock. They may be read only after the join
    // below.
    Clock::time_point removing, removed;
    std::thread remover([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(round * 4));
      removing = Clock::now();
      std::error_code ignored;
      for (const auto& dir : directories) {
        // Every third file goes first, 0, 3 and so on to 99, which makes 34 of the 100. The
        // directory thus stands for a while with gaps in it before it disappears whole. The error
        // code overloads matter: an exception for a failed removal would leave the thread's
        // function and terminate the test program.
        for (int f = 0; f < 100; f += 3) fs::remove(dir / ("file" + std::to_string(f)), ignored);
        fs::remove_all(dir, ignored);
      }
      removed = Clock::now();
    });
    Clock::time_point started = Clock::now();
    RunResult r = runBinary({.args = {"/E", "+H", "+S"}, .cwd = tree.path()});
    Clock::time_point ended = Clock::now();
    remover.join();
    // A directory gone from under the walk may end it with its report.
    EXPECT_TRUE(endedByItself(r)) << "round " << round << ": " << describe(r);
    // Two spans overlap when each begins before the other ends. With a run from 0 to 30 ms, a
    // removal from 12 to 40 ms counts and one from 35 to 50 ms does not.
    if (removing < ended && removed > started) ++overlapping;
  }
  // Otherwise the rounds proved nothing.
  EXPECT_GT(overlapping, 0) << "no round removed entries while the walk ran";
}

TEST(HostRobustness, LinkLoopsFifosAndDanglingLinksDoNotTrapTheWalk) {
  TempTree tree;
  tree.dir("SUB");
  tree.dir("SUB/DEEPER");
  tree.file("SUB/DEEPER/LAST.TXT");
  // The target comes first and the place of the link second, as with ln -s. The two links LOOPA
  // and LOOPB name each other, so following them never reaches a file.
  tree.link("..", "SUB/DEEPER/UP");   // a loop
  tree.link(tree.path(), "SUB/TOP");  // another
  tree.link("LOOPB", "LOOPA");        // a link cycle
  tree.link("LOOPA", "LOOPB");
  tree.link("NOWHERE", "DANGLING");
  ASSERT_EQ(::mkfifo((tree.path() / "PIPE").c_str(), 0644), 0);

  // The short timeout turns a walk caught in a loop, or one blocked on opening the pipe, into a
  // failed test.
  RunResult r = runBinary({.args = {"/E", "+H", "+S"}, .cwd = tree.path(), .timeoutSeconds = 10});
  ASSERT_TRUE(endedCleanly(r)) << describe(r);
  for (std::string_view name : {"LAST", "UP", "TOP", "LOOPA", "DANGLING", "PIPE"}) {
    EXPECT_TRUE(contains(r.out, name)) << name << " not listed";
  }
  // Every directory once: the links are listed but never entered.
  std::size_t headers = 0;
  for (std::size_t at = r.out.find("Directory of"); at != std::string::npos;
       at = r.out.find("Directory of", at + 1)) {
    ++headers;
  }
  // The three are the top directory, SUB and SUB/DEEPER. Entering UP or TOP would add a fourth
  // header.
  EXPECT_EQ(headers, 3u) << r.out;
}

TEST(HostRobustness, DevicesAreListedWithoutOpeningThem) {
  // Opening some devices can block, so a listing that did so could run into the timeout.
  RunResult r = runBinary({.args = {"+S", "+H"}, .cwd = "/dev", .timeoutSeconds = 10});
  EXPECT_TRUE(endedCleanly(r)) << describe(r);
  EXPECT_TRUE(contains(r.out, "NULL")) << r.out.substr(0, 2000);
}

TEST(HostRobustness, UnreadableDirectoryMetByE) {
  const std::string why = vex::test::whyNobodyCannotRun();
  if (!why.empty()) GTEST_SKIP() << why;
  TempTree tree;
  // There is a readable directory on either side of LOCKED by name, and the files in both must
  // show up for the walk to have survived it. A parent has to stand before its child in this list.
  for (const char* name : {"AAA", "LOCKED", "LOCKED/INSIDE", "ZZZ"}) tree.dir(name);
  tree.file("AAA/ONE.TXT");
  tree.file("LOCKED/SECRET.TXT");
  tree.file("ZZZ/TWO.TXT");
  // The mode is taken away only once the contents are in place, since an owner without root's
  // rights could no longer create anything inside.
  ASSERT_EQ(::chmod((tree.path() / "LOCKED").c_str(), 0), 0);

  // Root reads everything, so run as nobody over a tree nobody can read but
  // for that one directory.
  RunResult r = runBinary({.args = {"/E"}, .cwd = tree.path(), .asNobody = true});
  // Reported and skipped: the walk goes on, and the run ends with status 1.
  ASSERT_TRUE(!r.timedOut && r.exited && r.status == 1) << describe(r);
  // Named on standard error as its header names it.
  std::string dosPath = tree.path().string() + "/LOCKED";
  // The expected name is the host path in capitals with backslashes: /tmp/x/LOCKED becomes
  // \TMP\X\LOCKED.
  for (char& ch : dosPath) ch = ch == '/' ? '\\' : static_cast<char>(std::toupper(ch));
  // The whole of standard error is compared, so a second report for the same directory would fail
  // too.
  EXPECT_EQ(r.err, "vex: Disk Access Error: C:" + dosPath + "\n");
  EXPECT_TRUE(contains(r.out, "Directory of C:" + dosPath)) << r.out;
  EXPECT_TRUE(contains(r.out, "ONE")) << "the walk did not get as far as the locked directory";
  EXPECT_TRUE(contains(r.out, "Disk Access Error")) << r.out;
  EXPECT_FALSE(contains(r.out, "SECRET")) << r.out;
  EXPECT_TRUE(contains(r.out, "TWO")) << "the walk ended at the locked directory";
}

TEST(HostRobustness, HostileNamesReachTheOutputOnlyAsShortNames) {
  TempTree tree;
  // Among these are a line break, a colour sequence, bytes that are not valid UTF-8, a bell, a tab
  // and a carriage return. The directory made below has the sequence that sets a terminal's title
  // as its name.
  const std::vector<std::string> names = {"a\nb",         "\x1b[31mred", "\xff\xfe.txt",
                                          "bell\x07.txt", "tab\there",   "cr\rname"};
  for (const auto& name : names) tree.file(name);
  tree.dir("\x1b]0;title\x07");

  // Each tail is passed as one argument, spaces included, and the first run gets a single empty
  // argument.
  for (const char* tail : {"", "/B", "/N", "/ND /E"}) {
    SCOPED_TRACE(tail);
    RunResult r = runBinary({.args = {tail}, .cwd = tree.path()});
    ASSERT_TRUE(endedCleanly(r)) << describe(r);
    for (std::size_t i = 0; i < r.out.size(); ++i) {
      // Without the cast a signed char would hold the byte 0xFF as -1, and the comparisons below
      // would miss it.
      unsigned char ch = static_cast<unsigned char>(r.out[i]);
      if (ch == '\n') {
        // Line ends must be CR LF, so a line feed taken over from a file name would show as one
        // without its carriage return.
        EXPECT_TRUE(i > 0 && r.out[i - 1] == '\r') << "a bare line feed at " << i;
      } else if (ch < 0x20 && ch != '\r' && ch != '\a') {
        ADD_FAILURE() << "control character " << int(ch) << " at " << i;
      }
      EXPECT_TRUE(ch != 0xFF && ch != 0xFE) << "host byte " << int(ch) << " at " << i;
    }
  }
  // The names the host layer made of them.
  RunResult r = runBinary({.args = {"/B"}, .cwd = tree.path()});
  // Unusable characters become underscores, and the stem is cut to leave room for the ~1. The name
  // with the colour sequence gives __31MR, six characters, and with ~1 it fills the eight.
  for (std::string_view shortName : {"A_B~1", "__31MR~1", "__~1.TXT", "BELL_~1.TXT"}) {
    EXPECT_TRUE(contains(r.out, shortName)) << shortName << " in\n" << r.out;
  }
}

TEST(HostRobustness, ProcIsListedWithoutHanging) {
  RunResult top = runBinary({.args = {}, .cwd = "/proc"});
  EXPECT_TRUE(endedCleanly(top)) << describe(top);
  EXPECT_TRUE(contains(top.out, "SELF")) << top.out.substr(0, 2000);
  RunResult kernel = runBinary({.args = {"/E"}, .cwd = "/proc/sys/kernel"});
  EXPECT_TRUE(endedCleanly(kernel)) << describe(kernel);
}

TEST(HostRobustness, OutputThatCannotBeWrittenEndsQuietly) {
  TempTree tree;
  for (int d = 0; d < 20; ++d) {
    tree.dir("d" + std::to_string(d));
    for (int f = 0; f < 50; ++f) tree.file("d" + std::to_string(d) + "/" + std::to_string(f));
  }
  // A full device is a failure to report: host_output_test.
  RunResult r = runBinary({.args = {"/E"}, .cwd = tree.path(), .stdoutTo = Stdout::closedPipe});
  EXPECT_TRUE(endedCleanly(r)) << describe(r);
  // Checked apart from the status, because endedCleanly would accept a message on standard error.
  EXPECT_EQ(r.err, "");
}

TEST(HostRobustness, StopSignalWhileOutputIsBlockedEndsTheRun) {
  TempTree tree;
  // The names alone come to more than 100,000 bytes, beyond the 64 KiB a Linux pipe holds by
  // default, so the listing cannot finish while nobody reads.
  for (int i = 0; i < 20000; ++i) tree.file("f" + std::to_string(i));
  // Nobody reads the pipe until the signal has come: the listing is stuck in a write.
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
    RunResult r = runBinary({.args = {"/E"},
                             .cwd = tree.path(),
                             .signal = signal,
                             .signalAfter = std::chrono::milliseconds(500)});
    EXPECT_TRUE(endedCleanly(r)) << "signal " << signal << ": " << describe(r);
    EXPECT_FALSE(contains(r.out, "Files ")) << "the listing ran to its summary";
  }
}

// ---------------------------------------------------------------------------
// Stop signals at the page pause, on a pseudo-terminal.

/// The terminal modes that matter for a user's shell afterwards.
bool sameModes(const termios& a, const termios& b) {
  // The fields are compared one by one, and the line speeds are left out.
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

/// The last colour sequence (ESC [ ... m) in the text; "" when there is none.
std::string lastColourSequence(const std::string& text) {
  std::string last;
  for (std::size_t at = text.find("\x1b["); at != std::string::npos;
       at = text.find("\x1b[", at + 1)) {
    // The parameters run up to the first character that is neither a digit nor a semicolon, and
    // only an m there makes it a colour. For ESC [0m at 0 the end is 3 and four characters are
    // taken, while a cursor move such as ESC [29C is passed over.
    std::size_t end = text.find_first_not_of("0123456789;", at + 2);
    if (end != std::string::npos && text[end] == 'm') last = text.substr(at, end - at + 1);
  }
  return last;
}

class StopSignal : public ::testing::TestWithParam<int> {};

TEST_P(StopSignal, AtThePagePauseEndsWithStatusZeroAndPutsTheTerminalBack) {
  TempTree tree;
  // More files than the 25 rows set below can show, so that /P has to pause.
  for (int i = 0; i < 60; ++i) tree.file("file" + std::to_string(i));

  // O_NOCTTY keeps the terminal from becoming the test's own, and O_CLOEXEC keeps the master out
  // of the program under test.
  int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(master, 0);
  ASSERT_EQ(::grantpt(master), 0);
  ASSERT_EQ(::unlockpt(master), 0);
  std::string slaveName = ::ptsname(master);
  winsize size{};
  size.ws_row = 25;
  size.ws_col = 80;
  ::ioctl(master, TIOCSWINSZ, &size);
  // The test holds the slave open until the end. The modes can then still be read after the
  // program is gone, and on Linux reads from the master would fail once no slave was open.
  int slave = ::open(slaveName.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(slave, 0);
  termios before{};
  ASSERT_EQ(::tcgetattr(slave, &before), 0);

  // Everything the child needs is built before the fork, so that it allocates nothing between fork
  // and exec. The pointers lead into these strings, which must not change from here on.
  std::vector<std::string> argv = {VEX_BINARY, "/P"};
  std::vector<std::string> env = vex::test::runEnvironment();
  std::vector<char*> argp, envp;
  for (std::string& arg : argv) argp.push_back(arg.data());
  for (std::string& entry : env) envp.push_back(entry.data());
  argp.push_back(nullptr);
  envp.push_back(nullptr);
  std::string cwd = tree.path().string();
  pid_t pid = ::fork();
  // The child needs a session of its own before it can take the slave as its controlling terminal.
  if (pid == 0) {
    ::setsid();
    int tty = ::open(slaveName.c_str(), O_RDWR);  // the first terminal opened becomes ours
    ::ioctl(tty, TIOCSCTTY, 0);
    ::dup2(tty, 0);
    ::dup2(tty, 1);
    ::dup2(tty, 2);
    // Ignored signals stay ignored across exec, so a test started under nohup would otherwise hand
    // on an ignored SIGHUP.
    for (int s : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) ::signal(s, SIG_DFL);
    // Status 126 means the directory could not be entered and 127 that exec failed. The message of
    // the status check below shows which.
    if (::chdir(cwd.c_str()) != 0) ::_exit(126);
    ::execve(argp[0], argp.data(), envp.data());
    ::_exit(127);
  }

  std::string output;
  // Collects the terminal's output in one of two ways: with a text to wait for it returns true as
  // soon as that has appeared, and with an empty one it reads for the whole span and returns
  // false.
  auto readFor = [&](std::chrono::milliseconds span, std::string_view until) {
    auto deadline = Clock::now() + span;
    char buffer[4096];
    while (Clock::now() < deadline) {
      if (!until.empty() && contains(output, until)) return true;
      pollfd p{master, POLLIN, 0};
      // The 50 ms limit brings the loop back to its deadline even when nothing arrives.
      if (::poll(&p, 1, 50) > 0) {
        ssize_t n = ::read(master, buffer, sizeof buffer);
        if (n <= 0) break;
        output.append(buffer, n);
      }
    }
    return !until.empty() && contains(output, until);
  };
  // The signal must not go out before the prompt is there, or it would hit the listing and not the
  // pause.
  bool paused = readFor(std::chrono::seconds(10), "Hit any key to continue");
  EXPECT_TRUE(paused) << output;
  ::kill(pid, GetParam());

  int status = 0;
  auto deadline = Clock::now() + std::chrono::seconds(10);
  pid_t ended = 0;
  while ((ended = ::waitpid(pid, &status, WNOHANG)) == 0 && Clock::now() < deadline) {
    // Reading goes on while the test waits, because a program blocked on writing to a full
    // terminal could not exit.
    readFor(std::chrono::milliseconds(50), "");
  }
  if (ended == 0) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
    ADD_FAILURE() << "the signal did not end the run";
  }
  // Picks up what was written between the last read and the exit, where the final colour reset is
  // to be found.
  readFor(std::chrono::milliseconds(200), "");

  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
      << (WIFSIGNALED(status) ? "killed by signal " + std::to_string(WTERMSIG(status))
                              : "exit " + std::to_string(WEXITSTATUS(status)));
  termios after{};
  ASSERT_EQ(::tcgetattr(slave, &after), 0);
  EXPECT_TRUE(sameModes(before, after)) << "terminal modes not put back";
  EXPECT_EQ(lastColourSequence(output), "\x1b[0m") << "colours not reset at the end";
  ::close(slave);
  ::close(master);
}

INSTANTIATE_TEST_SUITE_P(HostRobustness, StopSignal, ::testing::Values(SIGINT, SIGTERM, SIGHUP),
                         [](const auto& info) {
                           // These become part of the test names, in place of the plain index
                           // GoogleTest would use.
                           return std::string(info.param == SIGINT    ? "SIGINT"
                                              : info.param == SIGTERM ? "SIGTERM"
                                                                      : "SIGHUP");
                         });

}  // namespace
