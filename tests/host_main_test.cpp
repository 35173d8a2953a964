// The real vex binary, run as a user runs it, with standard output going to a
// pipe and to a pipe nobody reads.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "support/host_run.h"

namespace {

namespace fs = std::filesystem;
using vex::test::describe;
using vex::test::RunResult;
using vex::test::Stdout;

// Runs the built vex binary as a child process and judges it from outside, by exit status,
// standard error and the bytes on standard output. The fixture tests share one path: SetUp fills a
// temporary tree, runVex starts the program inside it, and the test searches the returned
// RunResult for text that must or must not be there. The install test at the end stands apart: it
// installs the build into a tree of its own and checks the program and the rendered man page
// there.
class HostMainTest : public ::testing::Test {
 protected:
  // The entries are picked for what they show: one name too long for 8.3, and one file inside a
  // directory, which the /E tests look for.
  void SetUp() override {
    tree_.file("notes.txt", 1234);
    tree_.file("report.doc", 40000);
    tree_.file("Long File Name.text", 10);
    tree_.dir("src");
    tree_.file("src/main.c", 300);
  }

  // Enough entries that the listing outgrows every pipe buffer.
  void addManyFiles(int count) {
    tree_.dir("many");
    // Names run from f0 to f(count - 1), so a count of 3000 ends at f2999, the entry the big-tree
    // test looks for.
    for (int i = 0; i < count; ++i) tree_.file("many/f" + std::to_string(i));
  }

  // In the tree, with the default environment but for extra ("NAME=value").
  RunResult runVex(const std::vector<std::string>& args, Stdout sink = Stdout::pipe,
                   const std::vector<std::string>& extra = {}) {
    return vex::test::runBinary(
        {.args = args, .cwd = tree_.path(), .env = extra, .stdoutTo = sink});
  }

