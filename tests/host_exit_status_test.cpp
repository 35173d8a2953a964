// The real vex binary as a script meets it: the exit status, the lines on
// standard error, and the host options taken before the command tail.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "support/host_run.h"

namespace {

using vex::test::describe;
using vex::test::RunResult;
using vex::test::Stdout;

// Runs the binary the way a script would and checks its exit status, standard error and output.
// runVex passes on the arguments, where standard output goes, extra environment entries and
// whether to run without root's rights. dosTree gives the temporary tree's name as a listing
// prints it. Most tests walk a table of cases and name the case in each message. A run that did
// not exit by itself ends the test at once, since its status would mean nothing.
constexpr const char* kUsageLine = "VEX [d:][\\path\\][filename.ext]   [options]  [ }t: ]";

class HostExitStatusTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tree_.file("notes.txt", 1234);
    tree_.dir("src");
    tree_.file("src/main.c", 300);
    tree_.dir("home");
    // Mode 0600 leaves out the search bit, so an ordinary user cannot enter the directory, not
    // even as its owner. Root is not held back by it, which is why the test that uses it asks for
    // asNobody.
    tree_.dir("locked", 0600);
  }

  RunResult runVex(const std::vector<std::string>& args, Stdout sink = Stdout::pipe,
                   const std::vector<std::string>& extra = {}, bool asNobody = false) {
    return vex::test::runBinary(
        {.args = args, .cwd = tree_.path(), .env = extra, .stdoutTo = sink, .asNobody = asNobody});
  }

  // The tree as the DOS side writes it: "C:\TMP\VX...".
  std::string dosTree() const {
    std::string path = "C:" + tree_.path().string();
    // Works on ASCII letters and slashes only: "/tmp/vx1" after the "C:" becomes "C:\TMP\VX1". The
    // drive letter is a capital already and stays as it is.
    for (char& ch : path) {
      if (ch == '/') ch = '\\';
      if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
    }
    return path;
  }

  vex::test::TempTree tree_;
};

TEST_F(HostExitStatusTest, EachWayARunEndsHasItsStatusAndItsLineOnStandardError) {
  struct Case {
    std::vector<std::string> args;
    Stdout sink;
    int status;
    std::string err;
    std::string shown;  // a part of standard output
  };
  // The table covers the three statuses: 0 for a listing, even one that matches no file, 1 for a
  // request that failed while running, 2 for an option the host side refuses. An empty last field
  // means that nothing at all may be printed.
  const std::vector<Case> cases = {
      {{}, Stdout::pipe, 0, "", "NOTES    TXT"},
      {{"*.xyz"}, Stdout::pipe, 0, "", "No Matching Files Found"},
      {{"/=13-45-2026"}, Stdout::pipe, 0, "", "No Matching Files Found"},
      {{"\\NOSUCH\\"}, Stdout::pipe, 1, "vex: Invalided Pathway\n", "Invalided Pathway......."},
      {{"\\NOSUCH\\"}, Stdout::file, 1, "vex: Invalided Pathway\n", "Invalided Pathway......."},
      {{"Z:"}, Stdout::pipe, 1, "vex: Invalided Driveway\n", "Invalided Driveway\a"},
      {{"/=01-01-26"}, Stdout::pipe, 1, "vex: Invalid Date\n", "Invalid Date."},
      {{"/:1:00"}, Stdout::pipe, 1, "vex: Invalid Time\n", "Invalid Time."},
      {{"}"}, Stdout::pipe, 1, "vex: Target drive unspecified\n", "Target drive unspecified"},
      {{"/-A"},
       Stdout::pipe,
       1,
       "vex: Error.               Arrrrrrrrrrrrrrrrrrrrgh!!!!!!\n",
       "rrgh!!!!!!\r\n\a\r\n"},
      {{"--foo"}, Stdout::pipe, 2, "vex: unknown option '--foo' (vex --help lists them)\n", ""},
      {{"--color=red"}, Stdout::pipe, 2, "vex: option '--color' needs auto, always or never\n", ""},
      {{"-C"}, Stdout::pipe, 2, "vex: option '-C' needs a directory\n", ""},
      {{}, Stdout::devFull, 1, "vex: cannot write the listing: No space left on device\n", ""},
      {{"-C", "nosuch"},
       Stdout::pipe,
       1,
       "vex: cannot enter nosuch: No such file or directory\n",
       ""},
      {{"-C", "notes.txt"}, Stdout::pipe, 1, "vex: cannot enter notes.txt: Not a directory\n", ""},
  };
  for (const Case& c : cases) {
    std::string name = "[" + (c.args.empty() ? std::string() : c.args[0]) + "]";
    // The first case and the full device case both have no arguments, so the sink is added to tell
    // them apart in a failure.
    if (c.sink == Stdout::devFull) name += " > /dev/full";
    RunResult run = runVex(c.args, c.sink);
    ASSERT_TRUE(run.exited) << name << ": " << describe(run);
    EXPECT_EQ(run.status, c.status) << name;
    // Compared as a whole, so the cases with an empty string also prove that a good run writes
    // nothing to standard error.
    EXPECT_EQ(run.err, c.err) << name;
    if (c.shown.empty()) {
      // A wrong option or a directory that cannot be entered lists nothing.
      EXPECT_EQ(run.out, "") << name;
      continue;
    }
    EXPECT_NE(run.out.find(c.shown), std::string::npos) << name << "\n" << run.out;
  }
}

