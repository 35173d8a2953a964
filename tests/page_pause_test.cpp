// Pages under /P on the virtual screen, the whole program run in-process: in
// every layout, with /E and without, on screens of 25 and 12 rows, no row
// scrolls off before a prompt has shown it, every prompt waits on a full page
// of rows not seen before, and the prompts change nothing of the listing.

#include <gtest/gtest.h>

#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include "support/program_run.h"
#include "support/test_names.h"

namespace vex::test {
namespace {

std::string numbered(const char* format, int n) {
  char text[32];
  std::snprintf(text, sizeof text, format, n);
  return text;
}

// C:\LIST holds 30 files, two empty directories, SUB with 12 files and a chain
// of eight directories with two files each, whose "Directory of" headers and
// /B paths grow past column 80.
void addPagedTree(MemoryMachine& machine) {
  machine.addDrive(DriveSetup{});
  std::vector<MachineEntry> entries{{"C:\\LIST", kDirectory}};
  for (int i = 1; i <= 30; ++i) {
    entries.push_back(
        {"C:\\LIST\\" + numbered("F%03d.TXT", i), kArchive, static_cast<std::uint64_t>(i) * 1000});
  }
  entries.push_back({"C:\\LIST\\EMPTY1", kDirectory});
  entries.push_back({"C:\\LIST\\EMPTY2", kDirectory});
  for (int i = 1; i <= 12; ++i) {
    entries.push_back({"C:\\LIST\\SUB\\" + numbered("S%02d.DAT", i), kArchive, 10});
  }
  std::string path = "C:\\LIST";
  for (int level = 1; level <= 8; ++level) {
    path += "\\" + numbered("LONGDIR%d", level);
    entries.push_back({path, kDirectory});
    entries.push_back({path + "\\FIRST.TXT", kArchive, 1});
    entries.push_back({path + "\\SECOND.TXT", kArchive, 2});
  }
  for (const MachineEntry& entry : entries) machine.add(entry);
}

struct PageCase {
  const char* layout;
  bool recurse;
  int rows;
};

void PrintTo(const PageCase& c, std::ostream* out) {
  *out << '"' << c.layout << '"' << (c.recurse ? " /E" : "") << ", " << c.rows << " rows";
}

// A layout's switches, or a file specification below \LIST.
std::string tailOf(const PageCase& c) {
  return std::string("\\LIST") + (c.layout[0] == '\\' ? "" : " ") + c.layout +
         (c.recurse ? " /E" : "");
}

class PagesOnTheScreen : public testing::TestWithParam<PageCase> {};

TEST_P(PagesOnTheScreen, NoRowScrollsOffUnseen) {
  const PageCase& c = GetParam();
  ProgramRun plain(c.rows);
  addPagedTree(plain.machine);
  const int plainStatus = plain.run(tailOf(c));

  ProgramRun paged(c.rows);
  addPagedTree(paged.machine);
  for (int wait = 1; wait <= 100; ++wait) {
    paged.machine.keyDuringWait(wait, ' ');
  }
  EXPECT_EQ(paged.run(tailOf(c) + " /P"), plainStatus);

  const VirtualScreen& screen = paged.screen;
  EXPECT_EQ(screen.unseenScrolledOff(), std::vector<std::string>{});
  EXPECT_EQ(screen.promptsWithNothingNew(), 0);
  EXPECT_EQ(paged.machine.waitCount(), screen.promptCount());
  if (screen.promptCount() > 0) {
    // No prompt before the page is full.
    EXPECT_EQ(screen.fewestUnseenAtAPrompt(), c.rows - 1);
  }
  // The prompts are erased and overwrite nothing.
  EXPECT_EQ(paged.lines(), plain.lines());
  // A listing longer than a page pauses.
  if (plain.lines().size() > static_cast<std::size_t>(c.rows)) {
    EXPECT_GT(screen.promptCount(), 0);
  }
}

std::vector<PageCase> pageCases() {
  std::vector<PageCase> cases;
  for (const char* layout : {"", "/2", "/4", "/B", "/N", "/Z", "-L", "/L", "/D"}) {
    for (const bool recurse : {false, true}) {
      for (const int rows : {25, 12}) {
        cases.push_back({layout, recurse, rows});
      }
    }
  }
  // Nothing matches: the bell's line end is a row of its own, and the four
  // rows of a small screen are full before the summary's second line.
  cases.push_back({"\\*.XYZ", false, 5});
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Layouts, PagesOnTheScreen, testing::ValuesIn(pageCases()),
                         [](const testing::TestParamInfo<PageCase>& info) {
                           const PageCase& c = info.param;
                           return (*c.layout != '\0' ? nameFor(c.layout) : "Standard") +
                                  (c.recurse ? "_E_" : "_") + nameFor(c.rows) + "Rows";
                         });

// A listing that fits the page with its summary, or its last entry under /L,
// needs no prompt: the line end after its last line only leaves the bottom row
// to the shell. One row more pauses once, before that row.
TEST(PagesOnTheScreen, TheLineEndAfterTheLastLineNeedsNoPrompt) {
  struct Fit {
    const char* tail;
    int files;  // besides "." and ".."
    int prompts;
  };
  const Fit fits[] = {
      {"\\FIT /P", 18, 0},  // 2 headers, 20 entries, 2 summary lines: 24 rows
      {"\\FIT /P", 19, 1},
      {"\\FIT /P /L", 22, 0},  // 24 entry lines
      {"\\FIT /P /L", 23, 1},
  };
  for (const Fit& fit : fits) {
    SCOPED_TRACE(testing::Message() << fit.tail << ", " << fit.files << " files");
    ProgramRun run(25);
    run.machine.addDrive(DriveSetup{});
    run.machine.add({"C:\\FIT", kDirectory});
    for (int i = 1; i <= fit.files; ++i) {
      run.machine.add({"C:\\FIT\\" + numbered("F%03d", i), kArchive, 0});
    }
    run.machine.keyDuringWait(1, ' ');
    run.run(fit.tail);
    EXPECT_EQ(run.screen.promptCount(), fit.prompts);
    EXPECT_EQ(run.screen.unseenScrolledOff(), std::vector<std::string>{});
    EXPECT_EQ(run.screen.promptsWithNothingNew(), 0);
  }
}

}  // namespace
}  // namespace vex::test
