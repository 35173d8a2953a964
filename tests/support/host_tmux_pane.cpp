/*
 * Runs commands in a shell inside a detached tmux session and reads the results back, for tests
 * that need a real terminal. start must come before typing or capturing, since both address the
 * session it creates on the socket that SetUp named. Sending keys does not wait for their effect,
 * so waitFor polls the captured screen until it shows. Files in dir_, one level above the shell's
 * directory, carry the terminal modes and the pid back to the test.
 */
#include "support/host_tmux_pane.h"

#include <stdio.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "support/host_run.h"

namespace vex::test {

namespace fs = std::filesystem;

namespace {

std::vector<std::string> splitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::stringstream stream(text);
  std::string line;
  while (std::getline(stream, line)) lines.push_back(line);
  return lines;
}

bool tmuxAvailable() { return std::system("tmux -V > /dev/null 2>&1") == 0; }

}  // namespace

// Nothing can be escaped inside single quotes, so each quote closes the string, adds \' and opens
// it again: it's becomes 'it'\''s'.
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

std::string readFile(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

char processState(pid_t pid) {
  std::string stat = readFile("/proc/" + std::to_string(pid) + "/stat");
  // The command name stands in parentheses and may itself hold spaces or ")", so the last ")" is
  // the one that ends it. The state letter follows after one space, hence close + 2.
  std::size_t close = stat.rfind(')');
  if (close == std::string::npos || close + 2 >= stat.size()) return 0;
  return stat[close + 2];
}

bool processRunning(pid_t pid) {
  const char state = processState(pid);
  return state != 0 && state != 'Z' && state != 'X';
}

void TmuxPaneTest::SetUp() {
  // The skip returns before dir_ is set, which leaves TearDown nothing to remove.
  if (!tmuxAvailable()) GTEST_SKIP() << "tmux is not installed";
  char pattern[] = "/tmp/vex-term-XXXXXX";
  ASSERT_NE(::mkdtemp(pattern), nullptr);
  dir_ = pattern;
  // The pid separates test processes running at once, the serial number the tests within one
  // process.
  socket_ = "vex-test-" + std::to_string(::getpid()) + "-" + std::to_string(++serial_);
  std::ofstream(dir_ / "tmux.conf") << "set -g status off\n";
  fs::create_directory(dir_ / "tree");
}

void TmuxPaneTest::TearDown() {
  if (started_) tmux("kill-server");
  if (!dir_.empty()) fs::remove_all(dir_);
}

void TmuxPaneTest::start(const std::string& extraEnv, int rows) {
  paneRows_ = rows;
  std::string shell = "env -i PATH=/usr/bin:/bin HOME=" + dir_.string() +
                      " TERM=screen TZ=UTC LC_ALL=C.UTF-8 PS1='$ ' " + extraEnv + " sh";
  // The shell command is quoted as a whole because std::system's own sh strips one layer before
  // tmux gets it. extraEnv stays bare inside it, so that several NAME=value words split into
  // separate assignments.
  std::string command = "tmux -L " + socket_ + " -f " + (dir_ / "tmux.conf").string() +
                        " new-session -d -x 80 -y " + std::to_string(rows) + " -s vex -c " +
                        shellQuote(dir_ / "tree") + " " + shellQuote(shell);
  ASSERT_EQ(std::system(command.c_str()), 0);
  // Set before the wait for the prompt, so that TearDown stops the server even when the prompt
  // never comes.
  started_ = true;
  ASSERT_TRUE(waitFor([&] { return screen().find("$") != std::string::npos; }));
}

int TmuxPaneTest::tmux(const std::string& arguments) {
  std::string command = "tmux -L " + socket_ + " " + arguments + " > /dev/null 2>&1";
  return std::system(command.c_str());
}

void TmuxPaneTest::type(const std::string& line) {
  // With -l the text goes in as plain characters, so a line reading "Up" is not taken for the key.
  // Enter must be a key and therefore needs its own call.
  ASSERT_EQ(tmux("send-keys -t vex -l " + shellQuote(line)), 0);
  ASSERT_EQ(tmux("send-keys -t vex Enter"), 0);
}

void TmuxPaneTest::press(const std::string& keys) {
  ASSERT_EQ(tmux("send-keys -t vex " + keys), 0);
}

void TmuxPaneTest::clearPane() {
  type("clear");
  ASSERT_TRUE(waitFor([&] {
    std::vector<std::string> shown = rows();
    if (shown[0].rfind("$", 0) != 0) return false;
    for (std::size_t i = 1; i < shown.size(); ++i) {
      if (!shown[i].empty()) return false;
    }
    return true;
  })) << screen();
  ASSERT_EQ(tmux("clear-history -t vex"), 0);
}

std::string TmuxPaneTest::screen(bool escapes) {
  return commandOutput("tmux -L " + socket_ + " capture-pane -p " + (escapes ? "-e " : "") +
                       "-t vex");
}

std::vector<std::string> TmuxPaneTest::rows() {
  std::vector<std::string> lines = splitLines(screen());
  // Pads or cuts to the pane's height, so any index below paneRows_ is valid whatever the capture
  // returned.
  lines.resize(static_cast<std::size_t>(paneRows_));
  return lines;
}

std::string TmuxPaneTest::paneModes() {
  std::string tty =
      commandOutput("tmux -L " + socket_ + " display-message -p -t vex '#{pane_tty}'");
  while (!tty.empty() && tty.back() == '\n') tty.pop_back();
  if (tty.empty()) return "";
  return commandOutput("stty -g < " + shellQuote(tty));
}

bool TmuxPaneTest::waitFor(const std::function<bool()>& condition, int milliseconds) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  while (std::chrono::steady_clock::now() < deadline) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
  }
  // One last check after the deadline: a condition that came true during the final sleep still
  // counts, and a limit of 0 still tests once.
  return condition();
}