TEST_F(HostExitStatusTest, OnATerminalTheReportStaysOnTheScreenOnly) {
  RunResult run = runVex({"Z:"}, Stdout::terminal);
  ASSERT_TRUE(run.exited) << describe(run);
  EXPECT_EQ(run.status, 1);
  // The same "Z:" with a pipe expects a line on standard error. Here the message is already in
  // front of the user, so a second copy would show twice.
  EXPECT_EQ(run.err, "");
  EXPECT_NE(run.out.find("Invalided Driveway"), std::string::npos) << run.out;
}

TEST_F(HostExitStatusTest, ADirectoryGivenWithMinusCIsListedAsIfStartedThere) {
  const std::string src = tree_.path().string() + "/src";
  // Four ways to reach the same directory: short option, long option with "=", long option with an
  // absolute path, and two -C in a row. In the last one "../src" starts from home, so it works
  // only if the options are applied in order, each from where the one before led.
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{"-C", "src"},
                                             {"--directory=src"},
                                             {"--directory", src},
                                             {"-C", "home", "-C", "../src"}}) {
    const std::string name = args[0] + " " + args.back();
    RunResult run = runVex(args);
    ASSERT_TRUE(run.exited) << name << ": " << describe(run);
    EXPECT_EQ(run.status, 0) << name;
    EXPECT_EQ(run.err, "") << name;
    // The blank after SRC ends the name, so a longer directory name that begins the same way does
    // not match.
    EXPECT_NE(run.out.find("Directory of " + dosTree() + "\\SRC "), std::string::npos)
        << name << "\n"
        << run.out;
    EXPECT_NE(run.out.find("MAIN     C"), std::string::npos) << name;
    // notes.txt lies in the parent directory. Its name here would mean that the run had listed the
    // place it was launched from.
    EXPECT_EQ(run.out.find("NOTES"), std::string::npos) << name;
  }
  // The tail is taken relative to the new start, and ".." leads back out.
  RunResult up = runVex({"-C", "src", "..\\*.txt", "/L"});
  ASSERT_TRUE(up.exited) << describe(up);
  EXPECT_EQ(up.status, 0) << up.out;
  EXPECT_NE(up.out.find("NOTES    TXT"), std::string::npos) << up.out;
}

TEST_F(HostExitStatusTest, AsAUserADirectoryIsEnteredOnlyWhereCdCouldEnterIt) {
  // As root the permission bits would not stop the run, so setpriv is needed to give up those
  // rights. An ordinary user needs no such help, and the test goes on without it.
  if (::geteuid() == 0 && ::access(vex::test::kSetpriv, X_OK) != 0) {
    GTEST_SKIP() << "root may search anything, and setpriv is missing";
  }
  tree_.dir("passage");
  tree_.dir("passage/inner");
  tree_.file("passage/inner/plan.txt");
  // 0711 lets others pass through passage but not read it. chmod sets the mode exactly, while a
  // mode given at creation is cut by the umask.
  ASSERT_EQ(::chmod((tree_.path() / "passage").c_str(), 0711), 0);

  RunResult locked = runVex({"-C", "locked"}, Stdout::pipe, {}, true);
  ASSERT_TRUE(locked.exited) << describe(locked);
  EXPECT_EQ(locked.status, 1);
  // The reason is the system's own text for a refused directory, and standard output stays empty:
  // the run must not fall back to listing the directory it started in.
  EXPECT_EQ(locked.err, "vex: cannot enter locked: Permission denied\n");
  EXPECT_EQ(locked.out, "");
  // A parent that may be passed but not read: the kernel still knows the
  // name, as it does for a working directory there.
  RunResult below = runVex({"-C", "passage/inner"}, Stdout::pipe, {}, true);
  ASSERT_TRUE(below.exited) << describe(below);
  EXPECT_EQ(below.status, 0) << below.err;
  // Both parts of the path are expected in the header, although the user running the program may
  // not read passage to look up the name inner.
  EXPECT_NE(below.out.find("Directory of " + dosTree() + "\\PASSAGE\\INNER "), std::string::npos)
      << below.out;
  EXPECT_NE(below.out.find("PLAN     TXT"), std::string::npos) << below.out;
}

