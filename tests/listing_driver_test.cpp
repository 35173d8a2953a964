#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "control/error_handlers.h"
#include "control/program_flow.h"
#include "listing/listing.h"
#include "listing_bench.h"
#include "platform/terminal/redirected_display.h"
#include "run/run_end.h"
#include "support/program_run.h"
#include "support/string_sink.h"

namespace vex::test {
namespace {

// Passes everything on to the virtual screen and notes, for every page prompt,
// the entry in the find record that led to it.
class PromptTap final : public DisplayBackend {
 public:
  // Keeps references only: screen and machine must outlive the tap, which WalkBench ensures by
  // declaring them first.
  PromptTap(VirtualScreen& screen, MemoryMachine& machine) : screen_(screen), machine_(machine) {}

  bool wrapsAtColumn80() const override { return screen_.wrapsAtColumn80(); }
  int rows() override { return screen_.rows(); }
  void putChar(unsigned char ch) override { screen_.putChar(ch); }
  void newLine() override { screen_.newLine(); }
  void bell() override { screen_.bell(); }
  void setColor(int color) override { screen_.setColor(color); }
  void locate(int row, int column) override {
    // The prompt and its eraser both start at the bottom row, column 30.
    if (row == screen_.rows() && column == 30) {
      // Prompt and eraser go to the same place, so they are told apart by turns: the first call is
      // a prompt and is noted, the second its eraser. The find record still holds the entry just
      // handled, because the pause comes before the search moves on.
      if (!erasing_) {
        pausedAfter.push_back(machine_.findRecord().entry().name);
      }
      erasing_ = !erasing_;
    }
    screen_.locate(row, column);
  }
  void clearScreen() override { screen_.clearScreen(); }

  std::vector<std::string> pausedAfter;

 private:
  VirtualScreen& screen_;
  MemoryMachine& machine_;
  // True between a prompt and its eraser. After a stop key no eraser comes and it stays true, so a
  // tap serves one listing.
  bool erasing_ = false;
};

struct WalkBench {
  // A screen of the rows; the console draws on the backend when one is given.
  explicit WalkBench(int rows = 25, DisplayBackend* backend = nullptr)
      : screen(rows), console(backend != nullptr ? *backend : tap) {
    // The home is D:\WORK and the listed drive is C:, so a restore at the end of a run changes
    // something that can be seen. With home and target on one drive, a missing restore could pass
    // unnoticed.
    machine.addDrive(DriveSetup{});
    DriveSetup d;
    d.letter = 'D';
    machine.addDrive(d);
    machine.add({{"D:\\WORK", 0x10}});
    machine.setCurrentDrive('C');
    Program& p = program;
    p.options.includeDirs = -1;
    p.options.showSummary = -1;
    p.options.consoleOutput = -1;
    p.driveSpec = p.targetDrive = "C:";
    p.homeDrive = "D:";
    p.homeDir = "\\WORK";
    p.startDir = "\\";
    // Set by hand, as runListing is called directly. It gives the bracketed totals: five files of
    // 10 bytes take five clusters, hence "50 (10,240)".
    p.listing.clusterBytes = 2048;
  }

  // Lists the directory as program control would, after selecting C: and changing into it.
  void list(const std::string& directory, const std::string& spec = "*.*") {
    // Puts drive D: in its home directory without leaving C:, so that the path without a drive
    // below is resolved on C:.
    machine.changeDirectory("D:\\WORK");
    program.dirPath = directory;
    program.commandTail = spec;
    machine.changeDirectory(directory);
    // A stop key makes this throw RunEnded, which the stop key tests expect from list itself.
    runListing(program);
  }

  // Every listed line with its blanks trimmed.
  std::vector<std::string> trimmedLines() const {
    std::vector<std::string> out;
    for (const std::string& line : screen.lines()) {
      // Only leading blanks are cut. A blank line gives npos, which substr would reject by
      // throwing, so it is kept as an empty string and the later lines keep their index.
      const std::size_t first = line.find_first_not_of(' ');
      out.push_back(first == std::string::npos ? "" : line.substr(first));
    }
    return out;
  }

  std::vector<std::string> headers() const {
    std::vector<std::string> out;
    for (const std::string& line : trimmedLines()) {
      // rfind from position 0 tests for a prefix: the header must begin the trimmed line.
      if (line.rfind("Directory of ", 0) == 0) {
        out.push_back(line);
      }
    }
    return out;
  }

  // Finds the text anywhere in a line. Callers pad short names to the width of the name field,
  // since a bare "README" would also be found in the line of README.TXT.
  bool listed(const std::string& nameForm) const {
    const std::vector<std::string> lines = screen.lines();
    return std::any_of(lines.begin(), lines.end(), [&](const std::string& line) {
      return line.find(nameForm) != std::string::npos;
    });
  }

  // The order of these members matters: each is built from those above it, the program last. The
  // constructor's choice of backend for the console replaces the initializer given here; with a
  // backend of its own the tap and the screen receive nothing.
  MemoryMachine machine;
  VirtualScreen screen;
  PromptTap tap{screen, machine};
  Console console{tap};
  ScriptedVideo video = colourVga();
  Program program{machine, console, video, handleFailure};
};

std::string padded(const std::string& text, std::size_t width) {
  // The comparison comes first because the widths are unsigned: for a text longer than the width
  // the difference would wrap to a huge count. Such a text comes back unpadded.
  return text + std::string(width > text.size() ? width - text.size() : 0, ' ');
}

// The first 19 columns of a directory's line: the name form and "  {DIR}".
std::string dirCell(const std::string& name) { return padded(name, 14) + "{DIR}"; }

// Standard lines of the machine's default stamp (1-01-92, 12:00a), trailing blanks trimmed.
std::string fileLine(const std::string& nameForm, const std::string& size) {
  // The size is right-aligned in ten columns: "100" gets seven blanks before it. It must not be
  // longer than ten characters, or the unsigned count wraps.
  return nameForm + std::string(10 - size.size(), ' ') + size + "   1-01-92 12:00a   ARC";
}
std::string dirLine(const std::string& name) {
  return padded(name, 12) + "  {DIR}" + std::string(6, ' ') + "1-01-92 12:00a *" +
         std::string(5, ' ') + "DIR";
}

std::string fileName(int number) {
  // Zeros fill the number to three digits, 7 giving F007.TXT, so that names sort as their numbers
  // do. The number must stay below 1000 for the count of zeros not to wrap.
  const std::string digits = std::to_string(number);
  return "F" + std::string(3 - digits.size(), '0') + digits + ".TXT";
}

// The name form of fileName(number): "F007     TXT".
std::string formOf(int number) { return padded(fileName(number).substr(0, 4), 9) + "TXT"; }

void addFiles(WalkBench& bench, const std::string& directory, int count) {
  // Numbering starts at 1, so the number in a name is also its place in the listing, and an
  // expected pause can be read as a count of files.
  for (int i = 1; i <= count; ++i) {
    bench.machine.add(MachineEntry{"C:" + directory + "\\" + fileName(i), 0x20, 10});
  }
}

// A tree of four levels: TOP holds A.TXT, SUB1 (B.TXT and DEEP with C.TXT) and SUB2 (D.TXT).
void addTree(WalkBench& bench) {
  // The four files hold 1,000 bytes in all, and each takes one cluster of 2,048, which makes 8,192
  // allocated.
  bench.machine.add({{"C:\\TOP", 0x10},
                     {"C:\\TOP\\A.TXT", 0x20, 100},
                     {"C:\\TOP\\SUB1", 0x10},
                     {"C:\\TOP\\SUB1\\B.TXT", 0x20, 200},
                     {"C:\\TOP\\SUB1\\DEEP", 0x10},
                     {"C:\\TOP\\SUB1\\DEEP\\C.TXT", 0x20, 300},
                     {"C:\\TOP\\SUB2", 0x10},
                     {"C:\\TOP\\SUB2\\D.TXT", 0x20, 400}});
}

// VEX \DOS\*.EXE /2 /P on drive C, run whole: 52 entries match; the first page
// holds the two headers and 22 rows of two.
struct RoadRun : TypicalRun {
  RoadRun() {
    // Fifty files join EDLIN.EXE, which the typical disk already has, and the directory OLD.EXE
    // added below: 52 matches. The COM files of \DOS do not match the specification.
    for (int i = 1; i <= 50; ++i) {
      const std::string digits = std::to_string(i);
      machine.add(MachineEntry{"C:\\DOS\\P" + std::string(2 - digits.size(), '0') + digits + ".EXE",
                               kArchive, 1000, "03-05-1992", "14:07"});
    }
    machine.add(MachineEntry{"C:\\DOS\\OLD.EXE", kDirectory});
  }
};

TEST(RoadOfOneRequest, TwoColumnsPausedListing) {
  RoadRun run;
  run.machine.keyDuringWait(1, ' ');
  EXPECT_EQ(run.run("\\DOS\\*.EXE /2 /P"), 0);

  const std::vector<Row> rows = run.screen.allRows();
  ASSERT_GE(rows.size(), 30u);
  const std::string volume = "Volume label of drive C: is : WORKDISK001";
  EXPECT_EQ(VirtualScreen::text(rows[0], 20, 60), volume);
  EXPECT_EQ(rows[0][19].color, 15);
  EXPECT_EQ(VirtualScreen::text(rows[1], 31, 49), "Directory of C:\\DOS");
  EXPECT_EQ(rows[1][30].color, 13);
  // Every second cell ends its line; the first cell of a line carries the separator.
  expectSpans(rows[2], {{1, 12, "EDLIN····EXE", 14},
                        {13, 22, "····12,642", 13},  // a colour VGA: bright colours
                        {40, 40, "\xB3", 12},
                        {41, 52, "P01······EXE", 14}});
  EXPECT_EQ(VirtualScreen::text(rows[3], 1, 12), "P02      EXE");
  EXPECT_EQ(VirtualScreen::text(rows[3], 41, 52), "P03      EXE");
  // The rows follow one another without a gap, and none scrolled off before the prompt.
  EXPECT_EQ(VirtualScreen::text(rows[24], 41, 52), "P45      EXE");
  EXPECT_EQ(VirtualScreen::text(rows[25], 1, 12), "P46      EXE");
  EXPECT_EQ(VirtualScreen::text(rows[27], 1, 12), "P50      EXE");
  EXPECT_EQ(VirtualScreen::text(rows[27], 41, 60), "OLD.EXE       {DIR} ");
  EXPECT_EQ(run.machine.waitCount(), 1);
  EXPECT_EQ(run.screen.unseenScrolledOff(), std::vector<std::string>{});
  expectSpans(run.screen.row(25), {{30, 52, std::string(23, ' '), 31}});

  expectSpans(rows[28], {{1, 16, "62,642·(116,736)", 7},
                         {17, 22, "·Bytes", 15},
                         {30, 57, "40,960,000·disk·bytes·total·", 7},
                         {58, 79, "·640K·total·DOS·memory", 6}});
  expectSpans(rows[29], {{7, 16, "·52··Files", 15},
                         {30, 56, "24,576,000·disk·bytes·free·", 15},
                         {59, 79, "··583,924·bytes·free·", 6}});
  EXPECT_EQ(run.machine.currentDrive(), "C:");
  EXPECT_EQ(run.machine.currentDirectoryOf('C'), "\\");
}

TEST(RoadOfOneRequest, EscAtThePromptPutsTheStartBack) {
  RoadRun run;
  run.machine.keyDuringWait(1, kKeyEsc);
  EXPECT_EQ(run.run("\\DOS\\*.EXE /2 /P"), 0);
  // A stop key leaves the prompt standing, unlike another key, after which it is erased.
  expectSpans(run.screen.row(25), {{30, 52, "Hit any key to continue", 31}});
  const std::vector<std::string> lines = run.lines();
  // P46 would be the first entry of the second page, so its absence shows that nothing was listed
  // after the Esc. The run still counts as a success, with status 0.
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                          [](const std::string& l) { return l.find("P46") != std::string::npos; }),
            0);
  EXPECT_EQ(run.machine.currentDirectoryOf('C'), "\\");
}