bool TmuxPaneTest::screenShows(const std::string& text, int milliseconds) {
  return waitFor([&] { return screen().find(text) != std::string::npos; }, milliseconds);
}

void TmuxPaneTest::runBetweenSnapshots(const std::string& commandLine) {
  ++runs_;
  std::string marker = "END-OF-RUN-" + std::to_string(runs_);
  // Split by quotes, so that the typed line itself does not show the marker.
  std::string line = "stty -g > ../before; " + commandLine + "; stty -g > ../after; echo " +
                     marker.substr(0, 4) + "'" + marker.substr(4) + "'";
  // Returns once the line is typed; runEnded does the waiting. Run 1 types END-'OF-RUN-1', which
  // echo prints as END-OF-RUN-1.
  type(line);
  lastMarker_ = marker;
}

bool TmuxPaneTest::runEnded(int milliseconds) { return screenShows(lastMarker_, milliseconds); }

void TmuxPaneTest::expectModesRestored() {
  std::string before = readFile(dir_ / "before");
  std::string after = readFile(dir_ / "after");
  // A missing file reads as "", so two missing snapshots would compare equal without this check.
  EXPECT_FALSE(before.empty());
  EXPECT_EQ(before, after);
}

void TmuxPaneTest::makeFiles(int count, std::size_t size) {
  for (int i = 0; i < count; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "file%03d.txt", i);
    std::ofstream(dir_ / "tree" / name) << std::string(size, 'x');
  }
}

std::string TmuxPaneTest::vex() { return shellQuote(VEX_BINARY); }

std::string TmuxPaneTest::vexWithPid(const std::string& arguments) {
  fs::remove(dir_ / "vex.pid");
  // exec keeps the process id, so the number the inner sh writes for $$ is also vex's.
  return "sh -c 'echo $$ > ../vex.pid; exec " + vex() + " " + arguments + "'";
}

pid_t TmuxPaneTest::vexPid() {
  const fs::path file = dir_ / "vex.pid";
  // The file can exist before its text is complete; the newline shows that the whole number is
  // there.
  if (!waitFor([&] { return readFile(file).find('\n') != std::string::npos; })) return -1;
  return std::stoi(readFile(file));
}

std::string colourAt(const std::string& captured, std::size_t position) {
  if (position == std::string::npos) return "(not found)";
  // Searches backwards from the position. In ESC[31mab, position 6 (the b) finds the sequence at 0
  // and returns its five characters, through the m.
  std::size_t sgr = captured.rfind("\x1b[", position);
  if (sgr == std::string::npos) return "";
  return captured.substr(sgr, captured.find('m', sgr) + 1 - sgr);
}

}  // namespace vex::test