// Looks for a sequence that starts with a reset and then sets something. The plain reset "\x1b[0m"
// does not match, so a closing reset alone does not count as colour.
bool hasColourCodes(const std::string& bytes) { return bytes.find("\x1b[0;") != std::string::npos; }

// True when every control sequence sets colours (ends in "m"): no cursor
// moves, no clearing.
bool onlyColourSequences(const std::string& bytes) {
  // Each turn finds one sequence and jumps over its digits and semicolons to the final letter. In
  // "\x1b[0;37m" the scan starts at index 2 and stops at the "m" at index 6, which passes;
  // "\x1b[2J" stops at "J" and fails. A sequence cut off by the end of the text fails too, and
  // text without any passes.
  for (std::size_t at = bytes.find("\x1b["); at != std::string::npos;
       at = bytes.find("\x1b[", at + 1)) {
    const std::size_t end = bytes.find_first_not_of("0123456789;", at + 2);
    if (end == std::string::npos || bytes[end] != 'm') return false;
  }
  return true;
}

TEST_F(HostExitStatusTest, TheColourOptionWinsOverTheOutputAndTheEnvironment) {
  struct Case {
    std::vector<std::string> args;
    Stdout sink;
    std::vector<std::string> env;
    bool colours;
  };
  // Read in groups: without an option, a terminal gets colours and a pipe does not, and NO_COLOR
  // turns them off. An explicit always or never decides against the sink, and always also against
  // NO_COLOR and TERM=dumb.
  const std::vector<Case> cases = {
      {{}, Stdout::pipe, {}, false},
      {{"--color=auto"}, Stdout::pipe, {}, false},
      {{"--color=always"}, Stdout::pipe, {}, true},
      {{"--colour=always"}, Stdout::file, {}, true},
      {{"--color=always"}, Stdout::pipe, {"NO_COLOR=1"}, true},
      {{"--color=always"}, Stdout::pipe, {"TERM=dumb"}, true},
      {{}, Stdout::terminal, {}, true},
      {{"--color=never"}, Stdout::terminal, {}, false},
      {{"--color=always"}, Stdout::terminal, {"NO_COLOR=1"}, true},
      {{}, Stdout::terminal, {"NO_COLOR=1"}, false},
  };
  for (const Case& c : cases) {
    std::string name = (c.args.empty() ? std::string("(none)") : c.args[0]) +
                       (c.sink == Stdout::terminal ? " on a terminal" : " redirected") +
                       (c.env.empty() ? "" : " " + c.env[0]);
    RunResult run = runVex(c.args, c.sink, c.env);
    ASSERT_TRUE(run.exited) << name << ": " << describe(run);
    EXPECT_EQ(run.status, 0) << name;
    EXPECT_NE(run.out.find("NOTES    TXT"), std::string::npos) << name << "\n" << run.out;
    // Compared with the expected flag in both directions, so colours that should be absent fail
    // the case just as missing ones do.
    EXPECT_EQ(hasColourCodes(run.out), c.colours) << name << "\n" << run.out;
    if (c.sink != Stdout::terminal) {
      // Colours into a file or a pipe come without cursor moves or clearing,
      // and end with the terminal's own colours back.
      EXPECT_TRUE(onlyColourSequences(run.out)) << name << "\n" << run.out;
      // One check for both kinds: coloured output must end with the reset, and plain output must
      // not contain one at its end.
      EXPECT_EQ(run.out.ends_with("\x1b[0m"), c.colours) << name;
    }
  }
}