// The search mask is a sum: 16 for directories, 4 for system and 2 for hidden entries, so all
// three give 22. A page is 24 rows times the columns, hence 24, 48 or 96. The fourth case sets
// both column switches, and four columns win.
TEST(RunListing, SearchMaskAndLayout) {
  struct {
    int dirs, system, hidden, two, four;
    int mask, perPage, columns;
  } cases[] = {
      {-1, 0, 0, 0, 0, 16, 24, 1},  {0, 0, 0, -1, 0, 0, 48, 2}, {-1, -1, -1, 0, -1, 22, 96, 4},
      {0, -1, 0, -1, -1, 4, 96, 4}, {0, 0, -1, 0, 0, 2, 24, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mask);
    WalkBench bench;
    Options& o = bench.program.options;
    o.includeDirs = c.dirs;
    o.includeSystem = c.system;
    o.includeHidden = c.hidden;
    o.twoColumns = c.two;
    o.fourColumns = c.four;
    bench.machine.add({{"C:\\A.TXT", 0x20}});
    bench.list("\\");
    EXPECT_EQ(bench.program.listing.searchAttributes, c.mask);
    EXPECT_EQ(bench.program.listing.entriesPerPage, c.perPage);
    EXPECT_EQ(bench.program.listing.columns, c.columns);
    EXPECT_EQ(bench.program.listing.pausePrompt, "Hit any key to continue");
    // The eraser is as long as the prompt, 23 characters, so it covers columns 30 to 52 exactly.
    EXPECT_EQ(bench.program.listing.pauseEraser, std::string(23, ' '));
  }
}

TEST(RunListing, EmptySpecificationListsEverything) {
  WalkBench bench;
  bench.machine.add({{"C:\\UTIL\\README", 0x20}, {"C:\\UTIL\\A.TXT", 0x20}});
  bench.list("\\UTIL", "");
  // The default specification carries the closing NUL that the search expects. It is appended to a
  // std::string because a literal would be compared only up to its first NUL.
  EXPECT_EQ(bench.program.commandTail, std::string("*.*") + '\0');
  EXPECT_TRUE(bench.listed("README      "));
  EXPECT_TRUE(bench.listed("A        TXT"));
  EXPECT_TRUE(bench.listed("..          "));
}

TEST(RunListing, HeadersAndTheirCount) {
  struct {
    const char* label;
    std::function<void(Options&)> set;
    int headerLines;
    bool volume;
    bool directory;
  } cases[] = {
      {"console", [](Options&) {}, 2, true, true},
      {"/B on the console", [](Options& o) { o.barePaths = -1, o.includeDirs = 0; }, 1, true,
       false},
      {"/B redirected",
       [](Options& o) { o.barePaths = -1, o.includeDirs = 0, o.consoleOutput = 0; }, 0, false,
       false},
      {"/L", [](Options& o) { o.showSummary = 0; }, 0, false, false},
  };
  // The switches of a case are applied after the common setting, and each case has its own bench,
  // so no option or count is carried over to the next.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    WalkBench bench;
    bench.program.options.includeDirs = 0;
    c.set(bench.program.options);
    bench.machine.add({{"C:\\UTIL\\A.TXT", 0x20}, {"C:\\UTIL\\B.TXT", 0x20}});
    bench.list("\\UTIL");
    EXPECT_EQ(bench.program.listing.headerLines, c.headerLines);
    EXPECT_EQ(bench.listed("Drive C: has no volume name"), c.volume);
    EXPECT_EQ(bench.listed("Directory of C:\\UTIL"), c.directory);
    // In these cases the volume header and the summary come and go together, so one flag serves
    // both.
    const bool summary = c.volume;
    EXPECT_EQ(bench.listed("2  Files"), summary);
    // Without a summary no header was counted either.
    EXPECT_EQ(bench.program.listing.entryCount, 2);
  }
}

TEST(RunListing, StandardListingRows) {
  WalkBench bench;
  // 0x21 is read-only plus archive, which shows as ARC and R-O in the row below. The time 14:07
  // becomes 2:07p and the month loses its leading zero.
  bench.machine.add({{"C:\\UTIL\\REPORT.TXT", 0x21, 1234, "03-05-1992", "14:07"},
                     {"C:\\UTIL\\SOURCE", 0x10, 0, "01-15-1992", "09:05"}});
  bench.list("\\UTIL");
  const std::vector<std::string> lines = bench.screen.lines();
  ASSERT_GE(lines.size(), 7u);
  EXPECT_EQ(lines[0], std::string(26, ' ') + "Drive C: has no volume name");
  EXPECT_EQ(lines[1], std::string(30, ' ') + "Directory of C:\\UTIL");
  EXPECT_EQ(lines[2].substr(0, 19), dirCell("."));
  EXPECT_EQ(lines[3].substr(0, 19), dirCell(".."));
  EXPECT_EQ(lines[4], dots("REPORT···TXT·····1,234···3-05-92··2:07p·*·ARC·············R-O"));
  EXPECT_EQ(lines[5].substr(0, 39), dirCell("SOURCE") + dots("······1-15-92··9:05a"));
  // One file of 1,234 bytes occupies one cluster of 2,048. Directories have no size to add.
  EXPECT_EQ(lines[6].substr(0, 13), dots("1,234·(2,048)"));
  EXPECT_EQ(lines[7].substr(0, 15), dots("·······4··Files"));  // the directories count too
  // The listing leaves the listed directory current. Going back is left to the end of the run,
  // which list does not reach.
  EXPECT_EQ(bench.machine.currentDirectoryOf('C'), "\\UTIL");
}

