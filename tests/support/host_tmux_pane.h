#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace vex::test {

/// text in single quotes for sh.
std::string shellQuote(const std::string& text);
/// The whole file; "" when it cannot be read.
std::string readFile(const std::filesystem::path& path);
/// The state letter of /proc/PID/stat (R, S, T, Z ...); 0 when there is none.
char processState(pid_t pid);
/// True while the process runs: it exists and is not a zombie waiting for
/// its parent.
bool processRunning(pid_t pid);

/// The real vex binary in a real terminal: one tmux server of its own
/// (private socket), one window of 80 x 25 (or other rows) without a status
/// line, running sh in a temporary tree (dir_ / "tree") that the test fills.
/// The screen is read back with capture-pane.
class TmuxPaneTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  /// Starts the shell with the environment of a run: UTC, a UTF-8 locale, and
  /// whatever the test adds ("NAME=value ..."), in a window of 80 columns and
  /// the given rows.
  void start(const std::string& extraEnv = "", int rows = 25);
  /// Runs a tmux command on the test's server; its exit status.
  int tmux(const std::string& arguments);

  /// Types a command line and Enter.
  void type(const std::string& line);
  /// Presses keys by tmux's names (Escape, C-c, Up, F1, Space ...).
  void press(const std::string& keys);
  /// Clears the screen and the scrollback and waits until only the shell's
  /// prompt shows, so that nothing of an earlier run can be taken for the
  /// next one's.
  void clearPane();

  /// The visible screen; with escapes, the SGR codes as tmux reports them.
  std::string screen(bool escapes = false);
  /// The rows of the screen, top first.
  std::vector<std::string> rows();
  /// The modes of the pane's terminal, as stty -g gives them.
  std::string paneModes();

  bool waitFor(const std::function<bool()>& condition, int milliseconds = 10000);
  bool screenShows(const std::string& text, int milliseconds = 10000);

  /// Runs the command line between two stty -g snapshots (dir_ / "before"
  /// and "after") and waits for the shell to come back; "vex" in it is the
  /// binary under test.
  void runBetweenSnapshots(const std::string& commandLine);
  bool runEnded(int milliseconds = 10000);
  void expectModesRestored();

  /// count files "fileNNN.txt" of size bytes in the tree.
  void makeFiles(int count, std::size_t size = 100);

  /// The binary under test, quoted for sh.
  static std::string vex();
  /// A command line that writes the process's pid to ../vex.pid and then
  /// becomes vex with these arguments, so that the test can signal it. A pid
  /// of an earlier run is removed.
  std::string vexWithPid(const std::string& arguments);
  /// The pid that vexWithPid wrote; -1 when it does not come.
  pid_t vexPid();

  std::filesystem::path dir_;  // the temporary directory; the shell runs in its "tree"

 private:
  std::string socket_;
  int paneRows_ = 25;
  bool started_ = false;
  int runs_ = 0;
  std::string lastMarker_;
  static inline int serial_ = 0;
};

/// The last SGR that tmux reports before the position of a capture made with
/// escapes: the colour in which the character there is drawn ("" for none).
std::string colourAt(const std::string& captured, std::size_t position);

}  // namespace vex::test