TEST_F(HostExitStatusTest, VersionIsTwoPlainLines) {
  RunResult run = runVex({"--version"});
  ASSERT_TRUE(run.exited) << describe(run);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");
  EXPECT_TRUE(run.out.starts_with("vex 4.2\n")) << run.out;
  const std::string second = run.out.substr(run.out.find('\n') + 1);
  EXPECT_NE(second.find("MIT"), std::string::npos) << run.out;
  // The only line feed left must be the last character, which makes the output exactly two lines.
  // An empty second line would get past this comparison, since both sides are then the largest
  // value, but the search for "MIT" has already failed it.
  EXPECT_EQ(second.find('\n'), second.size() - 1) << run.out;
  // On a terminal too: no screen clearing, no information page.
  RunResult terminal = runVex({"--version"}, Stdout::terminal);
  ASSERT_TRUE(terminal.exited) << describe(terminal);
  EXPECT_EQ(terminal.out.find('\x1b'), std::string::npos) << terminal.out;
  EXPECT_NE(terminal.out.find("vex 4.2"), std::string::npos) << terminal.out;
  EXPECT_EQ(terminal.out.find("VEX.EXE"), std::string::npos) << terminal.out;
}

TEST_F(HostExitStatusTest, HelpIsPageOneThenTheHostOptions) {
  RunResult page = runVex({"/?"});
  RunResult help = runVex({"--help"});
  ASSERT_TRUE(page.exited && help.exited) << describe(page) << describe(help);
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.err, "");
  ASSERT_NE(page.out.find(kUsageLine), std::string::npos) << page.out;
  // "/?" stays exactly page 1; --help adds the block after it.
  EXPECT_EQ(page.out.find("--directory"), std::string::npos) << page.out;
  // This has to hold before the cut below: the block is whatever follows the length of page 1, so
  // a different beginning would make it start in the wrong place.
  ASSERT_TRUE(help.out.starts_with(page.out)) << help.out;
  const std::string block = help.out.substr(page.out.size());
  for (const char* option :
       {"-C DIR", "--directory=DIR", "--color=auto|always|never", "--help", "--version", "--  "}) {
    EXPECT_NE(block.find(option), std::string::npos) << option << "\n" << block;
  }
  // In the page's style: DOS line ends, 80 columns at most.
  std::size_t start = 0;
  // The condition assigns end before the body uses it, and start moves past each line end, two
  // bytes long. Text after the last line end is not measured here; it leaves start short of the
  // block's size, which the check after the loop reports.
  for (std::size_t end; (end = block.find("\r\n", start)) != std::string::npos; start = end + 2) {
    EXPECT_LE(end - start, 80u) << block.substr(start, end - start);
  }
  EXPECT_EQ(start, block.size()) << "the block ends with a line end";
}

TEST_F(HostExitStatusTest, AHostDirectoryReadAsSwitchesGivesAHint) {
  const std::string home = tree_.path().string() + "/home";
  struct Case {
    std::vector<std::string> args;
    std::string err;  // the start of standard error
  };
  // An expected hint quotes the argument, names the switch that was taken from it, and gives the
  // command that lists the directory. The second case has another switch in front, so the hint
  // must name the argument at fault and not simply the first.
  const std::vector<Case> cases = {
      {{"/etc"}, "vex: \"/etc\" was read as switches /E; to list that directory use vex -C /etc\n"},
      {{"/2", home},
       "vex: \"" + home + "\" was read as switches /H; to list that directory use vex -C " + home +
           "\n"},
      // Not a directory, not there, or no switch in it: no hint.
      {{"/etc/passwd"}, ""},
      {{"/nosuch/etc"}, ""},
      {{"/tmp"}, ""},
      {{"-C", "/etc", "*.conf"}, ""},
  };
  for (const Case& c : cases) {
    RunResult run = runVex(c.args);
    ASSERT_TRUE(run.exited) << c.args.back() << ": " << describe(run);
    // Every text starts with an empty string, so this proves nothing for the cases without a hint.
    // The branch below checks those separately.
    EXPECT_TRUE(run.err.starts_with(c.err)) << c.args.back() << ": " << run.err;
    if (c.err.empty()) {
      EXPECT_EQ(run.err.find("was read as switches"), std::string::npos) << run.err;
    } else {
      // One line, and the listing is what the tail says.
      EXPECT_EQ(run.err.find("was read as", c.err.size()), std::string::npos) << run.err;
      // The hint is advice and does not stop the run: the argument still acts as switches and a
      // listing of C: follows.
      EXPECT_NE(run.out.find("Drive C:"), std::string::npos) << run.out;
    }
  }
}

}  // namespace
