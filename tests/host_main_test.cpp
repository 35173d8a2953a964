// The real vex binary, run as a user runs it, with standard output going to a
// pipe, to /dev/full and to a pipe nobody reads.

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
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;

enum class Sink {
  kPipe,        // read to the end
  kDevFull,     // every write fails with ENOSPC
  kClosedPipe,  // the reader has gone before vex starts
  kEarlyClose,  // the reader takes a little, then goes (vex /E | head -c 200)
};

struct RunResult {
  bool exited = false;
  int status = -1;
  std::string out;
  std::string err;
};

std::string readAll(int fd) {
  std::string text;
  char buffer[4096];
  for (;;) {
    ssize_t count = ::read(fd, buffer, sizeof buffer);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) return text;
    text.append(buffer, static_cast<std::size_t>(count));
  }
}

// Runs vex in dir with a fixed, small environment plus extra ("NAME=value"),
// in a session of its own, so that it has no controlling terminal.
RunResult runVex(const fs::path& dir, const std::vector<std::string>& args, Sink sink,
                 const std::vector<std::string>& extra = {}) {
  int outPipe[2];
  int errPipe[2];
  if (::pipe(outPipe) != 0 || ::pipe(errPipe) != 0) return {};
  std::vector<std::string> env = {"PATH=/usr/bin:/bin", "TZ=UTC", "LC_ALL=C", "TERM=xterm"};
  for (const std::string& setting : extra) {
    std::string name = setting.substr(0, setting.find('=') + 1);
    std::erase_if(env, [&](const std::string& entry) { return entry.starts_with(name); });
    env.push_back(setting);
  }

  pid_t pid = ::fork();
  if (pid == 0) {
    ::setsid();
    int out = outPipe[1];
    if (sink == Sink::kDevFull) out = ::open("/dev/full", O_WRONLY);
    int in = ::open("/dev/null", O_RDONLY);
    ::dup2(in, 0);
    ::dup2(out, 1);
    ::dup2(errPipe[1], 2);
    ::close(outPipe[0]);
    ::close(errPipe[0]);
    if (::chdir(dir.c_str()) != 0) ::_exit(126);
    std::vector<char*> argv = {const_cast<char*>(VEX_BINARY)};
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (std::string& entry : env) envp.push_back(entry.data());
    envp.push_back(nullptr);
    // The test runner may ignore SIGPIPE; vex must cope with it on its own.
    ::signal(SIGPIPE, SIG_DFL);
    ::execve(VEX_BINARY, argv.data(), envp.data());
    ::_exit(127);
  }
  ::close(outPipe[1]);
  ::close(errPipe[1]);

  RunResult run;
  if (sink == Sink::kClosedPipe || sink == Sink::kDevFull) {
    ::close(outPipe[0]);
  } else if (sink == Sink::kEarlyClose) {
    char buffer[200];
    std::size_t got = 0;
    while (got < sizeof buffer) {
      ssize_t count = ::read(outPipe[0], buffer + got, sizeof buffer - got);
      if (count <= 0) break;
      got += static_cast<std::size_t>(count);
    }
    run.out.assign(buffer, got);
    ::close(outPipe[0]);
  } else {
    run.out = readAll(outPipe[0]);
    ::close(outPipe[0]);
  }
  run.err = readAll(errPipe[0]);
  ::close(errPipe[0]);

  // A run that hangs fails the test instead of the whole suite.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  int status = 0;
  while (::waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      return run;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  run.exited = WIFEXITED(status);
  run.status = run.exited ? WEXITSTATUS(status) : -WTERMSIG(status);
  return run;
}

class HostMainTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/vex-main-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    dir_ = pattern;
    write("notes.txt", 1234);
    write("report.doc", 40000);
    write("Long File Name.text", 10);
    fs::create_directory(dir_ / "src");
    write("src/main.c", 300);
  }
  void TearDown() override { fs::remove_all(dir_); }

  void write(const std::string& name, std::size_t size) {
    std::ofstream(dir_ / name) << std::string(size, 'x');
  }
  // Enough entries that the listing outgrows every pipe buffer.
  void addManyFiles(int count) {
    fs::create_directory(dir_ / "many");
    for (int i = 0; i < count; ++i) std::ofstream(dir_ / "many" / ("f" + std::to_string(i)));
  }

  fs::path dir_;
};