TEST(RunListing, NamesThatBeginAlikeAreEachListed) {
  // The listing ends where a name repeats; one that only begins as the name
  // before it, or that the one before begins with, is a name of its own.
  WalkBench bench;
  bench.machine.add({{"C:\\U\\AB"},
                     {"C:\\U\\ABC"},
                     {"C:\\U\\ABCDEFGH.TXT"},
                     {"C:\\U\\ABCDEFGH.TX"},
                     {"C:\\U\\ABCDEFGH"},
                     {"C:\\U\\ABCDEFGH.T"}});
  bench.list("\\U");
  // The cells are padded to 12 columns, so "AB" cannot be found in the line of ABC, nor the
  // extension TX in that of TXT.
  for (const char* cell : {"AB          ", "ABC         ", "ABCDEFGH TXT", "ABCDEFGH TX ",
                           "ABCDEFGH    ", "ABCDEFGH T  "}) {
    EXPECT_TRUE(bench.listed(cell)) << cell;
  }
  // Six files and the two dot entries: a listing that ended at a name merely similar to the one
  // before would fall short of 8.
  EXPECT_TRUE(bench.listed("8  Files"));  // "." and ".." count too
}

TEST(RunListing, TwoColumnBreaks) {
  WalkBench bench;
  bench.program.options.twoColumns = -1;
  addFiles(bench, "\\UTIL", 5);
  bench.program.options.includeDirs = 0;
  bench.list("\\UTIL");
  // With the two headers counted, F001 is handled at count 2 and leaves its line open, and F002 at
  // count 3 ends it. The fifth file stands alone in the last row, whose right half must stay
  // blank.
  const std::vector<Row> rows = bench.screen.allRows();
  // Two headers: the first cell stands at an even count and carries the separator.
  EXPECT_EQ(VirtualScreen::text(rows[2], 1, 12), "F001     TXT");
  EXPECT_EQ(rows[2][39].ch, 0xB3);
  EXPECT_EQ(VirtualScreen::text(rows[2], 41, 52), "F002     TXT");
  EXPECT_EQ(VirtualScreen::text(rows[3], 1, 12), "F003     TXT");
  EXPECT_EQ(VirtualScreen::text(rows[3], 41, 52), "F004     TXT");
  EXPECT_EQ(VirtualScreen::text(rows[4], 1, 12), "F005     TXT");
  EXPECT_EQ(rows[4][39].ch, 0xB3);
  EXPECT_EQ(VirtualScreen::text(rows[4], 41, 80), std::string(40, ' '));
  // The half-filled row has to be ended before the summary, or its text would start in the middle
  // of that row.
  EXPECT_EQ(VirtualScreen::text(rows[5], 1, 17), "50 (10,240) Bytes");
}

TEST(RunListing, TwoColumnsWithOneHeaderLine) {
  // /B on the console: the volume header alone, so the first entry is handled at an odd count.
  WalkBench bench;
  Options& o = bench.program.options;
  o.twoColumns = -1;
  o.barePaths = -1;
  o.includeDirs = 0;
  addFiles(bench, "\\U", 3);
  // With one header F001 is handled at count 1, the position that ends a line, so it stands alone
  // and the next two files share a row.
  bench.list("\\U");
  const std::vector<std::string> lines = bench.screen.lines();
  ASSERT_GE(lines.size(), 3u);
  // A bare row has the full path with the name padded to 12, then date and size, without time or
  // attributes.
  const auto bare = [](const std::string& name) {
    return "C:\\U\\" + padded(name, 12) + "   1-01-92        10";
  };
  EXPECT_EQ(lines[1], bare("F001.TXT"));
  EXPECT_EQ(lines[2], bare("F002.TXT") + bare("F003.TXT"));
  // The closing line end of /B leaves the summary at column 1 of the next row.
  EXPECT_EQ(lines[3].substr(0, 16), "30 (6,144) Bytes");
}

TEST(RunListing, FourColumnBreaks) {
  WalkBench bench;
  bench.program.options.fourColumns = -1;
  bench.program.options.includeDirs = 0;
  addFiles(bench, "\\U", 7);
  bench.list("\\U");
  const std::vector<std::string> lines = bench.screen.lines();
  ASSERT_GE(lines.size(), 5u);
  // The two headers take half of the first row's count.
  EXPECT_EQ(lines[2], dots("F001·····TXT······F002·····TXT"));
  // F001 and F002 bring the count from two to four and close the first row. The next four fill a
  // row, and F007 begins the last one.
  EXPECT_EQ(lines[3], dots("F003·····TXT······F004·····TXT······F005·····TXT······F006·····TXT"));
  EXPECT_EQ(lines[4], "F007     TXT");
}

