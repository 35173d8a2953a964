// The real vex binary in a real terminal: a tmux pane of 80 x 25 whose screen
// is read back with capture-pane, for the colours, the page prompt, the stop
// keys and the terminal modes that must be the same after every run.

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;

std::string shellQuote(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) {
    if (c == '\'') {
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  return quoted + "'";
}

std::string commandOutput(const std::string& command) {
  std::string text;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return text;
  char buffer[4096];
  std::size_t count = 0;
  while ((count = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) text.append(buffer, count);
  ::pclose(pipe);
  return text;
}

std::string readFile(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::vector<std::string> splitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::stringstream stream(text);
  std::string line;
  while (std::getline(stream, line)) lines.push_back(line);
  return lines;
}

// True while the process runs: it exists and is not a zombie waiting for its
// parent.
bool processRunning(pid_t pid) {
  std::string stat = readFile("/proc/" + std::to_string(pid) + "/stat");
  std::size_t close = stat.rfind(')');
  if (close == std::string::npos || close + 2 >= stat.size()) return false;
  return stat[close + 2] != 'Z' && stat[close + 2] != 'X';
}

bool tmuxAvailable() { return std::system("tmux -V > /dev/null 2>&1") == 0; }

// One tmux server of its own (private socket), one window of 80 x 25 without
// a status line, running sh in a temporary tree that the test fills.
class TerminalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!tmuxAvailable()) GTEST_SKIP() << "tmux is not installed";
    char pattern[] = "/tmp/vex-term-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    dir_ = pattern;
    socket_ = "vex-test-" + std::to_string(::getpid()) + "-" + std::to_string(++serial_);
    std::ofstream(dir_ / "tmux.conf") << "set -g status off\n";
    fs::create_directory(dir_ / "tree");
  }

  void TearDown() override {
    if (started_) tmux("kill-server");
    if (!dir_.empty()) fs::remove_all(dir_);
  }

  // Starts the shell with the environment of a run: UTC, a UTF-8 locale, and
  // whatever the test adds.
  void start(const std::string& extraEnv = "") {
    std::string shell = "env -i PATH=/usr/bin:/bin HOME=" + dir_.string() +
                        " TERM=screen TZ=UTC LC_ALL=C.UTF-8 PS1='$ ' " + extraEnv + " sh";
    std::string command = "tmux -L " + socket_ + " -f " + (dir_ / "tmux.conf").string() +
                          " new-session -d -x 80 -y 25 -s vex -c " + shellQuote(dir_ / "tree") +
                          " " + shellQuote(shell);
    ASSERT_EQ(std::system(command.c_str()), 0);
    started_ = true;
    ASSERT_TRUE(waitFor([&] { return screen().find("$") != std::string::npos; }));
  }

  int tmux(const std::string& arguments) {
    std::string command = "tmux -L " + socket_ + " " + arguments + " > /dev/null 2>&1";
    return std::system(command.c_str());
  }

  // Types a command line and Enter.
  void type(const std::string& line) {
    ASSERT_EQ(tmux("send-keys -t vex -l " + shellQuote(line)), 0);
    ASSERT_EQ(tmux("send-keys -t vex Enter"), 0);
  }
  // Presses keys by tmux's names (Escape, C-c, Up, F1, Space ...).
  void press(const std::string& keys) { ASSERT_EQ(tmux("send-keys -t vex " + keys), 0); }

  // The visible screen; with escapes, the SGR codes as tmux reports them.
  std::string screen(bool escapes = false) {
    return commandOutput("tmux -L " + socket_ + " capture-pane -p " + (escapes ? "-e " : "") +
                         "-t vex");
  }
  std::vector<std::string> rows() {
    std::vector<std::string> lines = splitLines(screen());
    lines.resize(25);
    return lines;
  }

  bool waitFor(const std::function<bool()>& condition, int milliseconds = 10000) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    while (std::chrono::steady_clock::now() < deadline) {
      if (condition()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(30));
    }
    return condition();
  }
  bool screenShows(const std::string& text, int milliseconds = 10000) {
    return waitFor([&] { return screen().find(text) != std::string::npos; }, milliseconds);
  }

  // Runs the command line between two stty -g snapshots and waits for the
  // shell to come back; "vex" in it is the binary under test.
  void runBetweenSnapshots(const std::string& commandLine) {
    ++runs_;
    std::string marker = "END-OF-RUN-" + std::to_string(runs_);
    std::string line = "stty -g > ../before; " + commandLine + "; stty -g > ../after; echo " +
                       marker.substr(0, 4) + "'" + marker.substr(4) + "'";
    type(line);
    lastMarker_ = marker;
  }
  bool runEnded(int milliseconds = 10000) { return screenShows(lastMarker_, milliseconds); }
  void expectModesRestored() {
    std::string before = readFile(dir_ / "before");
    std::string after = readFile(dir_ / "after");
    EXPECT_FALSE(before.empty());
    EXPECT_EQ(before, after);
  }

  void makeFiles(int count, std::size_t size = 100) {
    for (int i = 0; i < count; ++i) {
      char name[32];
      std::snprintf(name, sizeof name, "file%03d.txt", i);
      std::ofstream(dir_ / "tree" / name) << std::string(size, 'x');
    }
  }

  static std::string vex() { return shellQuote(VEX_BINARY); }

  fs::path dir_;
  std::string socket_;
  bool started_ = false;
  int runs_ = 0;
  std::string lastMarker_;
  static inline int serial_ = 0;
};

