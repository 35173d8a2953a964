// vex on a file system that answers slowly or fails (tests/support/faultfs.c
// through FUSE), as a distant or hung server does: a stop key or a stop
// signal ends the run within about one entry, while a directory's names are
// read, while its entries are examined and while the walk waits for a
// directory read ahead; and the end of a run never waits for the threads
// that read ahead.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "support/host_run.h"
#include "support/host_tmux_pane.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;
using vex::test::readFile;

// Each entry of a directory named slow* takes this long to be read, and
// each attribute request for one of its entries as long again.
constexpr int kDelayMs = 250;
// From the key or the signal to the end of the run, at most.
constexpr milliseconds kBound{2000};

constexpr const char* kPrompt = "Hit any key to continue";

// Why faultfs cannot be mounted here, or "" when it can be tried.
std::string whyNoFuse() {
  if (std::string(VEX_FAULTFS).empty()) {
    return "no FUSE: the test file system was not built (pkg-config finds no fuse3)";
  }
  if (::access("/dev/fuse", R_OK | W_OK) != 0) return "no FUSE: /dev/fuse cannot be opened";
  if (std::system("command -v fusermount3 > /dev/null 2>&1") != 0) {
    return "no FUSE: fusermount3 is missing";
  }
  return "";
}

// faultfs showing a source directory at a mount point, for as long as it lives.
class SlowMount {
 public:
  SlowMount() = default;
  SlowMount(const SlowMount&) = delete;
  SlowMount& operator=(const SlowMount&) = delete;
  ~SlowMount() { unmount(); }

  // "" once mounted, else why not (beginning "no FUSE:").
  std::string mount(const fs::path& source, const fs::path& at) {
    if (std::string why = whyNoFuse(); !why.empty()) return why;
    fs::create_directories(at);
    const fs::path log = at.parent_path() / "faultfs.log";
    const std::string delay = std::to_string(kDelayMs);
    pid_ = ::fork();
    if (pid_ == 0) {
      const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (out >= 0) {
        ::dup2(out, STDOUT_FILENO);
        ::dup2(out, STDERR_FILENO);
      }
      ::execl(VEX_FAULTFS, "faultfs", delay.c_str(), source.c_str(), at.c_str(), "-f", "-o",
              "ro,fsname=faultfs", static_cast<char*>(nullptr));
      ::_exit(127);
    }
    if (pid_ < 0) return "no FUSE: no process for faultfs";
    at_ = at;
    struct stat parent {};
    ::stat(at.parent_path().c_str(), &parent);
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    while (Clock::now() < deadline) {
      struct stat mounted {};
      if (::stat(at.c_str(), &mounted) == 0 && mounted.st_dev != parent.st_dev) return "";
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return "no FUSE: faultfs could not mount: " + readFile(log);
      }
      std::this_thread::sleep_for(milliseconds(20));
    }
    unmount();
    return "no FUSE: faultfs did not mount within 10 s: " + readFile(log);
  }

  void unmount() {
    if (pid_ <= 0) return;
    const std::string quoted = vex::test::shellQuote(at_.string());
    // A run that has only just ended may still hold it for a moment.
    bool done = false;
    for (int i = 0; i < 50 && !done; ++i) {
      done = std::system(("fusermount3 -u " + quoted + " 2> /dev/null").c_str()) == 0;
      if (!done) std::this_thread::sleep_for(milliseconds(100));
    }
    if (!done) std::system(("fusermount3 -uz " + quoted + " 2> /dev/null").c_str());
    const auto deadline = Clock::now() + std::chrono::seconds(5);
    int status = 0;
    while (::waitpid(pid_, &status, WNOHANG) == 0 && Clock::now() < deadline) {
      std::this_thread::sleep_for(milliseconds(20));
    }
    if (::waitpid(pid_, &status, WNOHANG) == 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, &status, 0);
    }
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
  fs::path at_;
};

void makeFiles(const fs::path& dir, int count) {
  fs::create_directories(dir);
  for (int i = 0; i < count; ++i) {
    std::ofstream(dir / ("file" + std::to_string(i) + ".txt")) << "data\n";
  }
}

