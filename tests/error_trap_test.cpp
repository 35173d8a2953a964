#include "run/error_trap.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "control/error_handlers.h"
#include "control/program_flow.h"
#include "platform/forwarding_services.h"
#include "run/program.h"
#include "run/run_end.h"
#include "support/program_run.h"

namespace vex::test {
namespace {

const std::string kUnexpected = "Error.               Arrrrrrrrrrrrrrrrrrrrgh!!!!!!";

// Home is C:\TEMP; the run lists D:\WORK, whose drive starts at its root.
// The calls of VEX D:\WORK\*.* in order: getDiskSpace 1 (D:); findFirst 1,
// the volume label; changeDirectory 1, the probe of \WORK\*.*; changeDirectory
// 2, into \WORK; findFirst 2, the walk; changeDirectory 3 and 4, the restore.
struct TrapRun : TypicalRun {
  TrapRun() {
    machine.changeDirectory("\\TEMP");
    DriveSetup d;
    d.letter = 'D';
    machine.addDrive(d);
    machine.add({{"D:\\WORK", kDirectory}, {"D:\\WORK\\PLAN.TXT", kArchive, 100}});
  }
  static constexpr const char* kTail = "D:\\WORK\\*.*";
  // Fails the operation's call-th call of the run, not counting the setup's.
  void failAt(Operation operation, int number, int call, int times = 1) {
    machine.failOn(operation, number, machine.callCount(operation) + call, times);
  }
  int run() { return ProgramRun::run(kTail); }