constexpr const char* kUsageLine = "VEX [d:][\\path\\][filename.ext]   [options]  [ }t: ]";

TEST_F(HostMainTest, ListsTheWorkingDirectoryToAPipeWithoutEscapes) {
  RunResult run = runVex(dir_, {}, Sink::kPipe);
  ASSERT_TRUE(run.exited);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");
  EXPECT_NE(run.out.find("NOTES    TXT"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("LONGFI~1 TEX"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("SRC"), std::string::npos) << run.out;
  EXPECT_EQ(run.out.find('\x1b'), std::string::npos);
  // DOS line ends, and no bare LF anywhere.
  EXPECT_NE(run.out.find("\r\n"), std::string::npos);
  for (std::size_t i = 0; i < run.out.size(); ++i) {
    if (run.out[i] == '\n') {
      ASSERT_TRUE(i > 0 && run.out[i - 1] == '\r') << "bare LF at " << i;
    }
  }
}

TEST_F(HostMainTest, HelpAndVersionShowTheirPages) {
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> present;
    std::vector<std::string> absent;
  };
  const std::vector<Case> cases = {
      {{"--help"}, {kUsageLine, "/?? = Help Page 2"}, {"/B print files"}},
      {{"/?"}, {kUsageLine, "/?? = Help Page 2"}, {"/B print files"}},
      {{"/??"}, {kUsageLine, " /B print files with full drive + Backslash path name."}, {}},
      {{"--version"}, {" VEX.EXE ", "V4.2, March 1992"}, {kUsageLine}},
      {{"/info"}, {" VEX.EXE ", "V4.2, March 1992"}, {kUsageLine}},
      // Only alone do they mean help and version; otherwise they are tail text.
      {{"--help", "/2"}, {}, {kUsageLine, "V4.2, March 1992"}},
  };
  for (const Case& c : cases) {
    std::string name = c.args[0] + (c.args.size() > 1 ? " " + c.args[1] : "");
    RunResult run = runVex(dir_, c.args, Sink::kPipe);
    ASSERT_TRUE(run.exited) << name;
    EXPECT_EQ(run.status, 0) << name;
    EXPECT_EQ(run.err, "") << name;
    EXPECT_EQ(run.out.find('\x1b'), std::string::npos) << name;
    for (const std::string& text : c.present) {
      EXPECT_NE(run.out.find(text), std::string::npos) << name << ": " << text << "\n" << run.out;
    }
    for (const std::string& text : c.absent) {
      EXPECT_EQ(run.out.find(text), std::string::npos) << name << ": " << text;
    }
  }
}

TEST_F(HostMainTest, ArgumentsAreJoinedBySingleBlanks) {
  // "*.TXT" and "/L" as two arguments are the tail "*.TXT /L": only the
  // entries, no headers and no summary.
  RunResult run = runVex(dir_, {"*.txt", "/L"}, Sink::kPipe);
  ASSERT_TRUE(run.exited);
  EXPECT_EQ(run.status, 0);
  EXPECT_NE(run.out.find("NOTES    TXT"), std::string::npos) << run.out;
  EXPECT_EQ(run.out.find("REPORT"), std::string::npos) << run.out;
  EXPECT_EQ(run.out.find("Directory of"), std::string::npos) << run.out;
}

TEST_F(HostMainTest, TheLocaleChoosesUtf8OrCodePage437) {
  struct Case {
    const char* locale;
    std::string separator;
  };
  const std::vector<Case> cases = {
      {"LC_ALL=C", "\xb3"},
      {"LC_ALL=C.UTF-8", "\xe2\x94\x82"},
      // A UTF-8 locale that is not installed still means a UTF-8 terminal.
      {"LC_ALL=xx_XX.UTF-8", "\xe2\x94\x82"},
  };
  for (const Case& c : cases) {
    RunResult run = runVex(dir_, {"/2"}, Sink::kPipe, {c.locale});
    ASSERT_TRUE(run.exited) << c.locale;
    EXPECT_EQ(run.status, 0) << c.locale;
    EXPECT_NE(run.out.find(c.separator), std::string::npos) << c.locale << "\n" << run.out;
    // The listing holds no other character above 127, so in UTF-8 no raw B3h.
    if (c.separator.size() > 1) {
      EXPECT_EQ(run.out.find('\xb3'), std::string::npos) << c.locale;
    }
  }
}

TEST_F(HostMainTest, NoColourCodesUnderNoColorOrDumbTerminal) {
  for (const char* setting : {"NO_COLOR=1", "TERM=dumb"}) {
    RunResult run = runVex(dir_, {"/E"}, Sink::kPipe, {setting});
    ASSERT_TRUE(run.exited) << setting;
    EXPECT_EQ(run.status, 0) << setting;
    EXPECT_EQ(run.out.find('\x1b'), std::string::npos) << setting;
    EXPECT_NE(run.out.find("MAIN     C"), std::string::npos) << setting << "\n" << run.out;
  }
}

TEST_F(HostMainTest, UnwritableOutputEndsQuietlyWithStatusZero) {
  addManyFiles(3000);
  struct Case {
    const char* name;
    Sink sink;
    std::vector<std::string> args;
  };
  const std::vector<Case> cases = {
      {"/dev/full", Sink::kDevFull, {}},
      {"/dev/full, tree", Sink::kDevFull, {"/E"}},
      {"/dev/full, help", Sink::kDevFull, {"--help"}},
      {"closed pipe", Sink::kClosedPipe, {}},
      {"closed pipe, tree", Sink::kClosedPipe, {"/E"}},
      {"closed pipe, version", Sink::kClosedPipe, {"--version"}},
      {"reader leaves early", Sink::kEarlyClose, {"/E"}},
      {"reader leaves early, bare", Sink::kEarlyClose, {"/E", "/B"}},
  };
  for (const Case& c : cases) {
    RunResult run = runVex(dir_, c.args, c.sink);
    ASSERT_TRUE(run.exited) << c.name << " (status " << run.status << ")";
    EXPECT_EQ(run.status, 0) << c.name;
    EXPECT_EQ(run.err, "") << c.name;
  }
}

TEST_F(HostMainTest, BigTreeToAPipeIsComplete) {
  addManyFiles(3000);
  RunResult run = runVex(dir_, {"/E", "/B"}, Sink::kPipe);
  ASSERT_TRUE(run.exited);
  EXPECT_EQ(run.status, 0);
  EXPECT_NE(run.out.find("\\MANY\\F2999"), std::string::npos);
  EXPECT_NE(run.out.find("\\SRC\\MAIN.C"), std::string::npos);
}

TEST(HostInstall, PutsTheProgramAndTheManPageInPlace) {
  if (std::system("cmake --version > /dev/null 2>&1") != 0) GTEST_SKIP() << "cmake is missing";
  char pattern[] = "/tmp/vex-install-XXXXXX";
  ASSERT_NE(::mkdtemp(pattern), nullptr);
  fs::path prefix = pattern;
  fs::path build = fs::path(VEX_BINARY).parent_path();
  std::string install = "cmake --install '" + build.string() + "' --prefix '" + prefix.string() +
                        "' > /dev/null 2>&1";
  ASSERT_EQ(std::system(install.c_str()), 0);
  fs::path program = prefix / "bin" / "vex";
  fs::path page = prefix / "share" / "man" / "man1" / "vex.1";
  EXPECT_EQ(::access(program.c_str(), X_OK), 0);
  EXPECT_TRUE(fs::is_regular_file(page));

  if (std::system("man --version > /dev/null 2>&1") == 0) {
    std::string render = "MANWIDTH=80 man -l '" + page.string() + "' 2>&1";
    std::string text;
    if (FILE* pipe = ::popen(render.c_str(), "r")) {
      char buffer[4096];
      std::size_t count = 0;
      while ((count = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) text.append(buffer, count);
      EXPECT_EQ(::pclose(pipe), 0);
    }
    for (const char* part :
         {"VEX(1)", "SYNOPSIS", "[d:][\\path\\][filename.ext] [options] [ }t: ]", "NO_COLOR",
          "EXIT STATUS", "/ND", "MM-DD-YYYY", "vex '\\ETC\\*.CONF' /2"}) {
      EXPECT_NE(text.find(part), std::string::npos) << part << "\n" << text;
    }
    EXPECT_EQ(text.find("warning"), std::string::npos) << text;
  }
  fs::remove_all(prefix);
}

}  // namespace