// The source tree:
// - slow/: 20 slow entries, 5 s of names, then 5 s of stats;
// - few/slowfew/: 3 slow entries;
// - walk/: a/ with 40 entries that answer at once (more than a page), then
//   slow1/ to slow4/ with 20 slow entries each, which a walk reads ahead
//   once it has entered a/;
// - broken/: the same, with eio/, which cannot be read, between a/ and slow1/.
void makeSource(const fs::path& source) {
  makeFiles(source / "slow", 20);
  makeFiles(source / "few" / "slowfew", 3);
  for (const char* top : {"walk", "broken"}) {
    makeFiles(source / top / "a", std::string(top) == "walk" ? 40 : 3);
    for (int d = 1; d <= 4; ++d) makeFiles(source / top / ("slow" + std::to_string(d)), 20);
  }
  fs::create_directories(source / "broken" / "eio");
}

double secondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// ---------------------------------------------------------------------------
// Stop keys in a real terminal.

class SlowServerTerminal : public vex::test::TmuxPaneTest {
 protected:
  void SetUp() override {
    TmuxPaneTest::SetUp();
    if (IsSkipped()) return;
    makeSource(dir_ / "source");
    if (const std::string why = mount_.mount(dir_ / "source", dir_ / "tree" / "m"); !why.empty()) {
      GTEST_SKIP() << why;
    }
  }
  void TearDown() override {
    // A run that did not end must not hold the mount.
    tmux("kill-server");
    mount_.unmount();
    TmuxPaneTest::TearDown();
  }

  SlowMount mount_;
};

struct KeyCase {
  const char* name;
  const char* arguments;
  const char* key;   // tmux's name
  int pressAfterMs;  // after the start; 0: once the page prompt shows
};

void PrintTo(const KeyCase& c, std::ostream* out) { *out << c.name; }

class StopKey : public SlowServerTerminal, public ::testing::WithParamInterface<KeyCase> {};

TEST_P(StopKey, EndsTheRunWithinAnEntryAndLeavesTheTerminalTidy) {
  const KeyCase& c = GetParam();
  start();
  runBetweenSnapshots(vex() + " " + c.arguments + "; echo $? > ../status");
  if (c.pressAfterMs == 0) {
    ASSERT_TRUE(screenShows(kPrompt, 20000)) << screen();
    // The workers are inside their slow calls by now.
    std::this_thread::sleep_for(milliseconds(300));
  } else {
    std::this_thread::sleep_for(milliseconds(c.pressAfterMs));
  }
  const Clock::time_point pressed = Clock::now();
  press(c.key);
  ASSERT_TRUE(runEnded(60000)) << screen();
  const double took = secondsSince(pressed);
  EXPECT_LT(took, std::chrono::duration<double>(kBound).count()) << screen();
  EXPECT_EQ(readFile(dir_ / "status"), "0\n");
  expectModesRestored();
  const std::string shown = screen();
  EXPECT_EQ(shown.find(kPrompt), std::string::npos) << shown;
  // Stopped, not listed to the end.
  EXPECT_EQ(shown.find("Files"), std::string::npos) << shown;
  // What the shell writes next starts a line of its own.
  bool ownLine = false;
  for (const std::string& row : rows()) ownLine = ownLine || row.rfind("END-OF-RUN", 0) == 0;
  EXPECT_TRUE(ownLine) << shown;
}

INSTANTIATE_TEST_SUITE_P(
    SlowServer, StopKey,
    ::testing::Values(
        KeyCase{"EscWhileTheNamesAreRead", "-C m/slow", "Escape", 1200},
        KeyCase{"CtrlCWhileTheEntriesAreExamined", "-C m/slow", "C-c", 6500},
        KeyCase{"EscWhileTheWalkWaitsForReadAhead", "--jobs=8 -C m/walk /E", "Escape", 1500},
        KeyCase{"CtrlCWhileTheWalkReadsOnOneThread", "--jobs=1 -C m/walk /E", "C-c", 1500},
        KeyCase{"EscAtThePagePromptWhileReadingAhead", "--jobs=8 -C m/walk /E /P", "Escape", 0},
        KeyCase{"EscAtThePagePromptOnOneThread", "--jobs=1 -C m/walk /E /P", "Escape", 0}),
    [](const auto& info) { return std::string(info.param.name); });

