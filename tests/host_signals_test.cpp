// Signals that stop, continue or end vex while it waits at its page prompt in
// a real terminal (a tmux pane): whenever the shell has the terminal, its
// modes and colours are the shell's; once vex goes on, they are vex's again.

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/console.h"
#include "platform/terminal/terminal_display.h"
#include "support/host_tmux_pane.h"
#include "support/string_sink.h"

namespace {

using vex::test::colourAt;
using vex::test::processRunning;
using vex::test::processState;
using vex::test::readFile;

using SignalTest = vex::test::TmuxPaneTest;

constexpr const char* kPrompt = "Hit any key to continue";

// Whatever the shell writes after a run must be in the terminal's own colour.
void expectPlain(const std::string& coloured, const std::string& text) {
  const std::string colour = colourAt(coloured, coloured.find(text));
  EXPECT_TRUE(colour == "" || colour == "\x1b[39m" || colour == "\x1b[0m")
      << text << " in " << colour << "\n"
      << coloured;
}

TEST_F(SignalTest, JobStopGivesTheTerminalBackAndContinuingTakesItAgain) {
  makeFiles(60);
  start();
  struct Case {
    const char* name;
    // How the line is run: as a job of the interactive shell, or inside a
    // subshell that waits for it without job control.
    const char* open;
    const char* close;
    bool byFg;  // continued by fg from the shell, or by kill -CONT
  };
  for (const Case& c : {Case{"stopped job, fg", "", "", true},
                        Case{"no job control, kill -CONT", "(", "; true)", false}}) {
    clearPane();
    runBetweenSnapshots(c.open + vexWithPid("/P") + c.close);
    ASSERT_TRUE(screenShows(kPrompt)) << c.name << "\n" << screen();
    const pid_t pid = vexPid();
    ASSERT_GT(pid, 0) << c.name;
    const std::string shellModes = readFile(dir_ / "before");
    const std::string vexModes = paneModes();
    ASSERT_NE(vexModes, shellModes) << c.name;
    const std::vector<std::string> paused = rows();

    ASSERT_EQ(::kill(pid, SIGTSTP), 0);
    ASSERT_TRUE(waitFor([&] { return processState(pid) == 'T'; })) << c.name;
    EXPECT_EQ(paneModes(), shellModes) << c.name;
    // The prompt is erased while the shell has the screen.
    EXPECT_TRUE(waitFor([&] { return screen().find(kPrompt) == std::string::npos; }))
        << c.name << "\n"
        << screen();
    if (c.byFg) {
      ASSERT_TRUE(screenShows("Stopped")) << c.name << "\n" << screen();
      expectPlain(screen(true), "Stopped");
      type("fg");
    } else {
      ASSERT_EQ(::kill(pid, SIGCONT), 0);
    }

    // The prompt is back, blinking bright white at column 30: on the row it
    // stood on when nothing else was written, otherwise on the cursor's row.
    ASSERT_TRUE(screenShows(kPrompt)) << c.name << "\n" << screen();
    EXPECT_TRUE(waitFor([&] { return paneModes() == vexModes; })) << c.name;
    const std::vector<std::string> shown = rows();
    if (!c.byFg) {
      EXPECT_EQ(shown, paused) << c.name << "\n" << screen();
    }
    const std::string coloured = screen(true);
    const std::size_t at = coloured.find(kPrompt);
    const std::size_t rowStart = coloured.rfind('\n', at) + 1;
    const std::string before = coloured.substr(rowStart, at - rowStart);
    EXPECT_NE(before.find("5"), std::string::npos) << c.name << ": " << before;
    EXPECT_NE(before.find("97"), std::string::npos) << c.name << ": " << before;
    bool onItsColumn = false;
    for (const std::string& row : shown) {
      onItsColumn = onItsColumn || row == std::string(29, ' ') + kPrompt;
    }
    EXPECT_TRUE(onItsColumn) << c.name << "\n" << screen();

    // Keys work again without Enter: Space goes on to the next page, Esc stops.
    press("Space");
    ASSERT_TRUE(screenShows("FILE030  TXT")) << c.name << "\n" << screen();
    ASSERT_TRUE(screenShows(kPrompt)) << c.name << "\n" << screen();
    press("Escape");
    ASSERT_TRUE(waitFor([&] { return !processRunning(pid); })) << c.name << "\n" << screen();
    EXPECT_EQ(screen().find("K total DOS memory"), std::string::npos) << c.name;
    EXPECT_EQ(paneModes(), shellModes) << c.name;
    // A shell drops the rest of a line whose job was stopped.
    if (c.byFg) continue;
    ASSERT_TRUE(runEnded()) << c.name << "\n" << screen();
    expectModesRestored();
  }
}

TEST_F(SignalTest, OtherSignalsEndTheRunAsTheyEndAnyProgramAndGiveTheTerminalBack) {
  makeFiles(60);
  start();
  std::vector<int> signals = {SIGUSR1, SIGQUIT, SIGALRM, SIGABRT, SIGPIPE};
#if !defined(__SANITIZE_ADDRESS__)
  // Under the address sanitizer its own report takes a SIGSEGV.
  signals.push_back(SIGSEGV);
#endif
  for (int signal : signals) {
    const std::string name = ::strsignal(signal);
    clearPane();
    runBetweenSnapshots(vexWithPid("/P") + "; echo $? > ../status");
    ASSERT_TRUE(screenShows(kPrompt)) << name << "\n" << screen();
    const pid_t pid = vexPid();
    ASSERT_GT(pid, 0) << name;
    ASSERT_EQ(::kill(pid, signal), 0) << name;
    ASSERT_TRUE(runEnded()) << name << "\n" << screen();
    // The shell saw the death by that signal.
    EXPECT_EQ(readFile(dir_ / "status"), std::to_string(128 + signal) + "\n") << name;
    expectModesRestored();
    const std::string coloured = screen(true);
    EXPECT_EQ(coloured.find(kPrompt), std::string::npos) << name << "\n" << coloured;
    expectPlain(coloured, "END-OF-RUN");
  }
}

TEST_F(SignalTest, SignalsIgnoredByTheParentStayIgnored) {
  makeFiles(60);
  start();
  runBetweenSnapshots("(trap '' USR1 TSTP PIPE; " + vexWithPid("/P") + ")");
  ASSERT_TRUE(screenShows(kPrompt)) << screen();
  const pid_t pid = vexPid();
  ASSERT_GT(pid, 0);
  const std::string vexModes = paneModes();
  for (int signal : {SIGUSR1, SIGTSTP, SIGPIPE}) ASSERT_EQ(::kill(pid, signal), 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_TRUE(processRunning(pid));
  EXPECT_NE(processState(pid), 'T');
  EXPECT_EQ(paneModes(), vexModes);
  press("Escape");
  ASSERT_TRUE(runEnded()) << screen();
  expectModesRestored();
}

// The bytes of a prompt drawn again after a stop, and of one left by a stop
// key, on the terminal backend.
class PromptBytes : public testing::Test {
 protected:
  std::string take() {
    display.flush();
    std::string bytes = captured.substr(seen);
    seen = captured.size();
    return bytes;
  }
  void showPrompt() {
    console.setColor(14);
    console.printText("last entry");
    console.setColor(31);
    console.locate(25, 30);
    console.printText(kPrompt);
    take();
  }

  std::string captured;
  std::size_t seen = 0;
  vex::test::StringSink output{&captured};
  vex::TerminalDisplay display{
      output, {.encoding = vex::TextEncoding::cp437, .colours = true, .cursorMoves = true}};
  vex::Console console{display};
};

TEST_F(PromptBytes, ContinuingDrawsThePromptAgainInFullColour) {
  showPrompt();
  display.redrawAfterStop();
  // The shell reset the colour: it goes out again in full, before the text.
  EXPECT_EQ(take(), "\r\x1b[29C\x1b[0;5;97mHit any key to continue");
  // The prompt is erased and left as usual, and the listing goes on in its
  // colour.
  console.locate(25, 30);
  console.printText(std::string(23, ' '));
  console.locate(24, 1);
  console.setColor(14);
  console.newLine();
  console.printText("next");
  EXPECT_EQ(take(), "\r\x1b[29C" + std::string(23, ' ') + "\x1b[A\r\r\n\x1b[0;93mnext");
}

TEST_F(PromptBytes, AfterThePromptOnlyTheColourGoesOutAgain) {
  showPrompt();
  console.locate(25, 30);
  console.printText(std::string(23, ' '));
  console.locate(24, 1);
  take();
  display.redrawAfterStop();
  EXPECT_EQ(take(), "");
  console.setColor(31);
  console.printText("x");
  EXPECT_EQ(take(), "\x1b[0;5;97mx");
}

TEST_F(PromptBytes, EndingAtThePromptErasesIt) {
  showPrompt();
  display.finish();
  EXPECT_EQ(take(), "\r" + std::string(52, ' ') + "\r\x1b[0m");
  display.finish();
  EXPECT_EQ(take(), "");
}

}  // namespace