  bool listed() const {
    for (const std::string& line : lines()) {
      if (line.starts_with("PLAN     TXT")) return true;
    }
    return false;
  }
  void expectFullyRestored(const std::string& what) const {
    EXPECT_EQ(machine.currentDrive(), "C:") << what;
    EXPECT_EQ(machine.currentDirectoryOf('C'), "\\TEMP") << what;
    EXPECT_EQ(machine.currentDirectoryOf('D'), "\\") << what;
  }
  // The last line shown is the message, in colour 4.
  void expectEndsWith(const std::string& message, const std::string& what) const {
    const std::vector<std::string> shown = lines();
    ASSERT_FALSE(shown.empty()) << what;
    EXPECT_EQ(shown.back(), message) << what;
    const std::vector<Row> rows = screen.allRows();
    EXPECT_EQ(rows[shown.size() - 1][0].color, 4) << what;
  }
};

struct Place {
  Operation operation;
  int call;
  const char* name;
};

TEST(ErrorTrap, EveryNumberAtADirectoryChangeASearchAndTheDiskSpace) {
  const std::vector<Place> places = {
      {Operation::changeDirectory, 2, "the change into \\WORK"},
      {Operation::findFirst, 2, "the walk's search"},
      {Operation::getDiskSpace, 1, "the disk space"},
  };
  struct Outcome {
    int number;
    std::string message;
    int bells;
    std::string report;  // as the host repeats it on standard error
  };
  const std::vector<Outcome> outcomes = {
      {25, "Disk Drive Error", 1, "Disk Drive Error"},
      {75, "Disk Access Error", 1, "Disk Access Error"},
      {72, "Check your disk!!!!  Media Error reported!", 0,
       "Check your disk!!!!  Media Error reported!"},
      {76, "Invalided Pathway.......", 1, "Invalided Pathway"},
      {5, kUnexpected, 5, kUnexpected},
      {6, kUnexpected, 5, kUnexpected},
      {27, kUnexpected, 5, kUnexpected},
      {57, kUnexpected, 5, kUnexpected},
      {68, kUnexpected, 5, kUnexpected},
      {70, kUnexpected, 5, kUnexpected},
  };
  for (const Place& place : places) {
    for (const Outcome& outcome : outcomes) {
      const std::string what = std::to_string(outcome.number) + " at " + place.name;
      TrapRun run;
      run.failAt(place.operation, outcome.number, place.call);
      EXPECT_EQ(run.run(), 1) << what;
      EXPECT_EQ(run.reports, std::vector<std::string>{outcome.report}) << what;
      EXPECT_FALSE(run.listed()) << what;
      EXPECT_EQ(run.screen.bellCount(), outcome.bells) << what;
      if (outcome.bells == 5) {
        // The message, then each bell on a line of its own.
        run.expectEndsWith(kUnexpected, what);
        EXPECT_EQ(run.screen.cursorColumn(), 1) << what;
      } else {
        run.expectEndsWith(outcome.message, what);
      }
      if (outcome.number != 76) {
        run.expectFullyRestored(what);
        continue;
      }
      // Only the home drive and its directory go back; the listed drive
      // keeps the directory it was in.
      EXPECT_EQ(run.machine.currentDrive(), "C:") << what;
      EXPECT_EQ(run.machine.currentDirectoryOf('C'), "\\TEMP") << what;
      const bool enteredWork = place.operation == Operation::findFirst;
      EXPECT_EQ(run.machine.currentDirectoryOf('D'), enteredWork ? "\\WORK" : "\\") << what;
    }
  }
}

TEST(ErrorTrap, APathThatDoesNotExist) {
  TrapRun run;
  EXPECT_EQ(run.ProgramRun::run("D:\\NOSUCH\\*.*"), 1);
  EXPECT_EQ(run.reports, std::vector<std::string>{"Invalided Pathway"});
  EXPECT_EQ(run.lines(), std::vector<std::string>{"Invalided Pathway......."});
  EXPECT_EQ(run.screen.cell(1, 1).color, 4);
  EXPECT_EQ(run.screen.bellCount(), 1);
  EXPECT_EQ(run.machine.currentDrive(), "C:");
  EXPECT_EQ(run.machine.currentDirectoryOf('C'), "\\TEMP");
}

TEST(ErrorTrap, DiskNotReadyRetriesUntilTheDriveIsReady) {
  for (Operation operation : {Operation::getDiskSpace, Operation::findFirst}) {
    TrapRun run;
    run.failAt(operation, 71, operation == Operation::findFirst ? 2 : 1, 3);
    // A drive that became ready is no failure.
    EXPECT_EQ(run.run(), 0);
    EXPECT_TRUE(run.reports.empty());
    const std::vector<std::string> lines = run.lines();
    ASSERT_GE(lines.size(), 6u);
    // Where the prompts stand: first on the screen, or after the headers.
    std::size_t first = 0;
    while (first < lines.size() && !lines[first].starts_with("Disk not ready")) ++first;
    ASSERT_LE(first + 6, lines.size());
    for (std::size_t i = first; i < first + 6; i += 2) {
      EXPECT_EQ(lines[i], "Disk not ready.........." + std::string(15, ' ') + "RETRYING...");
      EXPECT_EQ(lines[i + 1], "Hit [Esc] to Abort");
    }
    // The four trailing blanks are written, in red.
    const std::vector<Row> rows = run.screen.allRows();
    const Row& hit = rows[first + 1];
    for (int column = 1; column <= 22; ++column) EXPECT_EQ(hit[column - 1].color, 4) << column;
    EXPECT_EQ(hit[22].color, 7);
    EXPECT_EQ(rows[first][0].color, 4);
    EXPECT_EQ(run.screen.bellCount(), 3);
    EXPECT_EQ(run.machine.waitCount(), 3);
    EXPECT_EQ(run.machine.ticksWaited(), 3 * 18);
    // The retried operation succeeded: the run carries on to its end.
    EXPECT_TRUE(run.listed());
    EXPECT_NE(lines.back().find("disk bytes free"), std::string::npos);
    run.expectFullyRestored("after the retries");
  }
}

TEST(ErrorTrap, WithoutAKeyboardADriveNotReadyIsReportedOnceAndEndsTheRun) {
  TrapRun run;
  run.machine.setKeyboard(false);
  run.failAt(Operation::findFirst, 71, 2, 1000);
  EXPECT_EQ(run.run(), 1);
  EXPECT_EQ(run.reports, std::vector<std::string>{"Disk not ready"});
  EXPECT_EQ(run.machine.waitCount(), 0);
  EXPECT_EQ(run.screen.bellCount(), 1);
  EXPECT_EQ(run.lines().back(), "Hit [Esc] to Abort");
  EXPECT_FALSE(run.listed());
  run.expectFullyRestored("without a keyboard");
}

TEST(ErrorTrap, AStopKeyEndsTheRetriesThroughTheRestore) {
  for (int key : {kKeyEsc, kKeyCtrlC}) {
    TrapRun run;
    run.failAt(Operation::findFirst, 71, 2, 1000);
    run.machine.keyDuringWait(2, key);
    // The key gave up the wait for a drive that never became ready.
    EXPECT_EQ(run.run(), 1) << key;
    EXPECT_EQ(run.reports, std::vector<std::string>{"Disk not ready"}) << key;
    // The key ends the second wait; the third prompt's poll takes it.
    EXPECT_EQ(run.machine.waitCount(), 2) << key;
    EXPECT_EQ(run.screen.bellCount(), 3) << key;
    EXPECT_EQ(run.lines().back(), "Hit [Esc] to Abort") << key;
    EXPECT_FALSE(run.listed()) << key;
    run.expectFullyRestored("stop key " + std::to_string(key));
  }
  // A key already waiting stops the retries before the first wait.
  TrapRun run;
  run.failAt(Operation::getDiskSpace, 71, 1, 1000);
  run.machine.keyAtPoll(1, kKeyEsc);
  run.run();
  EXPECT_EQ(run.machine.waitCount(), 0);
  EXPECT_EQ(run.screen.bellCount(), 1);
  run.expectFullyRestored("Esc before the first wait");
}

TEST(ErrorTrap, AnotherKeyOnlyCutsTheWaitShort) {
  TrapRun run;
  run.failAt(Operation::getDiskSpace, 24, 1, 3);
  run.machine.keyDuringWait(1, 'X');
  run.run();
  EXPECT_EQ(run.machine.waitCount(), 3);
  EXPECT_LT(run.machine.ticksWaited(), 3 * 18);
  EXPECT_EQ(run.screen.bellCount(), 3);
  EXPECT_TRUE(run.listed());
  run.expectFullyRestored("a key other than Esc");
}

TEST(ErrorTrap, AProbeAnswersOnlyPathNotFound) {
  // The probe of \WORK\*.* is changeDirectory 1: 76 there is the answer "no".
  {
    TrapRun run;
    run.failAt(Operation::changeDirectory, 76, 1);
    EXPECT_EQ(run.run(), 0);
    EXPECT_TRUE(run.reports.empty());
    EXPECT_TRUE(run.listed());
    EXPECT_EQ(run.screen.bellCount(), 0);
  }
  // Any other number is reported as everywhere else.
  {
    TrapRun run;
    run.failAt(Operation::changeDirectory, 75, 1);
    run.run();
    run.expectEndsWith("Disk Access Error", "75 in a probe");
    EXPECT_FALSE(run.listed());
    run.expectFullyRestored("75 in a probe");
  }
  // A drive that is not ready shows the prompt; the probe is then run again.
  {
    TrapRun run;
    run.failAt(Operation::changeDirectory, 71, 1);
    run.run();
    EXPECT_EQ(run.lines()[0], "Disk not ready.........." + std::string(15, ' ') + "RETRYING...");
    EXPECT_EQ(run.machine.waitCount(), 1);
    EXPECT_TRUE(run.listed());
    run.expectFullyRestored("71 in a probe");
  }
}

TEST(ErrorTrap, AFailureInsideAHandlerEndsTheRunAtOnce) {
  // The restore that "Disk Access Error" asks for fails on its first change.
  {
    TrapRun run;
    run.failAt(Operation::findFirst, 75, 2);
    run.failAt(Operation::changeDirectory, 57, 3);
    EXPECT_EQ(run.run(), 1);
    EXPECT_EQ(run.reports, std::vector<std::string>{"Disk Access Error"});
    run.expectEndsWith("Disk Access Error", "57 in the restore");
    EXPECT_EQ(run.screen.bellCount(), 1);
    EXPECT_EQ(run.machine.currentDrive(), "D:");
    EXPECT_EQ(run.machine.currentDirectoryOf('D'), "\\WORK");
  }
  // The 76 handler's own change to the home directory finds no drive ready:
  // no prompt, no retry.
  {
    TrapRun run;
    run.failAt(Operation::findFirst, 76, 2);
    run.failAt(Operation::changeDirectory, 71, 3);
    const int changesBefore = run.machine.callCount(Operation::changeDirectory);
    run.run();
    run.expectEndsWith("Invalided Pathway.......", "71 in the 76 handler");
    EXPECT_EQ(run.machine.waitCount(), 0);
    // The failed change is not run again.
    EXPECT_EQ(run.machine.callCount(Operation::changeDirectory), changesBefore + 3);
  }
}

// The machine, except that the host gives a slow wait up for a stop key or
// signal (StopAsked): at the searchAt-th findFirst, and then, when told,
// at every directory change besides.
class GivesUpWaits final : public ForwardingDosServices {
 public:
  GivesUpWaits(MemoryMachine& machine, int searchAt, bool changesToo)
      : ForwardingDosServices(machine), searchAt_(searchAt), changesToo_(changesToo) {}