// An arrow key is an escape sequence: it must not be taken for Esc, nor any
// other key for a stop.
TEST_F(SlowServerTerminal, OtherKeysDuringASlowReadDoNotStopIt) {
  start();
  runBetweenSnapshots(vex() + " -C m/few/slowfew; echo $? > ../status");
  std::this_thread::sleep_for(milliseconds(300));
  press("Up");
  press("x");
  ASSERT_TRUE(runEnded(30000)) << screen();
  EXPECT_EQ(readFile(dir_ / "status"), "0\n");
  const std::string shown = screen();
  EXPECT_NE(shown.find("FILE2    TXT"), std::string::npos) << shown;
  EXPECT_NE(shown.find("5  Files"), std::string::npos) << shown;
  expectModesRestored();
}

// ---------------------------------------------------------------------------
// Stop signals and failures, without a terminal.

class SlowServer : public ::testing::Test {
 protected:
  void SetUp() override {
    makeSource(tree_.path() / "source");
    if (const std::string why = mount_.mount(tree_.path() / "source", tree_.path() / "m");
        !why.empty()) {
      GTEST_SKIP() << why;
    }
  }
  void TearDown() override { mount_.unmount(); }

  fs::path at(const std::string& relative) const { return tree_.path() / "m" / relative; }

  vex::test::TempTree tree_;
  SlowMount mount_;
};

struct SignalCase {
  const char* name;
  int signal;
  const char* jobs;
  const char* directory;  // below the mount point
  const char* tail;
};

void PrintTo(const SignalCase& c, std::ostream* out) { *out << c.name; }

class StopSignal : public SlowServer, public ::testing::WithParamInterface<SignalCase> {};

TEST_P(StopSignal, EndsTheRunWithinAnEntry) {
  const SignalCase& c = GetParam();
  std::vector<std::string> args = {c.jobs, "-C", at(c.directory).string()};
  if (*c.tail != '\0') args.emplace_back(c.tail);
  const Clock::time_point started = Clock::now();
  const vex::test::RunResult r = vex::test::runBinary({.args = args,
                                                       .cwd = tree_.path(),
                                                       .timeoutSeconds = 60,
                                                       .signal = c.signal,
                                                       .signalAfter = milliseconds(1000)});
  const double took = secondsSince(started) - 1.0;
  ASSERT_TRUE(r.exited) << vex::test::describe(r);
  EXPECT_EQ(r.status, 0) << vex::test::describe(r);
  EXPECT_LT(took, std::chrono::duration<double>(kBound).count());
  EXPECT_EQ(r.out.find("Files"), std::string::npos) << r.out;
}

INSTANTIATE_TEST_SUITE_P(
    SlowServer, StopSignal,
    ::testing::Values(
        SignalCase{"TermWhileADirectoryIsRead", SIGTERM, "--jobs=1", "slow", ""},
        SignalCase{"TermWhileTheWalkWaitsForReadAhead", SIGTERM, "--jobs=8", "walk", "/E"},
        SignalCase{"HupWhileTheWalkReadsOnOneThread", SIGHUP, "--jobs=1", "walk", "/E"},
        SignalCase{"IntWhileTheWalkWaitsForReadAhead", SIGINT, "--jobs=8", "walk", "/E"}),
    [](const auto& info) { return std::string(info.param.name); });

// The walk reaches broken/eio/ at once, while the workers read slow1/ to
// slow4/ ahead: the run ends through its failure report, not when they are done.
TEST_F(SlowServer, AFailureEndsTheRunWithoutWaitingForReadAhead) {
  for (const char* jobs : {"--jobs=1", "--jobs=8"}) {
    const Clock::time_point started = Clock::now();
    const vex::test::RunResult r =
        vex::test::runBinary({.args = {jobs, "-C", at("broken").string(), "/E"},
                              .cwd = tree_.path(),
                              .timeoutSeconds = 60});
    const double took = secondsSince(started);
    ASSERT_TRUE(r.exited) << jobs << ": " << vex::test::describe(r);
    EXPECT_EQ(r.status, 1) << jobs << ": " << vex::test::describe(r);
    EXPECT_NE(r.err, "") << jobs;
    EXPECT_LT(took, std::chrono::duration<double>(kBound).count()) << jobs;
  }
}

}  // namespace