// The last SGR that tmux reports before the position of a capture made with
// escapes: the colour in which the character there is drawn ("" for none).
std::string colourAt(const std::string& captured, std::size_t position) {
  if (position == std::string::npos) return "(not found)";
  std::size_t sgr = captured.rfind("\x1b[", position);
  if (sgr == std::string::npos) return "";
  return captured.substr(sgr, captured.find('m', sgr) + 1 - sgr);
}

constexpr const char* kPrompt = "Hit any key to continue";

TEST_F(TerminalTest, StandardListingIsInTheBrightColours) {
  std::ofstream(dir_ / "tree" / "notes.txt") << std::string(1234, 'x');
  fs::create_directory(dir_ / "tree" / "src");
  start();
  runBetweenSnapshots(vex());
  ASSERT_TRUE(runEnded());
  expectModesRestored();

  std::string coloured = screen(true);
  // An archived file: name in 14 (bright yellow), size in 13, date in 11 and
  // time in 12 on a colour terminal; a directory's name in 15.
  std::size_t name = coloured.find("NOTES    TXT");
  ASSERT_NE(name, std::string::npos) << coloured;
  EXPECT_EQ(colourAt(coloured, name), "\x1b[93m") << coloured;
  std::size_t size = coloured.find("1,234", name);
  EXPECT_EQ(colourAt(coloured, size), "\x1b[95m") << coloured;
  std::size_t date = coloured.find("-", size) - 2;
  EXPECT_EQ(colourAt(coloured, date), "\x1b[96m") << coloured;
  std::size_t time = coloured.find(":", date) - 2;
  EXPECT_EQ(colourAt(coloured, time), "\x1b[91m") << coloured;
  std::size_t dir = coloured.find("SRC  ");
  ASSERT_NE(dir, std::string::npos);
  EXPECT_EQ(colourAt(coloured, dir), "\x1b[97m") << coloured;

  // Nothing of the colours stays for the shell.
  type("echo PLAIN'TEXT'");
  ASSERT_TRUE(screenShows("PLAINTEXT"));
  std::string after = screen(true);
  std::string colour = colourAt(after, after.find("PLAINTEXT"));
  EXPECT_TRUE(colour == "" || colour == "\x1b[39m" || colour == "\x1b[0m") << after;
}

TEST_F(TerminalTest, NoColorGivesAPlainScreen) {
  std::ofstream(dir_ / "tree" / "notes.txt") << "x";
  start("NO_COLOR=1");
  runBetweenSnapshots(vex());
  ASSERT_TRUE(runEnded());
  expectModesRestored();
  std::string coloured = screen(true);
  EXPECT_NE(coloured.find("NOTES    TXT"), std::string::npos) << coloured;
  EXPECT_EQ(coloured.find("\x1b["), std::string::npos) << coloured;
}

TEST_F(TerminalTest, PagePromptOnTheBottomRowAndGoneAfterAKey) {
  makeFiles(30);
  start();
  type("seq 1 30");  // a full screen, so the prompt's row is the bottom one
  runBetweenSnapshots(vex() + " /P");
  ASSERT_TRUE(screenShows(kPrompt)) << screen();
  std::vector<std::string> shown = rows();
  EXPECT_EQ(shown[24], std::string(29, ' ') + kPrompt) << screen();
  // The row above holds the last entry of the page; no entry is covered.
  EXPECT_NE(shown[23].find("FILE"), std::string::npos) << screen();
  // Colour 31: bright white, blinking.
  std::string coloured = screen(true);
  std::string promptLine = coloured.substr(coloured.rfind('\n', coloured.find(kPrompt)) + 1);
  promptLine = promptLine.substr(0, promptLine.find(kPrompt));
  EXPECT_NE(promptLine.find("5"), std::string::npos) << promptLine;
  EXPECT_NE(promptLine.find("97"), std::string::npos) << promptLine;

  // Nothing goes on while the prompt waits.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(screen().find("K total DOS memory"), std::string::npos);

  press("Space");
  ASSERT_TRUE(runEnded()) << screen();
  EXPECT_EQ(screen().find(kPrompt), std::string::npos) << screen();
  EXPECT_NE(screen().find("FILE029  TXT"), std::string::npos) << screen();
  EXPECT_NE(screen().find("K total DOS memory"), std::string::npos) << screen();
  expectModesRestored();
}

