// The bash completion of dist/bash-completion/vex, called as bash calls it
// after Tab: COMP_LINE, COMP_POINT, COMP_WORDS and COMP_CWORD set, the
// candidates read back from COMPREPLY.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

#include "support/host_run.h"
#include "support/host_tmux_pane.h"
#include "support/test_names.h"

namespace {

using vex::test::commandOutput;
using vex::test::shellQuote;

const std::string kScript = std::string(VEX_SOURCE_DIR) + "/dist/bash-completion/vex";

// The words bash makes of a line typed up to the cursor: split at blanks,
// and '=' and ':' (of its COMP_WORDBREAKS) standing as words of their own; a
// line that ends in a blank has an empty word last.
std::vector<std::string> wordsOf(const std::string& line) {
  std::vector<std::string> words(1);
  for (char c : line) {
    if (c == ' ') {
      if (!words.back().empty()) words.emplace_back();
    } else if (c == '=' || c == ':') {
      if (!words.back().empty()) words.emplace_back();
      words.back() = c;
      words.emplace_back();
    } else {
      words.back() += c;
    }
  }
  // "--color=" ends on the '=' itself, which is then the current word.
  if (words.back().empty() && words.size() > 1 && line.back() != ' ') words.pop_back();
  return words;
}

class BashCompletionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tree_.file("notes.txt");
    tree_.file("my file.txt");
    tree_.dir("other");
    tree_.file("other/inside.txt");
  }

  // The candidates for the line, sorted, as the completion leaves them in
  // COMPREPLY, in the tree as the working directory.
  std::vector<std::string> complete(const std::string& line) {
    const std::string driver =
        "source \"$1\"; shift; COMP_LINE=$1; COMP_POINT=${#1}; shift; COMP_WORDS=(\"$@\"); "
        "COMP_CWORD=$(($# - 1)); _vex; for c in \"${COMPREPLY[@]}\"; do printf '%s\\n' \"$c\"; "
        "done";
    std::string command = "cd " + shellQuote(tree_.path().string()) +
                          " && bash --norc --noprofile -c " + shellQuote(driver) + " completion " +
                          shellQuote(kScript) + " " + shellQuote(line);
    for (const std::string& word : wordsOf(line)) command += " " + shellQuote(word);
    std::vector<std::string> found;
    std::string text = commandOutput(command + " 2>&1");
    std::size_t start = 0;
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
      found.push_back(text.substr(start, end - start));
    }
    std::sort(found.begin(), found.end());
    return found;
  }

  vex::test::TempTree tree_;
};

struct Case {
  const char* line;
  std::vector<std::string> candidates;  // sorted
};

void PrintTo(const Case& c, std::ostream* os) { *os << '"' << c.line << '"'; }

class BashCompletionCaseTest : public BashCompletionTest,
                               public ::testing::WithParamInterface<Case> {};

TEST_P(BashCompletionCaseTest, OffersWhatFitsThere) {
  EXPECT_EQ(complete(GetParam().line), GetParam().candidates) << GetParam().line;
}

const std::vector<std::string> kMinusSwitches = {"-A", "-D", "-L", "-R"};
const std::vector<std::string> kFrontMinus = {"--",
                                              "--color=",
                                              "--colour=",
                                              "--directory=",
                                              "--dos-attributes",
                                              "--drive=",
                                              "--help",
                                              "--jobs=",
                                              "--version",
                                              "-A",
                                              "-C",
                                              "-D",
                                              "-L",
                                              "-R"};

INSTANTIATE_TEST_SUITE_P(
    Lines, BashCompletionCaseTest,
    ::testing::Values(
        // Every switch of the tail; ; and ? as the shell needs them typed.
        Case{"vex /",
             {"/+",    "/-", "/2", "/4",  "/:", "/=", "/A", "/B", "/D",   "/E",   "/H",
              "/INFO", "/L", "/N", "/ND", "/P", "/R", "/S", "/Z", "/\\;", "/\\?", "/\\?\\?"}},
        // The tail is read in upper case.
        Case{"vex /n", {"/N", "/ND"}}, Case{"vex +", {"+H", "+S"}}, Case{"vex }", {"}C:"}},
        // In front, the host options beside the DOS switches of '-' ...
        Case{"vex -", kFrontMinus}, Case{"vex --color=never -", kFrontMinus},
        Case{"vex --drive D:=x --dos-attributes -", kFrontMinus},
        Case{"vex --drive=D:=x -", kFrontMinus},
        // ... and once the tail has begun, or after --, the DOS ones only.
        Case{"vex /E -", kMinusSwitches}, Case{"vex -- -", kMinusSwitches},
        Case{"vex -C other -- -", kMinusSwitches}, Case{"vex /E --c", {}},
        Case{"vex --col", {"--color=", "--colour="}},
        // bash replaces only what follows the '=': the values alone.
        Case{"vex --color=", {"always", "auto", "never"}}, Case{"vex --colour=al", {"always"}},
        // Directories for -C and --directory=, files not.
        Case{"vex -C ", {"other"}}, Case{"vex --directory=o", {"other"}}, Case{"vex -C no", {}},
        // The PATH of a drive mapping: directories and files (images), once
        // the letter and ":=" stand; bash replaces what follows the "=".
        Case{"vex --drive ", {}}, Case{"vex --drive D", {}}, Case{"vex --drive=", {}},
        Case{"vex --drive D:=", {"my file.txt", "notes.txt", "other"}},
        Case{"vex --drive d:=o", {"other"}}, Case{"vex --drive=E:=no", {"notes.txt"}},
        Case{"vex --drive E:=other/", {"other/inside.txt"}}, Case{"vex /E --drive D:=o", {}},
        Case{"vex --dr", {"--drive="}},
        // Names of the start directory, quoted for the shell.
        Case{"vex no", {"notes.txt"}}, Case{"vex my", {"my\\ file.txt"}},
        Case{"vex -C other in", {"inside.txt"}},
        Case{"vex --directory=other /E in", {"inside.txt"}}, Case{"vex other/in", {}}),
    [](const ::testing::TestParamInfo<Case>& info) { return vex::test::nameFor(info.param.line); });

TEST(BashCompletion, IsValidBashAndBindsToVex) {
  EXPECT_EQ(std::system(("bash -n " + shellQuote(kScript)).c_str()), 0);
  EXPECT_EQ(commandOutput("bash --norc --noprofile -c 'source \"$1\" && complete -p vex' x " +
                          shellQuote(kScript)),
            "complete -F _vex vex\n");
}

}  // namespace