  // GoogleTest builds a new fixture object for each test, so thousands of files added by one test
  // never show up in another's listing.
  vex::test::TempTree tree_;
};

constexpr const char* kUsageLine = "VEX [d:][\\path\\][filename.ext]   [options]  [ }t: ]";

TEST_F(HostMainTest, ListsTheWorkingDirectoryToAPipeWithoutEscapes) {
  RunResult run = runVex({});
  ASSERT_TRUE(run.exited);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");
  EXPECT_NE(run.out.find("NOTES    TXT"), std::string::npos) << run.out;
  // "Long File Name.text" becomes LONGFI~1 TEX: blanks dropped, six characters kept before ~1, and
  // the extension cut to three.
  EXPECT_NE(run.out.find("LONGFI~1 TEX"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("SRC"), std::string::npos) << run.out;
  EXPECT_EQ(run.out.find('\x1b'), std::string::npos);
  // DOS line ends, and no bare LF anywhere.
  EXPECT_NE(run.out.find("\r\n"), std::string::npos);
  for (std::size_t i = 0; i < run.out.size(); ++i) {
    if (run.out[i] == '\n') {
      // The i > 0 test comes first so that a leading LF fails the check instead of indexing before
      // the string.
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
  // "/B print files" tells the second help page from the first. The two "/2" cases have no text to
  // find, so they rest on status 0 and the absent list.
  const std::vector<Case> cases = {
      {{"--help"}, {kUsageLine, "/?? = Help Page 2"}, {"/B print files"}},
      {{"/?"}, {kUsageLine, "/?? = Help Page 2"}, {"/B print files"}},
      {{"/??"}, {kUsageLine, " /B print files with full drive + Backslash path name."}, {}},
      {{"--version"}, {"vex 4.2\n"}, {" VEX.EXE ", kUsageLine}},
      {{"/info"}, {" VEX.EXE ", "V4.2, March 1992"}, {kUsageLine}},
      // Only before the tail are they host options; in it they are tail text.
      {{"/2", "--help"}, {}, {kUsageLine, "vex 4.2"}},
      {{"/2", "--version"}, {}, {kUsageLine, "vex 4.2"}},
  };
  for (const Case& c : cases) {
    // Indexes args[0] unchecked, so each case needs at least one argument.
    std::string name = c.args[0] + (c.args.size() > 1 ? " " + c.args[1] : "");
    RunResult run = runVex(c.args);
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
  RunResult run = runVex({"*.txt", "/L"});
  ASSERT_TRUE(run.exited);
  EXPECT_EQ(run.status, 0);
  EXPECT_NE(run.out.find("NOTES    TXT"), std::string::npos) << run.out;
  // report.doc is in the directory but does not match *.txt, so its absence shows that the pattern
  // was applied.
  EXPECT_EQ(run.out.find("REPORT"), std::string::npos) << run.out;
  EXPECT_EQ(run.out.find("Directory of"), std::string::npos) << run.out;
}

TEST_F(HostMainTest, TheLocaleChoosesTheEncoding) {
  struct Case {
    const char* locale;
    std::string separator;
  };
  // The column separator reveals the encoding: U+2502 is E2 94 82 in UTF-8 and B3 in code page
  // 437, and where the character is not available a plain "|" stands in.
  const std::vector<Case> cases = {
      {"LC_ALL=C", "|"},
      {"LC_ALL=POSIX", "|"},
      {"LC_ALL=C.UTF-8", "\xe2\x94\x82"},
      // A locale that is not installed is judged by its name.
      {"LC_ALL=xx_XX.UTF-8", "\xe2\x94\x82"},
      {"LC_ALL=xx_XX.IBM437", "\xb3"},
      {"LC_ALL=xx_XX.ISO-8859-1", "|"},
  };
  for (const Case& c : cases) {
    RunResult run = runVex({"/2"}, Stdout::pipe, {c.locale});
    ASSERT_TRUE(run.exited) << c.locale;
    EXPECT_EQ(run.status, 0) << c.locale;
    EXPECT_NE(run.out.find(c.separator), std::string::npos) << c.locale << "\n" << run.out;
    // The listing holds no other character above 127: nothing else of it
    // is written but in the encoding chosen.
    if (c.separator != "\xb3") {
      // The UTF-8 separator holds no B3 byte, so this search cannot hit it by accident.
      EXPECT_EQ(run.out.find('\xb3'), std::string::npos) << c.locale;
    }
  }
}

TEST_F(HostMainTest, NoColourCodesUnderNoColorOrDumbTerminal) {
  for (const char* setting : {"NO_COLOR=1", "TERM=dumb"}) {
    RunResult run = runVex({"/E"}, Stdout::pipe, {setting});
    ASSERT_TRUE(run.exited) << setting;
    EXPECT_EQ(run.status, 0) << setting;
    EXPECT_EQ(run.out.find('\x1b'), std::string::npos) << setting;
    // main.c lies in src, so finding it proves that /E listed the subtree and that the missing
    // escapes are not just missing output.
    EXPECT_NE(run.out.find("MAIN     C"), std::string::npos) << setting << "\n" << run.out;
  }
}

TEST_F(HostMainTest, AReaderThatGoesAwayEndsTheRunQuietlyWithStatusZero) {
  addManyFiles(3000);
  struct Case {
    const char* name;
    Stdout sink;
    std::vector<std::string> args;
  };
  const std::vector<Case> cases = {
      {"closed pipe", Stdout::closedPipe, {}},
      {"closed pipe, tree", Stdout::closedPipe, {"/E"}},
      {"closed pipe, version", Stdout::closedPipe, {"--version"}},
      {"reader leaves early", Stdout::earlyClose, {"/E"}},
      {"reader leaves early, bare", Stdout::earlyClose, {"/E", "/B"}},
  };
  for (const Case& c : cases) {
    RunResult run = runVex(c.args, c.sink);
    // Writing to a pipe without a reader raises SIGPIPE, which kills a process by default; a
    // normal exit is demanded here instead.
    ASSERT_TRUE(run.exited) << c.name << ": " << describe(run);
    EXPECT_EQ(run.status, 0) << c.name;
    EXPECT_EQ(run.err, "") << c.name;
  }
}

TEST_F(HostMainTest, BigTreeToAPipeIsComplete) {
  addManyFiles(3000);
  RunResult run = runVex({"/E", "/B"});
  ASSERT_TRUE(run.exited);
  EXPECT_EQ(run.status, 0);
  EXPECT_NE(run.out.find("\\MANY\\F2999"), std::string::npos);
  // A second directory besides the big one, so a listing that stops after either of them fails.
  EXPECT_NE(run.out.find("\\SRC\\MAIN.C"), std::string::npos);
}

TEST(HostInstall, PutsTheProgramAndTheManPageInPlace) {
  if (std::system("cmake --version > /dev/null 2>&1") != 0) GTEST_SKIP() << "cmake is missing";
  vex::test::TempTree tree;
  const fs::path& prefix = tree.path();
  // cmake --install wants the top of a build tree, so the binary must lie directly in it.
  fs::path build = fs::path(VEX_BINARY).parent_path();
  std::string install = "cmake --install '" + build.string() + "' --prefix '" + prefix.string() +
                        "' > /dev/null 2>&1";
  ASSERT_EQ(std::system(install.c_str()), 0);
  fs::path program = prefix / "bin" / "vex";
  fs::path page = prefix / "share" / "man" / "man1" / "vex.1.gz";
  EXPECT_EQ(::access(program.c_str(), X_OK), 0);
  EXPECT_TRUE(fs::is_regular_file(page));

  if (std::system("man --version > /dev/null 2>&1") == 0) {
    // The fixed width keeps line breaks the same on every machine, -l renders the given file
    // instead of searching the manual path, and 2>&1 brings man's complaints into the text for the
    // warning check below.
    std::string render = "MANWIDTH=80 man -l '" + page.string() + "' 2>&1";
    std::string text;
    // If popen fails, text stays empty and the searches below report it.
    if (FILE* pipe = ::popen(render.c_str(), "r")) {
      char buffer[4096];
      std::size_t count = 0;
      while ((count = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) text.append(buffer, count);
      // pclose returns the command's wait status, so 0 means that man itself succeeded; the loop
      // has read to end of file by then.
      EXPECT_EQ(::pclose(pipe), 0);
    }
    for (const char* part :
         {"VEX(1)", "SYNOPSIS", "[d:][\\path\\][filename.ext] [options] [ }t: ]", "NO_COLOR",
          "EXIT STATUS", "/ND", "MM-DD-YYYY", "vex '\\ETC\\*.CONF' /2"}) {
      EXPECT_NE(text.find(part), std::string::npos) << part << "\n" << text;
    }
    EXPECT_EQ(text.find("warning"), std::string::npos) << text;
  }
}

}  // namespace