TEST_F(TerminalTest, EscAndCtrlCStopAPausedListing) {
  makeFiles(60);
  start();
  for (const char* key : {"Escape", "C-c"}) {
    type("clear");
    runBetweenSnapshots(vex() + " /P");
    ASSERT_TRUE(screenShows(kPrompt)) << key << "\n" << screen();
    press(key);
    ASSERT_TRUE(runEnded()) << key << "\n" << screen();
    std::string shown = screen();
    EXPECT_EQ(shown.find("FILE030  TXT"), std::string::npos) << key << "\n" << shown;
    EXPECT_EQ(shown.find("K total DOS memory"), std::string::npos) << key << "\n" << shown;
    expectModesRestored();
  }
}

TEST_F(TerminalTest, ArrowAndFunctionKeysContinueAndNeverStop) {
  makeFiles(30);
  start();
  for (const char* key : {"Up", "Left", "Home", "F1", "F12", "PageDown", "DC"}) {
    type("clear");
    runBetweenSnapshots(vex() + " /P");
    ASSERT_TRUE(screenShows(kPrompt)) << key << "\n" << screen();
    press(key);
    ASSERT_TRUE(runEnded()) << key << "\n" << screen();
    std::string shown = screen();
    EXPECT_NE(shown.find("FILE029  TXT"), std::string::npos) << key << "\n" << shown;
    EXPECT_NE(shown.find("K total DOS memory"), std::string::npos) << key << "\n" << shown;
    expectModesRestored();
  }
}

TEST_F(TerminalTest, SigtermDuringThePauseRestoresTheTerminal) {
  makeFiles(60);
  start();
  runBetweenSnapshots("sh -c 'echo $$ > ../vex.pid; exec " + vex() + " /P'");
  ASSERT_TRUE(screenShows(kPrompt)) << screen();
  pid_t pid = std::stoi(readFile(dir_ / "vex.pid"));
  ASSERT_EQ(::kill(pid, SIGTERM), 0);
  ASSERT_TRUE(runEnded()) << screen();
  EXPECT_EQ(screen().find("K total DOS memory"), std::string::npos) << screen();
  expectModesRestored();
  // The shell reads lines again, with echo.
  type("echo ECHO'ED'");
  EXPECT_TRUE(screenShows("echo ECHO'ED'"));
  EXPECT_TRUE(screenShows("ECHOED"));
}

TEST_F(TerminalTest, SecondSignalEndsARunThatCannotReachItsPoll) {
  // A reader that never reads: vex blocks in a write with the terminal in its
  // own modes, and the first SIGTERM cannot end the run.
  makeFiles(2500);
  start();
  runBetweenSnapshots("sh -c 'echo $$ > ../vex.pid; exec " + vex() +
                      " /E' | { while [ ! -e ../go ]; do sleep 0.05; done; }");
  ASSERT_TRUE(waitFor([&] { return !readFile(dir_ / "vex.pid").empty(); }));
  pid_t pid = std::stoi(readFile(dir_ / "vex.pid"));
  std::string wchan = "/proc/" + std::to_string(pid) + "/wchan";
  ASSERT_TRUE(waitFor([&] { return readFile(wchan).find("pipe_write") != std::string::npos; }))
      << readFile(wchan);
  ASSERT_EQ(::kill(pid, SIGTERM), 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_TRUE(processRunning(pid)) << "the first signal waits for the run to end";
  ASSERT_EQ(::kill(pid, SIGTERM), 0);
  EXPECT_TRUE(waitFor([&] { return !processRunning(pid); }, 3000));
  std::ofstream(dir_ / "tree" / "../go") << "";
  ASSERT_TRUE(runEnded()) << screen();
  expectModesRestored();
}

TEST_F(TerminalTest, IntoAPipeTheTerminalIsLeftToTheOtherEnd) {
  // A pager at the other end owns the terminal's modes: while vex runs they
  // must be the shell's, or the pager would save and later restore vex's.
  makeFiles(2500);
  start();
  runBetweenSnapshots(vex() +
                      " /E | { sleep 0.3; stty -g < /dev/tty > ../during; cat > /dev/null; }");
  ASSERT_TRUE(runEnded()) << screen();
  expectModesRestored();
  EXPECT_EQ(readFile(dir_ / "during"), readFile(dir_ / "before"));
}

TEST_F(TerminalTest, InTheBackgroundItRunsWithoutTheKeyboard) {
  // A background job that touched the terminal's modes would be stopped
  // (SIGTTOU) and never finish; without a keyboard /P does not wait.
  makeFiles(60);
  start();
  runBetweenSnapshots(vex() + " /P & wait");
  ASSERT_TRUE(runEnded()) << screen();
  EXPECT_NE(screen().find("K total DOS memory"), std::string::npos) << screen();
  expectModesRestored();
}

}  // namespace