TEST(RunListing, PagePausePositions) {
  struct {
    const char* label;
    std::function<void(Options&)> set;
    int files;
    std::vector<std::string> pausedAfter;
  } cases[] = {
      {"one column", [](Options&) {}, 50, {"F022.TXT", "F046.TXT"}},
      // The two headers are whole rows: 22 rows of cells fill the first page.
      {"two columns", [](Options& o) { o.twoColumns = -1; }, 100, {"F044.TXT", "F092.TXT"}},
      {"four columns", [](Options& o) { o.fourColumns = -1; }, 100, {"F086.TXT"}},
      // Directory lines under /E are not counted, yet they are rows.
      {"/E", [](Options& o) { o.includeDirs = -1, o.recurse = -1; }, 30, {"F020.TXT"}},
      // Nothing but the headers and the summary is written: nothing scrolls.
      {"-L", [](Options& o) { o.hideEntries = -1; }, 50, {}},
      {"one header line (/B on the console)",
       [](Options& o) { o.barePaths = -1; },
       30,
       {"F023.TXT"}},
      // With no summary to follow, the prompt waits for the next entry's row
      // (F025 has been found then): after the last one only its line end follows.
      {"no headers (/L)", [](Options& o) { o.showSummary = 0; }, 30, {"F025.TXT"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    WalkBench bench;
    bench.program.options.includeDirs = 0;
    bench.program.options.pauseEachPage = -1;
    c.set(bench.program.options);
    addFiles(bench, "\\U", c.files);
    for (int wait = 1; wait <= 5; ++wait) {
      bench.machine.keyDuringWait(wait, ' ');
    }
    bench.list("\\U");
    EXPECT_EQ(bench.tap.pausedAfter, c.pausedAfter);
    EXPECT_EQ(bench.machine.waitCount(), static_cast<int>(c.pausedAfter.size()));
  }
}

TEST(RunListing, FilteredEntriesNeverPauseTwiceWithNothingBetween) {
  WalkBench bench;
  Options& o = bench.program.options;
  o.includeDirs = 0;
  o.pauseEachPage = -1;
  o.onlyArchive = -1;
  for (int i = 1; i <= 26; ++i) {
    bench.machine.add(MachineEntry{"C:\\U\\" + fileName(i), i == 23 || i == 24 ? 0x00 : 0x20, 1});
  }
  for (int wait = 1; wait <= 5; ++wait) {
    bench.machine.keyDuringWait(wait, 'x');
  }
  bench.list("\\U");
  EXPECT_EQ(bench.tap.pausedAfter, std::vector<std::string>{"F022.TXT"});
  // The entry after the dropped ones takes the row the line end began.
  const std::vector<std::string> lines = bench.trimmedLines();
  const auto f22 = std::find_if(lines.begin(), lines.end(),
                                [](const std::string& l) { return l.rfind("F022", 0) == 0; });
  ASSERT_NE(f22, lines.end());
  ASSERT_NE(f22 + 1, lines.end());
  EXPECT_EQ((f22 + 1)->substr(0, 4), "F025");
}

TEST(RunListing, ThePromptAndItsEraser) {
  WalkBench bench;
  bench.program.options.includeDirs = 0;
  bench.program.options.pauseEachPage = -1;
  // One file more than the first page holds, so that one entry follows the pause.
  addFiles(bench, "\\U", 23);
  bench.machine.keyDuringWait(1, 'x');
  bench.list("\\U");
  // Erased in the prompt's colour; the rest of row 25 untouched.
  expectSpans(bench.screen.row(25), {{30, 52, std::string(23, ' '), 31}});
  // The columns on either side of the prompt keep the default colour, so neither prompt nor eraser
  // reaches beyond 30 to 52.
  EXPECT_EQ(bench.screen.cell(25, 29).color, 7);
  EXPECT_EQ(bench.screen.cell(25, 53).color, 7);
  // The entry after the pause follows on the next row, with no empty row between.
  const std::vector<std::string> lines = bench.trimmedLines();
  const auto f22 = std::find_if(lines.begin(), lines.end(),
                                [](const std::string& l) { return l.rfind("F022", 0) == 0; });
  ASSERT_NE(f22, lines.end());
  EXPECT_EQ((f22 + 1)->substr(0, 4), "F023");
  EXPECT_EQ(bench.tap.pausedAfter, std::vector<std::string>{"F022.TXT"});
}

TEST(RunListing, NoPauseWithoutKeyboardOrWhenRedirected) {
  // The two cases differ in what is written. Redirected output gets no prompt. Without a keyboard
  // the prompt is still written, once for the 30 files, but nothing waits for a key.
  for (const bool redirected : {false, true}) {
    SCOPED_TRACE(redirected ? "redirected" : "no keyboard");
    WalkBench bench;
    bench.program.options.includeDirs = 0;
    bench.program.options.pauseEachPage = -1;
    addFiles(bench, "\\U", 30);
    if (redirected) {
      // Clears bit 7 of the device word, by which standard output counts as a file.
      bench.machine.setDeviceInfo(0);
    } else {
      bench.machine.setKeyboard(false);
    }
    bench.list("\\U");
    EXPECT_EQ(bench.machine.waitCount(), 0);
    EXPECT_EQ(bench.tap.pausedAfter.size(), redirected ? 0u : 1u);
    EXPECT_TRUE(bench.listed("30  Files"));
  }
}

TEST(RunListing, DeviceAskedOnlyWhenThePauseIsDue) {
  WalkBench bench;
  bench.program.options.includeDirs = 0;
  bench.program.options.pauseEachPage = -1;
  addFiles(bench, "\\U", 30);
  bench.machine.keyDuringWait(1, 'x');
  bench.list("\\U");
  const std::vector<std::string>& log = bench.machine.log();
  // The query for handle 1 is made when a page is full and not for each entry: 30 files pass one
  // page end, so the log has one call.
  EXPECT_EQ(std::count(log.begin(), log.end(), "getDeviceInfo 1"), 1);
}

TEST(RunListing, PageLengthFollowsTheScreenRows) {
  // A page is the rows above the bottom one, of one, two or four entries; the
  // two headers take the first page's first positions.
  struct {
    const char* label;
    int rows;
    std::function<void(Options&)> set;
    int files;
    int perPage;
    std::vector<std::string> pausedAfter;
  } cases[] = {
      {"25 rows", 25, [](Options&) {}, 50, 24, {"F022.TXT", "F046.TXT"}},
      {"40 rows", 40, [](Options&) {}, 80, 39, {"F037.TXT", "F076.TXT"}},
      {"12 rows", 12, [](Options&) {}, 25, 11, {"F009.TXT", "F020.TXT"}},
      // The two headers fill a page of two rows before the first entry (read
      // already), and the summary's second line would scroll F005 away.
      {"3 rows", 3, [](Options&) {}, 5, 2, {"F001.TXT", "F002.TXT", "F004.TXT", "F005.TXT"}},
      {"12 rows, two columns",
       12,
       [](Options& o) { o.twoColumns = -1; },
       50,
       22,
       {"F018.TXT", "F040.TXT"}},
      {"40 rows, four columns", 40, [](Options& o) { o.fourColumns = -1; }, 160, 156, {"F146.TXT"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    WalkBench bench(c.rows);
    bench.program.options.includeDirs = 0;
    bench.program.options.pauseEachPage = -1;
    c.set(bench.program.options);
    addFiles(bench, "\\U", c.files);
    for (int wait = 1; wait <= 5; ++wait) {
      bench.machine.keyDuringWait(wait, ' ');
    }
    bench.list("\\U");
    EXPECT_EQ(bench.program.listing.entriesPerPage, c.perPage);
    EXPECT_EQ(bench.tap.pausedAfter, c.pausedAfter);
    // The prompt and its eraser stand on the bottom row.
    expectSpans(bench.screen.row(c.rows), {{30, 52, std::string(23, ' '), 31}});
    EXPECT_TRUE(bench.listed(std::to_string(c.files) + "  Files"));
  }
}

TEST(RunListing, TheSummaryFollowsAPauseAfterTheLastEntry) {
  // The last entry fills the first page: the pause comes after it, and the
  // summary must begin on the next line, on the screen as in redirected output.
  for (const int rows : {25, 12}) {
    SCOPED_TRACE(std::to_string(rows) + " rows");
    // One row is kept for the prompt and two go to the headers, so this many files fill the first
    // page exactly: 22 on 25 rows and 9 on 12.
    const int files = rows - 3;
    WalkBench bench(rows);
    bench.program.options.includeDirs = 0;
    bench.program.options.pauseEachPage = -1;
    addFiles(bench, "\\U", files);
    bench.machine.keyDuringWait(1, 'x');
    bench.list("\\U");
    EXPECT_EQ(bench.tap.pausedAfter, std::vector<std::string>{fileName(files)});
    const std::vector<std::string> lines = bench.screen.lines();
    // The whole line is compared: a summary written over it would change its text, and the search
    // would find nothing.
    const auto last = std::find(lines.begin(), lines.end(), fileLine(formOf(files), "10"));
    ASSERT_NE(last, lines.end()) << "the last entry was overwritten";
    ASSERT_NE(last + 1, lines.end());
    EXPECT_EQ((last + 1)->rfind(std::to_string(files * 10) + " (", 0), 0u) << *(last + 1);
  }

  // A character device that is not a terminal (/dev/null) pauses too.
  std::string captured;
  test::StringSink output(&captured);
  RedirectedDisplay display(output, TextEncoding::ascii);
  // The console draws on the redirected display, so the tap and the screen stay empty and the
  // captured text is what can be checked.
  WalkBench bench(25, &display);
  bench.program.options.includeDirs = 0;
  bench.program.options.pauseEachPage = -1;
  addFiles(bench, "\\U", 22);
  bench.machine.keyDuringWait(1, 'x');
  bench.list("\\U");
  // Output still held in the sink has to reach the string before it is searched.
  output.flush();
  // Positioning has no effect in a stream of characters, so the eraser's 23 blanks follow the
  // prompt instead of covering it.
  const std::string prompt = "Hit any key to continue" + std::string(23, ' ');
  const std::size_t last = captured.find(fileLine("F022     TXT", "10"));
  ASSERT_NE(last, std::string::npos) << captured;
  // The prompt stays on the entry's line, since nothing can be moved in a
  // file; the summary begins on the next.
  EXPECT_NE(captured.find(prompt + "\r\n220 (45,056) Bytes", last), std::string::npos) << captured;
}

TEST(RunListing, WithoutASummaryEveryEntryEndsItsLine) {
  // Under /L with /E the directory lines are not counted: they too end their
  // lines, and so does the last entry, though no summary follows.
  struct {
    const char* label;
    bool recurse;
    std::vector<std::string> names;
  } cases[] = {
      {"/L", false, {".", "..", "A        TXT", "SUB1", "SUB2"}},
      {"/L /E",
       true,
       {".", "..", "A        TXT", "SUB1", "SUB2", ".", "..", "B        TXT", "DEEP", ".", "..",
        "C        TXT", ".", "..", "D        TXT"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    WalkBench bench;
    bench.program.options.showSummary = 0;
    bench.program.options.recurse = c.recurse ? -1 : 0;
    addTree(bench);
    bench.list("\\TOP");
    std::vector<std::string> names;
    for (const std::string& line : bench.screen.lines()) {
      // Looks back from the twelfth column for the last character that is not blank, which yields
      // the name form without the rest of the row. For a blank line npos + 1 is 0, so the name is
      // empty.
      names.push_back(line.substr(0, line.find_last_not_of(' ', 11) + 1));
    }
    // Without headers the start of a subdirectory can be recognised by its "." and ".." rows.
    // Comparing the whole list also catches two entries run together on one line.
    EXPECT_EQ(names, c.names);
    // Column 1 proves that the last entry ended its line.
    EXPECT_EQ(bench.screen.cursorColumn(), 1);
  }
}

TEST(Recursion, DepthFirstPreOrderWithAHeaderEach) {
  WalkBench bench;
  bench.program.options.recurse = -1;
  addTree(bench);
  bench.list("\\TOP");
  const std::vector<std::string> expected = {
      "Drive C: has no volume name",
      "Directory of C:\\TOP",
      dirLine("."),
      dirLine(".."),
      fileLine("A        TXT", "100"),
      dirLine("SUB1"),
      dirLine("SUB2"),
      "Directory of C:\\TOP\\SUB1",
      dirLine("."),
      dirLine(".."),
      fileLine("B        TXT", "200"),
      dirLine("DEEP"),
      "Directory of C:\\TOP\\SUB1\\DEEP",
      dirLine("."),
      dirLine(".."),
      fileLine("C        TXT", "300"),
      "Directory of C:\\TOP\\SUB2",
      dirLine("."),
      dirLine(".."),
      fileLine("D        TXT", "400"),
  };
  std::vector<std::string> lines = bench.trimmedLines();
  ASSERT_GE(lines.size(), expected.size() + 2);
  lines.resize(expected.size() + 2);
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(lines[i], expected[i]) << "line " << i;
  }
  EXPECT_EQ(lines[expected.size()].substr(0, 13), "1,000 (8,192)");
  EXPECT_EQ(lines[expected.size() + 1].substr(0, 9), "4  Files ");
  EXPECT_EQ(bench.machine.currentDirectoryOf('C'), "\\TOP");
  // Each of the 4 directories is searched once for its entries, and for its
  // subdirectories afresh before each of the 3 and once at the end.
  EXPECT_EQ(bench.machine.callCount(Operation::findFirst), 4 + 3 + 4);
  EXPECT_EQ(bench.screen.bellCount(), 0);
}

TEST(Recursion, AtTheRoot) {
  WalkBench bench;
  bench.program.options.recurse = -1;
  // The path of the subdirectory is built from a root that already ends in a backslash, so a
  // second one must not appear in the header.
  bench.machine.add({{"C:\\A.TXT", 0x20}, {"C:\\DOS\\B.TXT", 0x20}});
  bench.list("\\");
  EXPECT_EQ(bench.headers(),
            (std::vector<std::string>{"Directory of C:\\", "Directory of C:\\DOS"}));
  EXPECT_EQ(bench.machine.currentDirectoryOf('C'), "\\");
  EXPECT_TRUE(bench.listed("2  Files"));
}

TEST(Recursion, WhichSubdirectoriesAreWalked) {
  struct {
    const char* label;
    std::function<void(Options&)> set;
    std::vector<std::string> walked;
  } cases[] = {
      {"plain", [](Options&) {}, {"RO", "ARC"}},
      {"+H", [](Options& o) { o.includeHidden = -1; }, {"HID", "RO", "ARC"}},
      {"+S", [](Options& o) { o.includeSystem = -1; }, {"RO", "SYS", "ARC"}},
      {"-R", [](Options& o) { o.excludeReadOnly = -1; }, {"ARC"}},
      {"-A", [](Options& o) { o.excludeArchive = -1; }, {"RO"}},
      {"-D", [](Options& o) { o.includeDirs = 0; }, {"RO", "ARC"}},
      {"/A: the only-switches are not asked",
       [](Options& o) { o.onlyArchive = -1; },
       {"RO", "ARC"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    WalkBench bench;
    bench.program.options.recurse = -1;
    c.set(bench.program.options);
    // 0x10 marks a directory; the names tell the bit added to it: 2 hidden, 1 read-only, 4 system,
    // 0x20 archive. Each directory holds a file, and the headers show which of them were entered,
    // in the order of the entries.
    bench.machine.add({{"C:\\T\\HID", 0x12},
                       {"C:\\T\\HID\\X.TXT", 0x20},
                       {"C:\\T\\RO", 0x11},
                       {"C:\\T\\RO\\X.TXT", 0x20},
                       {"C:\\T\\SYS", 0x14},
                       {"C:\\T\\SYS\\X.TXT", 0x20},
                       {"C:\\T\\ARC", 0x30},
                       {"C:\\T\\ARC\\X.TXT", 0x20}});
    bench.list("\\T");
    std::vector<std::string> expected = {"Directory of C:\\T"};
    for (const std::string& name : c.walked) {
      expected.push_back("Directory of C:\\T\\" + name);
    }
    EXPECT_EQ(bench.headers(), expected);
  }
}

TEST(Recursion, WithoutDirectoryLines) {
  WalkBench bench;
  bench.program.options.recurse = -1;
  bench.program.options.includeDirs = 0;
  addTree(bench);
  bench.list("\\TOP");
  // Hiding the directory rows must not stop the walk: all four directories still have a header and
  // DEEP's file is listed.
  EXPECT_EQ(bench.headers().size(), 4u);
  EXPECT_FALSE(bench.listed("{DIR}"));
  EXPECT_TRUE(bench.listed("C        TXT"));
  EXPECT_TRUE(bench.listed("4  Files"));
}

TEST(Recursion, OnlyDirectoriesCountsTheSubdirectories) {
  WalkBench bench;
  bench.program.options.recurse = -1;
  bench.program.options.onlyDirs = -1;
  addTree(bench);
  bench.list("\\TOP");
  EXPECT_EQ(bench.headers().size(), 4u);
  EXPECT_FALSE(bench.listed("A        TXT"));
  EXPECT_TRUE(bench.listed(dirCell("DEEP")));
  // SUB1, SUB2 and DEEP count; the dot entries of the four directories do not.
  EXPECT_EQ(bench.program.listing.entryCount, 3);
  EXPECT_EQ(bench.trimmedLines().back().rfind("3  Directories ", 0), 0u);
  EXPECT_FALSE(bench.listed("Bytes"));
}

TEST(Recursion, NothingMatchingWritesOnlyTheHeaders) {
  WalkBench bench;
  bench.program.options.recurse = -1;
  addTree(bench);
  // No file matches, but the walk has to look into each directory to know that. The headers are
  // therefore written as it goes, and the message comes once, after the last of them, without a
  // bell.
  bench.list("\\TOP", "*.XYZ");
  const std::vector<std::string> lines = bench.trimmedLines();
  ASSERT_GE(lines.size(), 6u);
  EXPECT_EQ(lines[1], "Directory of C:\\TOP");
  EXPECT_EQ(lines[2], "Directory of C:\\TOP\\SUB1");
  EXPECT_EQ(lines[3], "Directory of C:\\TOP\\SUB1\\DEEP");
  EXPECT_EQ(lines[4], "Directory of C:\\TOP\\SUB2");
  EXPECT_EQ(lines[5], "No Matching Files Found");
  EXPECT_EQ(bench.screen.bellCount(), 0);
}

TEST(Recursion, BellOnlyWithoutRecursion) {
  WalkBench bench;
  bench.machine.add({{"C:\\E\\A.TXT", 0x20}});
  bench.list("\\E", "*.XYZ");
  // The same message in a listing without recursion does ring the bell, once.
  EXPECT_EQ(bench.screen.bellCount(), 1);
  const std::vector<std::string> lines = bench.trimmedLines();
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines[1], "Directory of C:\\E");
  EXPECT_EQ(lines[2], "No Matching Files Found");
}

TEST(Recursion, LinkedDirectoryIsListedNotWalked) {
  WalkBench bench;
  bench.program.options.recurse = -1;
  // The final true marks the entry as a link to a directory. A link may lead back to a directory
  // above it, and a walk that followed it might not end.
  bench.machine.add({{"C:\\T\\LINK", kDirectory, 0, "01-01-1992", "00:00", true},
                     {"C:\\T\\LINK\\INSIDE.TXT", 0x20},
                     {"C:\\T\\REAL", 0x10},
                     {"C:\\T\\REAL\\X.TXT", 0x20}});
  bench.list("\\T");
  EXPECT_TRUE(bench.listed(dirCell("LINK")));
  EXPECT_FALSE(bench.listed("INSIDE"));
  EXPECT_EQ(bench.headers(),
            (std::vector<std::string>{"Directory of C:\\T", "Directory of C:\\T\\REAL"}));
}

TEST(Recursion, NamesThatContainEachOther) {
  WalkBench bench;
  bench.program.options.recurse = -1;
  // GRAM is part of PROGRAMS. If the walked names were searched as one text, GRAM would seem to
  // have been visited and would be left out.
  bench.machine.add({{"C:\\P\\PROGRAMS", 0x10},
                     {"C:\\P\\PROGRAMS\\X.TXT", 0x20},
                     {"C:\\P\\GRAM", 0x10},
                     {"C:\\P\\GRAM\\Y.TXT", 0x20},
                     {"C:\\P\\README", 0x20},
                     {"C:\\P\\README.TXT", 0x20}});
  bench.list("\\P");
  EXPECT_EQ(bench.headers(),
            (std::vector<std::string>{"Directory of C:\\P", "Directory of C:\\P\\PROGRAMS",
                                      "Directory of C:\\P\\GRAM"}));
  EXPECT_TRUE(bench.listed("README      "));
  EXPECT_TRUE(bench.listed("README   TXT"));
  EXPECT_TRUE(bench.listed("4  Files"));
}

TEST(Recursion, TheSameNamesAtTheSameDepthUnderEverySibling) {
  // The walk keeps its levels for the next descent: what one directory's scan
  // walked must not keep a sibling's subdirectory of the same name from its walk.
  WalkBench bench;
  bench.program.options.recurse = -1;
  bench.machine.add({{"C:\\T\\A\\X\\Y\\1.TXT", 0x20},
                     {"C:\\T\\B\\X\\Y\\2.TXT", 0x20},
                     {"C:\\T\\C\\X\\3.TXT", 0x20}});
  // X occurs under A, B and C, and Y under two of them. If a level kept the names of its last use,
  // B would be listed but its X skipped.
  bench.list("\\T");
  EXPECT_EQ(
      bench.headers(),
      (std::vector<std::string>{
          "Directory of C:\\T", "Directory of C:\\T\\A", "Directory of C:\\T\\A\\X",
          "Directory of C:\\T\\A\\X\\Y", "Directory of C:\\T\\B", "Directory of C:\\T\\B\\X",
          "Directory of C:\\T\\B\\X\\Y", "Directory of C:\\T\\C", "Directory of C:\\T\\C\\X"}));
  EXPECT_TRUE(bench.listed("3  Files"));
  EXPECT_EQ(bench.machine.currentDirectoryOf('C'), "\\T");
}

// VEX /E on the typical disk, run whole, with one failure injected. The walk's
// calls in order: changeDirectory 1 into \ (the listed directory), findFirst
// 2 its entries, 3 its subdirectories; enterFoundDirectory 1 into \DOS,
// findFirst 4 its entries, 5 its subdirectories; enterFoundDirectory 2 into
// \DOS\UTIL, findFirst 6 its entries; then \TEMP.
struct UnreadableWalk : TypicalRun {
  UnreadableWalk(Operation operation, int number, int call) {
    machine.failOn(operation, number, machine.callCount(operation) + call);
    machine.setCommandTail("/E");
    status = vex::runVex(machine, console, video, &reports);
  }
  std::vector<std::string> trimmed() const {
    std::vector<std::string> out;
    for (const std::string& line : lines()) {
      const std::size_t first = line.find_first_not_of(' ');
      out.push_back(first == std::string::npos ? "" : line.substr(first));
    }
    return out;
  }
  // Where the walk went: the paths changed to, the subdirectories entered ("> DOS") and left ("<").
  std::vector<std::string> changes() const {
    std::vector<std::string> out;
    for (const std::string& line : machine.log()) {
      if (line.starts_with("changeDirectory ")) out.push_back(line.substr(16));
      if (line.starts_with("enterFoundDirectory ")) out.push_back("> " + line.substr(20));
      if (line.starts_with("leaveDirectory ")) out.push_back("<");
    }
    return out;
  }
  int status = -1;
  std::vector<std::string> reports;
};

const std::vector<std::string> kRootListing = {
    "Volume label of drive C: is : WORKDISK001",
    "Directory of C:\\",
    "COMMAND  COM    47,845   4-09-91  5:00a   ARC",
    "AUTOEXEC BAT       512   3-01-92  2:30p   ARC",
    "CONFIG   SYS       128   3-01-92  2:31p   ARC",
    "DOS           {DIR}      4-09-91  5:00a *     DIR",
    "TEMP          {DIR}      3-05-92  8:00a *     DIR",
};
const std::vector<std::string> kDosListing = {
    "Directory of C:\\DOS",
    ".             {DIR}      4-09-91  5:00a *     DIR",
    "..            {DIR}      4-09-91  5:00a *     DIR",
    "EDIT     COM       413   4-09-91  5:00a   ARC",
    "EDLIN    EXE    12,642   4-09-91  5:00a   ARC",
    "FORMAT   COM    22,916   4-09-91  5:00a   ARC",
    "UTIL          {DIR}      2-02-92  9:15a *     DIR",
};
const std::vector<std::string> kTempListing = {
    "Directory of C:\\TEMP",
    ".             {DIR}      3-05-92  8:00a *     DIR",
    "..            {DIR}      3-05-92  8:00a *     DIR",
};

// Puts the rows together in the order given, so that the cases below can show where the report
// replaces the rows of a directory.
std::vector<std::string> joined(std::initializer_list<std::vector<std::string>> parts) {
  std::vector<std::string> out;
  for (const std::vector<std::string>& part : parts)
    out.insert(out.end(), part.begin(), part.end());
  return out;
}

TEST(Recursion, ADirectoryThatMayNotBeReadIsReportedInItsPlace) {
  const std::vector<std::string> report = {"Disk Access Error"};
  struct Case {
    const char* name;
    Operation operation;
    int call;
    std::vector<std::string> walked;  // the rows before the summary
    std::vector<std::string> changes;
    std::string bytes;
    std::string files;
    std::string skipped;  // as its header names it
  } cases[] = {
      {"\\DOS may not be entered",
       Operation::enterFoundDirectory,
       1,
       joined({kRootListing, {"Directory of C:\\DOS"}, report, kTempListing}),
       {"\\", "> DOS", "> TEMP", "<", "C:\\", "\\"},
       "48,485 (53,248) Bytes",
       "3  Files",
       "C:\\DOS"},
      {"\\DOS may not be read",
       Operation::findFirst,
       4,
       joined({kRootListing, {"Directory of C:\\DOS"}, report, kTempListing}),
       {"\\", "> DOS", "<", "> TEMP", "<", "C:\\", "\\"},
       "48,485 (53,248) Bytes",
       "3  Files",
       "C:\\DOS"},
      {"\\DOS\\UTIL may not be read",
       Operation::findFirst,
       6,
       joined({kRootListing, kDosListing, {"Directory of C:\\DOS\\UTIL"}, report, kTempListing}),
       {"\\", "> DOS", "> UTIL", "<", "<", "> TEMP", "<", "C:\\", "\\"},
       "84,456 (94,208) Bytes",
       "6  Files",
       "C:\\DOS\\UTIL"},
  };
  for (const Case& c : cases) {
    UnreadableWalk run(c.operation, 75, c.call);
    std::vector<std::string> lines = run.trimmed();
    ASSERT_EQ(lines.size(), c.walked.size() + 2) << c.name << ":\n"
                                                 << ::testing::PrintToString(lines);
    EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.end() - 2), c.walked) << c.name;
    EXPECT_TRUE(lines[lines.size() - 2].starts_with(c.bytes))
        << c.name << ": " << lines[lines.size() - 2];
    EXPECT_TRUE(lines.back().starts_with(c.files)) << c.name << ": " << lines.back();
    // The report stands alone on its row, from column 1, in colour 4, with the bell.
    const auto at = std::find(lines.begin(), lines.end(), "Disk Access Error") - lines.begin();
    const Row row = run.screen.allRows()[static_cast<std::size_t>(at)];
    EXPECT_EQ(row[0].color, 4) << c.name;
    EXPECT_EQ(row[16].color, 4) << c.name;
    EXPECT_EQ(run.screen.bellCount(), 1) << c.name;
    EXPECT_EQ(run.status, 1) << c.name;
    EXPECT_EQ(run.reports, std::vector<std::string>{"Disk Access Error: " + c.skipped}) << c.name;
    EXPECT_EQ(run.changes(), c.changes) << c.name;
    EXPECT_EQ(run.machine.currentDirectoryOf('C'), "\\") << c.name;
  }
}

TEST(Recursion, TheListedDirectoryAndOtherFailuresStillEndTheRun) {
  struct Case {
    const char* name;
    Operation operation;
    int number;
    int call;
    std::string last;
  } cases[] = {
      {"75: the listed directory may not be read", Operation::findFirst, 75, 2,
       "Disk Access Error"},
      {"72 entering \\DOS", Operation::enterFoundDirectory, 72, 1,
       "Check your disk!!!!  Media Error reported!"},
      {"57 reading \\DOS", Operation::findFirst, 57, 4,
       "Error.               Arrrrrrrrrrrrrrrrrrrrgh!!!!!!"},
  };
  for (const Case& c : cases) {
    UnreadableWalk run(c.operation, c.number, c.call);
    const std::vector<std::string> lines = run.trimmed();
    ASSERT_FALSE(lines.empty()) << c.name;
    EXPECT_EQ(lines.back(), c.last) << c.name;
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "Directory of C:\\TEMP"), 0) << c.name;
    EXPECT_EQ(run.machine.currentDirectoryOf('C'), "\\") << c.name;
  }
}

// A tree that changes while the walk is under way: the walk goes into what
// a fresh search of each directory shows when the walk comes to it; one gone
// by the time the walk comes to it, enters it or searches it is passed over
// as if the search had not returned it (no header, no report, status 0).
TEST(Recursion, ATreeChangedDuringTheWalkIsWalkedAsItIsWhenReached) {
  const auto removeB = [](MemoryMachine& m) { m.remove("C:\\T\\B"); };
  const auto addD = [](MemoryMachine& m) { m.add({"C:\\T\\D\\D.TXT", 0x20, 50}); };
  const std::vector<std::string> withoutB = {"Directory of C:\\T", "Directory of C:\\T\\A",
                                             "Directory of C:\\T\\C"};
  struct Case {
    const char* name;
    std::function<void(MemoryMachine&)> script;
    std::vector<std::string> headers;
    std::string bytes;
  } cases[] = {
      // Searches: T's entries, T's subdirectories, then A's entries: 3.
      {"B removed while A is listed",
       [&](MemoryMachine& m) { m.atCall(Operation::findFirst, 3, removeB); }, withoutB,
       "40 (4,096) Bytes"},
      {"D made while A is listed",
       [&](MemoryMachine& m) { m.atCall(Operation::findFirst, 3, addD); },
       {"Directory of C:\\T", "Directory of C:\\T\\A", "Directory of C:\\T\\B",
        "Directory of C:\\T\\B\\INNER", "Directory of C:\\T\\C", "Directory of C:\\T\\D"},
       "150 (10,240) Bytes"},
      {"B removed and D made while A is listed",
       [&](MemoryMachine& m) {
         m.atCall(Operation::findFirst, 3, removeB);
         m.atCall(Operation::findFirst, 3, addD);
       },
       {"Directory of C:\\T", "Directory of C:\\T\\A", "Directory of C:\\T\\C",
        "Directory of C:\\T\\D"},
       "90 (6,144) Bytes"},
      {"B removed as the walk enters it",
       [&](MemoryMachine& m) { m.atCall(Operation::enterFoundDirectory, 2, removeB); }, withoutB,
       "40 (4,096) Bytes"},
      {"B removed once entered",
       [&](MemoryMachine& m) { m.atCall(Operation::enterFoundDirectory, 2, removeB, true); },
       withoutB, "40 (4,096) Bytes"},
  };
  for (const Case& c : cases) {
    WalkBench bench;
    bench.program.options.recurse = -1;
    bench.machine.add({{"C:\\T\\A\\A.TXT", 0x20, 10},
                       {"C:\\T\\B\\B.TXT", 0x20, 20},
                       {"C:\\T\\B\\INNER\\I.TXT", 0x20, 40},
                       {"C:\\T\\C\\C.TXT", 0x20, 30}});
    c.script(bench.machine);
    // The run ended would be a failure report ending the walk.
    EXPECT_NO_THROW(bench.list("\\T")) << c.name;
    EXPECT_EQ(bench.headers(), c.headers) << c.name;
    const std::vector<std::string> lines = bench.trimmedLines();
    ASSERT_GE(lines.size(), 2u) << c.name;
    EXPECT_TRUE(lines[lines.size() - 2].starts_with(c.bytes))
        << c.name << ": " << lines[lines.size() - 2];
    // Nothing between the last entry and the summary but its line end.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), ""), 0) << c.name;
    EXPECT_EQ(bench.program.exitStatus, 0) << c.name;
    EXPECT_TRUE(bench.program.failureReports.empty()) << c.name;
    EXPECT_EQ(bench.machine.currentDirectoryOf('C'), "\\T") << c.name;
  }
}

// The scan for subdirectories as first described: from the first entry every time.
std::vector<std::string> rescanOrder(Program& program) {
  std::vector<std::string> order;
  for (;;) {
    int status = 0;
    std::string found;
    // 63 sets all six attribute bits, so hidden and system entries are found as well and
    // qualifiesForRecursion decides. The specification ends in a NUL, as in the driver.
    program.dos.findFirst(std::string("*.*") + '\0', 63, status);
    while (status == 0 && found.empty()) {
      int attribute = 0;
      program.dos.entryAttribute(attribute);
      // The name is written into a buffer of 12, room for eight characters, a dot and three more,
      // and then cut to the length reported.
      std::string name(12, ' ');
      int length = 0;
      program.dos.entryName(name, length);
      name.resize(static_cast<std::size_t>(length));
      // Without the names already in order the first subdirectory would be found again on each
      // pass and the outer loop would not end. The dot entries are directories too and have to be
      // kept out by name.
      if (qualifiesForRecursion(program, attribute) && name != "." && name != ".." &&
          std::find(order.begin(), order.end(), name) == order.end()) {
        found = name;
      }
      program.dos.findNext(status);
    }
    // A whole pass without a new name means that all have been given.
    if (found.empty()) {
      return order;
    }
    order.push_back(found);
  }
}

TEST(NextSubdirectory, ResumedScanGivesTheRescanOrder) {
  WalkBench bench;
  bench.program.options.includeHidden = -1;
  bench.machine.add({{"C:\\P\\PROGRAMS", 0x10},
                     {"C:\\P\\A.TXT", 0x20},
                     {"C:\\P\\GRAM", 0x10},
                     {"C:\\P\\HIDDEN", 0x12},
                     {"C:\\P\\SYSTEM", 0x14},
                     {"C:\\P\\B.TXT", 0x20},
                     {"C:\\P\\PROG", 0x10},
                     {"C:\\P\\Z", 0x10},
                     {"C:\\Q\\X.TXT", 0x20}});
  bench.machine.changeDirectory("\\P");
  const std::vector<std::string> expected = rescanOrder(bench.program);
  ASSERT_EQ(expected, (std::vector<std::string>{"PROGRAMS", "GRAM", "HIDDEN", "PROG", "Z"}));

  const int stepsBefore = bench.machine.callCount(Operation::findNext);
  SubdirectoryScan scan;
  std::vector<std::string> order;
  for (std::string name = nextSubdirectory(bench.program, scan); !name.empty();
       name = nextSubdirectory(bench.program, scan)) {
    order.push_back(name);
    scan.visitedNames.insert(name);
    // What the walk of the subdirectory does to the shared find record.
    int status = 0;
    bench.program.dos.findFirst(std::string("\\Q\\*.*") + '\0', 63, status);
  }
  EXPECT_EQ(order, expected);
  // Each search begins afresh, then resumes where the last one left off: the
  // 10 entries are stepped over once, not once for every subdirectory.
  EXPECT_LE(bench.machine.callCount(Operation::findNext) - stepsBefore, 10 + 5);
  EXPECT_EQ(nextSubdirectory(bench.program, scan), "");
}

TEST(NextSubdirectory, EmptyDirectoryAndRoot) {
  WalkBench bench;
  bench.machine.add({{"C:\\EMPTY", 0x10}, {"C:\\FILE.TXT", 0x20}});
  bench.machine.changeDirectory("\\EMPTY");
  // A scan belongs to one directory, so the root below gets a fresh one. The empty directory still
  // has its dot entries, which must not be given.
  SubdirectoryScan scan;
  EXPECT_EQ(nextSubdirectory(bench.program, scan), "");
  bench.machine.changeDirectory("\\");
  SubdirectoryScan rootScan;
  EXPECT_EQ(nextSubdirectory(bench.program, rootScan), "EMPTY");
}

TEST(WalkedNames, EveryNameItsOwnKey) {
  WalkedNames names;
  // The lengths run from the empty name through 8 and 12 characters to 13, one more than a full
  // 8.3 name has.
  const std::string_view held[] = {
      "",    "A",          "PROG", "PROGRAMS", "PROGRAMS.TXT", "LONGNAME.EXT", "THIRTEENCHARS",
      "A B", "PROGRAMS.TX"};
  for (std::string_view name : held) {
    names.insert(name);
  }
  for (std::string_view name : held) {
    EXPECT_TRUE(names.contains(name)) << name;
  }
  // Prefixes, extensions and case of names held are names of their own.
  for (std::string_view name : {"AB", "PRO", "PROGRAM", "PROGRAMS.T", "a", "prog", "LONGNAME.EX",
                                "THIRTEENCHAR", "A  B", " A"}) {
    EXPECT_FALSE(names.contains(name)) << name;
  }
  // Clearing must remove each of them, the empty name too, since the set may be used again for
  // another directory.
  names.clear();
  for (std::string_view name : held) {
    EXPECT_FALSE(names.contains(name)) << name;
  }
}

// A scan gives its names in ascending order as a rule; a FAT directory's
// order, or one changed during the walk, is any order at all.
TEST(WalkedNames, AnyOrderOfTheNames) {
  // Ascending, descending and mixed orders, and one in which names are inserted twice; a repeated
  // insertion must change nothing.
  const std::vector<std::vector<std::string_view>> orders = {
      {"A", "AB", "B", "BA", "PROG", "PROGRAMS", "Z"},
      {"Z", "PROGRAMS", "PROG", "BA", "B", "AB", "A"},
      {"PROG", "A", "Z", "AB", "PROGRAMS", "BA", "B"},
      {"B", "A", "A", "BA", "AB", "AB"},
  };
  for (const auto& order : orders) {
    SCOPED_TRACE(order.front());
    WalkedNames names;
    for (std::size_t i = 0; i < order.size(); ++i) {
      names.insert(order[i]);
      // Each name held from its insertion on, and none before.
      for (std::size_t j = 0; j < order.size(); ++j) {
        // Looks for the name among the first i + 1 of the order. With repeated names the first
        // occurrence counts: in the last order A is held from its first insertion and stays so
        // after the second.
        const bool inserted =
            std::find(order.begin(), order.begin() + i + 1, order[j]) != order.begin() + i + 1;
        EXPECT_EQ(names.contains(order[j]), inserted) << order[j] << " after " << order[i];
      }
    }
    // These would sort between names that are held, AA between A and AB and PROGRAM between PROG
    // and PROGRAMS, where a near match is most likely to be taken for a hit.
    EXPECT_FALSE(names.contains("AA"));
    EXPECT_FALSE(names.contains("PROGRAM"));
    names.clear();
    for (std::string_view name : order) {
      EXPECT_FALSE(names.contains(name)) << name;
    }
  }
}

TEST(QualifiesForRecursion, AttributeRules) {
  struct {
    int attribute;
    std::function<void(Options&)> set;
    int result;
  } cases[] = {
      {0x10, [](Options&) {}, -1},
      {0x20, [](Options&) {}, 0},
      {0x00, [](Options&) {}, 0},
      // 40h is no mark of the host's: a FAT entry may carry it.
      {0x50, [](Options&) {}, -1},
      {0x11, [](Options&) {}, -1},
      {0x11, [](Options& o) { o.excludeReadOnly = -1; }, 0},
      {0x30, [](Options&) {}, -1},
      {0x30, [](Options& o) { o.excludeArchive = -1; }, 0},
      {0x14, [](Options&) {}, 0},
      {0x14, [](Options& o) { o.includeSystem = -1; }, -1},
      {0x12, [](Options&) {}, 0},
      {0x12, [](Options& o) { o.includeHidden = -1; }, -1},
      {0x16, [](Options& o) { o.includeHidden = -1; }, 0},
      {0x16, [](Options& o) { o.includeHidden = o.includeSystem = -1; }, -1},
      {0x10, [](Options& o) { o.includeDirs = 0; }, -1},
      {0x10, [](Options& o) { o.onlyArchive = o.onlyHidden = o.onlyReadOnly = -1; }, -1},
  };
  // A directory qualifies unless it is hidden or system without the matching switch, or read-only
  // or archive when those are excluded. 0x16 is both hidden and system and so needs both switches.
  // Neither includeDirs nor the only-switches matter: they govern what is shown, not what is
  // walked.
  for (const auto& c : cases) {
    WalkBench bench;
    c.set(bench.program.options);
    EXPECT_EQ(qualifiesForRecursion(bench.program, c.attribute), c.result)
        << std::hex << c.attribute;
  }
}

TEST(QualifiesForRecursion, ALinkToADirectoryIsNeverEntered) {
  WalkBench bench;
  bench.program.options.includeHidden = bench.program.options.includeSystem = -1;
  // The attribute passed in is the same 0x10 or not linked; the mark is read from the find record,
  // which therefore has to hold the entry in question at the time of the call.
  bench.machine.findRecord().linkedDirectory = true;
  EXPECT_EQ(qualifiesForRecursion(bench.program, 0x10), 0);
  bench.machine.findRecord().linkedDirectory = false;
  EXPECT_EQ(qualifiesForRecursion(bench.program, 0x10), -1);
}

TEST(StdoutIsDevice, BitSeven) {
  struct {
    int word;
    int result;
  } cases[] = {{0x80, -1}, {0xFF, -1}, {0x80D3, -1}, {0x00, 0}, {0x7F, 0}, {0x0100, 0}};
  // 0x7F has all the lower bits set and 0x0100 a higher one, and both count as files; 0x80D3 is a
  // device because bit 7 is set among others.
  for (const auto& c : cases) {
    WalkBench bench;
    bench.machine.setDeviceInfo(c.word);
    EXPECT_EQ(stdoutIsDevice(bench.program), c.result) << std::hex << c.word;
  }
}

// Stop keys: the run ends through the restore, which puts back the start state.
void expectRestored(const WalkBench& bench) {
  // These are the homeDrive, startDir and homeDir that WalkBench set. The listing had left C:
  // current and in another directory, so the first two can hold only if the restore ran.
  EXPECT_EQ(bench.machine.currentDrive(), "D:");
  EXPECT_EQ(bench.machine.currentDirectoryOf('C'), "\\");
  EXPECT_EQ(bench.machine.currentDirectoryOf('D'), "\\WORK");
}

TEST(StopKeys, InTheEntryLoop) {
  for (const int key : {kKeyCtrlC, kKeyEsc}) {
    WalkBench bench;
    bench.program.options.recurse = -1;
    addTree(bench);
    // Each entry takes two polls, so six are used up by ".", ".." and A.TXT, and the seventh stops
    // the walk before SUB1 is written.
    bench.machine.keyAtPoll(7, key);  // the walk's poll before its fourth entry, SUB1
    EXPECT_THROW(bench.list("\\TOP"), RunEnded);
    EXPECT_TRUE(bench.listed("A        TXT"));
    EXPECT_FALSE(bench.listed(dirCell("SUB1")));
    expectRestored(bench);
  }
}

TEST(StopKeys, InTheSubdirectoryLoop) {
  for (const int key : {kKeyCtrlC, kKeyEsc}) {
    WalkBench bench;
    bench.program.options.recurse = -1;
    bench.machine.add(
        {{"C:\\TOP\\A.TXT", 0x20}, {"C:\\TOP\\SUB", 0x10}, {"C:\\TOP\\SUB\\B", 0x20}});
    // ".", "..", A.TXT and SUB take two polls each: poll 9 is the subdirectory loop's.
    bench.machine.keyAtPoll(9, key);
    EXPECT_THROW(bench.list("\\TOP"), RunEnded);
    EXPECT_TRUE(bench.listed(dirCell("SUB")));
    EXPECT_EQ(bench.headers(), std::vector<std::string>{"Directory of C:\\TOP"});
    EXPECT_EQ(bench.machine.pollCount(), 9);
    expectRestored(bench);
  }
}

TEST(StopKeys, InThePagePause) {
  for (const int key : {kKeyCtrlC, kKeyEsc}) {
    WalkBench bench;
    bench.program.options.includeDirs = 0;
    bench.program.options.pauseEachPage = -1;
    addFiles(bench, "\\U", 30);
    bench.machine.keyDuringWait(1, key);
    EXPECT_THROW(bench.list("\\U"), RunEnded);
    // The prompt stays where it was written.
    expectSpans(bench.screen.row(25), {{30, 52, "Hit any key to continue", 31}});
    // F022 ends the first page, so F023 would be the next entry written.
    EXPECT_FALSE(bench.listed("F023"));
    expectRestored(bench);
  }
}

TEST(StopKeys, OtherKeysAreDropped) {
  WalkBench bench;
  bench.program.options.recurse = -1;
  bench.program.options.pauseEachPage = -1;
  addTree(bench);
  addFiles(bench, "\\TOP", 30);
  bench.machine.keyAtPoll(1, 'q');
  bench.machine.keyAtPoll(2, 256 + 72);      // Up
  bench.machine.keyAtPoll(3, 256);           // Ctrl+Break
  bench.machine.keyDuringWait(1, 256 + 80);  // Down
  bench.machine.keyDuringWait(2, 256 + 75);  // Left
  bench.list("\\TOP");
  EXPECT_EQ(bench.headers().size(), 4u);
  EXPECT_TRUE(bench.listed("34  Files"));
  EXPECT_EQ(bench.machine.currentDirectoryOf('C'), "\\TOP");
}

}  // namespace
}  // namespace vex::test