  void changeDirectory(std::string_view path) override {
    if (stopped_ && changesToo_) throw StopAsked{};
    services_.changeDirectory(path);
  }
  void enterFoundDirectory(const FindRecord& found) override {
    if (stopped_ && changesToo_) throw StopAsked{};
    services_.enterFoundDirectory(found);
  }
  void leaveDirectory(std::string_view drive) override {
    if (stopped_ && changesToo_) throw StopAsked{};
    services_.leaveDirectory(drive);
  }
  void findFirst(std::string_view spec, int attributes, int& status) override {
    if (++searches_ == searchAt_) {
      stopped_ = true;
      throw StopAsked{};
    }
    services_.findFirst(spec, attributes, status);
  }

 private:
  int searchAt_;
  bool changesToo_;
  int searches_ = 0;
  bool stopped_ = false;
};

TEST(ErrorTrap, AWaitGivenUpForAStopEndsTheRunAsAStopKeyDoes) {
  // The walk's search of D:\WORK is given up: no report, status 0, and the
  // start state is put back.
  {
    TrapRun run;
    GivesUpWaits host(run.machine, 2, false);
    run.machine.setCommandTail(TrapRun::kTail);
    EXPECT_EQ(runVex(host, run.console, run.video, &run.reports), 0);
    EXPECT_TRUE(run.reports.empty());
    EXPECT_FALSE(run.listed());
    EXPECT_EQ(run.screen.bellCount(), 0);
    run.expectFullyRestored("a search given up");
  }
  // The restore gives up as well (the same slow server): the run ends there.
  {
    TrapRun run;
    GivesUpWaits host(run.machine, 2, true);
    run.machine.setCommandTail(TrapRun::kTail);
    EXPECT_EQ(runVex(host, run.console, run.video, &run.reports), 0);
    EXPECT_TRUE(run.reports.empty());
    EXPECT_FALSE(run.listed());
    EXPECT_EQ(run.machine.currentDirectoryOf('D'), "\\WORK") << "nothing put back";
  }
}

TEST(ErrorTrap, TryChangeDirectoryAnswersAndLeavesTheGeneralHandlerActive) {
  TrapRun run;
  Program program(run.machine, run.console, run.video, handleFailure);
  EXPECT_EQ(tryChangeDirectory(program, "\\DOS"), -1);
  EXPECT_EQ(run.machine.currentDirectoryOf('C'), "\\DOS");
  EXPECT_EQ(tryChangeDirectory(program, "\\COMMAND.COM"), 0);
  EXPECT_EQ(tryChangeDirectory(program, std::string("\\NOSUCH") + '\0' + "\\DOS"), 0);
  EXPECT_EQ(run.machine.currentDirectoryOf('C'), "\\DOS");
  EXPECT_EQ(program.trap.activeHandler, ActiveHandler::general);
  EXPECT_TRUE(run.lines().empty());
}

// A copy of the find record as a search of the current directory leaves it at the entry.
FindRecord foundEntry(Program& program, std::string_view name) {
  int status = 0;
  program.dos.findFirst(std::string("*.*") + '\0', 63, status);
  while (status == 0 && program.dos.findRecord().entryName() != name) {
    program.dos.findNext(status);
  }
  EXPECT_EQ(status, 0) << name;
  return program.dos.findRecord();
}

TEST(ErrorTrap, TheWalkStepsAnswerTheirNumbersAndLeaveTheGeneralHandlerActive) {
  TrapRun run;
  Program program(run.machine, run.console, run.video, handleFailure);
  program.dos.changeDirectory("\\");
  EXPECT_EQ(tryEnterSubdirectory(program, foundEntry(program, "DOS")), WalkStep::done);
  EXPECT_EQ(run.machine.currentDirectoryOf('C'), "\\DOS");
  program.dos.leaveDirectory("C:");
  // Entering: may not (75), damage (57), gone (76); nothing changes.
  const std::pair<int, WalkStep> entering[] = {
      {75, WalkStep::skipped}, {57, WalkStep::damaged}, {76, WalkStep::gone}};
  for (const auto& [number, step] : entering) {
    run.failAt(Operation::enterFoundDirectory, number, 1);
    EXPECT_EQ(tryEnterSubdirectory(program, foundEntry(program, "TEMP")), step) << number;
    EXPECT_EQ(run.machine.currentDirectoryOf('C'), "\\") << number;
  }
  int status = 99;
  const std::string spec = std::string("*.*") + '\0';
  EXPECT_EQ(trySearchSubdirectory(program, spec, kDirectory, status), WalkStep::done);
  EXPECT_EQ(status, 0);
  run.failAt(Operation::findFirst, 75, 1);
  EXPECT_EQ(trySearchSubdirectory(program, spec, kDirectory, status), WalkStep::skipped);
  EXPECT_EQ(program.trap.activeHandler, ActiveHandler::general);
  // The answers print nothing and fail nothing: the walk's report does.
  EXPECT_TRUE(run.lines().empty());
  EXPECT_EQ(program.exitStatus, 0);
  reportSkippedDirectory(program, "C:\\TEMP");
  // The screen shows the report alone, below the directory's header; the
  // report for standard error names the directory.
  EXPECT_EQ(run.lines(), std::vector<std::string>{"Disk Access Error"});
  EXPECT_EQ(run.screen.cell(1, 1).color, 4);
  EXPECT_EQ(run.screen.bellCount(), 1);
  EXPECT_EQ(program.exitStatus, 1);
  EXPECT_EQ(program.failureReports, std::vector<std::string>{"Disk Access Error: C:\\TEMP"});
  program.console.newLine();
  reportDamagedDirectory(program, "C:\\TEMP");
  EXPECT_EQ(run.lines().back(), kUnexpected);
  EXPECT_EQ(run.screen.cell(2, 1).color, 4);
  EXPECT_EQ(run.screen.bellCount(), 2);
  EXPECT_EQ(program.failureReports.back(), std::string(kUnexpected) + ": C:\\TEMP");

  // 57 reading a directory, and any other number, are the general handler's:
  // a drive not ready is retried.
  run.failAt(Operation::enterFoundDirectory, 71, 1);
  EXPECT_EQ(tryEnterSubdirectory(program, foundEntry(program, "TEMP")), WalkStep::done);
  EXPECT_EQ(run.machine.currentDirectoryOf('C'), "\\TEMP");
  EXPECT_EQ(run.machine.waitCount(), 1);
  EXPECT_EQ(program.trap.activeHandler, ActiveHandler::general);
  run.failAt(Operation::findFirst, 57, 1);
  EXPECT_THROW(trySearchSubdirectory(program, spec, kDirectory, status), RunEnded);
}

}  // namespace
}  // namespace vex::test
