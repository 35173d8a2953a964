// The real vex binary in a real terminal: a tmux pane of 80 x 25 whose screen
// is read back with capture-pane, for the colours, the page prompt, the stop
// keys and the terminal modes that must be the same after every run.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "support/host_tmux_pane.h"

namespace {

namespace fs = std::filesystem;
using vex::test::colourAt;
using vex::test::processRunning;
using vex::test::processState;
using vex::test::readFile;

using TerminalTest = vex::test::TmuxPaneTest;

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

// What the user does while a page waits is there when the walk goes on:
// the directory made during the pause is walked into.
TEST_F(TerminalTest, ADirectoryMadeDuringThePauseIsWalkedInto) {
  makeFiles(30);
  start();
  runBetweenSnapshots(vex() + " /E /P");
  ASSERT_TRUE(screenShows(kPrompt)) << screen();
  fs::create_directory(dir_ / "tree" / "made");
  std::ofstream(dir_ / "tree" / "made" / "inside.txt") << "x";
  press("Space");
  ASSERT_TRUE(runEnded()) << screen();
  EXPECT_NE(screen().find("INSIDE   TXT"), std::string::npos) << screen();
  expectModesRestored();
}

// A file rewritten while a page waits, in a directory the walk has not
// reached, shows as it is after the key: with threads reading ahead the same
// screen as with one thread, and the new size.
TEST_F(TerminalTest, AFileRewrittenDuringThePauseShowsAsItIsAfterTheKey) {
  const fs::path tree = dir_ / "tree";
  fs::create_directory(tree / "a");
  for (int i = 0; i < 30; ++i) {
    std::ofstream(tree / "a" / ("file" + std::to_string(i) + ".txt")) << "x";
  }
  fs::create_directory(tree / "z");
  const fs::path data = tree / "z" / "data.txt";
  const struct timespec fixed[2] = {{1700000000, 0}, {1700000000, 0}};
  start();
  std::vector<std::string> screens;
  for (const char* jobs : {"--jobs=1", "--jobs=8"}) {
    SCOPED_TRACE(jobs);
    std::ofstream(data) << "old";
    ASSERT_EQ(::utimensat(AT_FDCWD, data.c_str(), fixed, 0), 0);
    clearPane();
    // The first pause comes in a's listing, with z read ahead meanwhile.
    runBetweenSnapshots(vex() + " " + jobs + " /E /P");
    ASSERT_TRUE(screenShows(kPrompt)) << screen();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    std::ofstream(data) << "eleven byte";
    ASSERT_EQ(::utimensat(AT_FDCWD, data.c_str(), fixed, 0), 0);
    press("Space");
    ASSERT_TRUE(runEnded()) << screen();
    std::string shown;
    for (const std::string& row : rows()) {
      if (row.find("END-OF-RUN") != std::string::npos) break;
      // The free space is the system's, whenever it was asked, and the
      // temporary directory's short name depends on its neighbours.
      if (row.find("bytes free") != std::string::npos) {
        shown += "(free)\n";
      } else if (const std::size_t tree = row.find("\\TREE"); tree != std::string::npos) {
        shown += "Directory of " + row.substr(tree) + "\n";
      } else {
        shown += row + "\n";
      }
    }
    EXPECT_NE(shown.find("DATA     TXT        11"), std::string::npos) << shown;
    screens.push_back(shown);
  }
  EXPECT_EQ(screens[1], screens[0]);
}

TEST_F(TerminalTest, EscAndCtrlCStopAPausedListing) {
  makeFiles(60);
  start();
  for (const char* key : {"Escape", "C-c"}) {
    clearPane();
    runBetweenSnapshots(vex() + " /P");
    ASSERT_TRUE(screenShows(kPrompt)) << key << "\n" << screen();
    press(key);
    ASSERT_TRUE(runEnded()) << key << "\n" << screen();
    std::string shown = screen();
    EXPECT_EQ(shown.find("FILE030  TXT"), std::string::npos) << key << "\n" << shown;
    EXPECT_EQ(shown.find("K total DOS memory"), std::string::npos) << key << "\n" << shown;
    // The prompt is erased: the shell's own prompt stands on a row of its own.
    EXPECT_EQ(shown.find(kPrompt), std::string::npos) << key << "\n" << shown;
    expectModesRestored();
  }
}

TEST_F(TerminalTest, ArrowAndFunctionKeysContinueAndNeverStop) {
  makeFiles(30);
  start();
  for (const char* key : {"Up", "Left", "Home", "F1", "F12", "PageDown", "DC"}) {
    clearPane();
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
  runBetweenSnapshots(vexWithPid("/P"));
  ASSERT_TRUE(screenShows(kPrompt)) << screen();
  pid_t pid = vexPid();
  ASSERT_GT(pid, 0);
  ASSERT_EQ(::kill(pid, SIGTERM), 0);
  ASSERT_TRUE(runEnded()) << screen();
  EXPECT_EQ(screen().find("K total DOS memory"), std::string::npos) << screen();
  EXPECT_EQ(screen().find(kPrompt), std::string::npos) << screen();
  expectModesRestored();
  // The shell reads lines again, with echo.
  type("echo ECHO'ED'");
  EXPECT_TRUE(screenShows("echo ECHO'ED'"));
  EXPECT_TRUE(screenShows("ECHOED"));
}

// True when the process sleeps with its standard output, a pipe, full: it is
// blocked in a write. The pipe's state is asked through a write end of our
// own, opened by the process's /proc entry and closed at once.
bool blockedWritingToAFullPipe(pid_t pid) {
  if (processState(pid) != 'S') return false;
  const std::string out = "/proc/" + std::to_string(pid) + "/fd/1";
  const int fd = ::open(out.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  pollfd entry{fd, POLLOUT, 0};
  const int ready = ::poll(&entry, 1, 0);
  ::close(fd);
  return ready == 0;
}

TEST_F(TerminalTest, SecondSignalEndsARunThatCannotReachItsPoll) {
  // A reader that never reads: vex blocks in a write with the terminal in its
  // own modes, and the first SIGTERM cannot end the run.
  makeFiles(2500);
  start();
  runBetweenSnapshots(vexWithPid("/E") + " | { while [ ! -e ../go ]; do sleep 0.05; done; }");
  pid_t pid = vexPid();
  ASSERT_GT(pid, 0);
  ASSERT_TRUE(waitFor([&] { return blockedWritingToAFullPipe(pid); })) << processState(pid);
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

// While the run waits for an image to appear, a FIFO made at its path is
// looked at without waiting for a writer: the retries go on, and Esc ends
// them.
TEST_F(TerminalTest, AFifoWhereAnImageIsAwaitedLeavesTheRetriesToEsc) {
  const fs::path later = dir_ / "tree" / "later.img";
  start();
  runBetweenSnapshots(vex() + " --drive A:=later.img A:");
  ASSERT_TRUE(screenShows("Disk not ready")) << screen();
  ASSERT_EQ(::mkfifo(later.c_str(), 0644), 0);
  const auto reports = [&] {
    const std::string shown = screen();
    std::size_t count = 0;
    for (std::size_t at = shown.find("RETRYING"); at != std::string::npos;
         at = shown.find("RETRYING", at + 1)) {
      ++count;
    }
    return count;
  };
  // Two more reports: at least one retry has looked at the FIFO and come back.
  const std::size_t before = reports();
  EXPECT_TRUE(waitFor([&] { return reports() >= before + 2; }, 5000)) << screen();
  press("Escape");
  const bool ended = runEnded(5000);
  if (!ended) {
    // A writer lets an open that waits go on, so that the run can end.
    const int writer = ::open(later.c_str(), O_WRONLY | O_NONBLOCK);
    if (writer >= 0) ::close(writer);
  }
  ASSERT_TRUE(ended) << screen();
  expectModesRestored();
}

}  // namespace
