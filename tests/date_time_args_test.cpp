#include "control/date_time_args.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "control/error_handlers.h"
#include "control/switches.h"
#include "run/program.h"
#include "support/program_run.h"

namespace vex::test {
namespace {

struct DateBench {
  DateBench() {
    machine.addDrive(DriveSetup{});
    // Wednesday 16 December 1992, 09:41:20.
    machine.setClock(1992, 12, 16, 4, 9, 41, 20, 0);
  }
  MemoryMachine machine;
  VirtualScreen screen;
  Console console{screen};
  ScriptedVideo video = colourVga();
  Program program{machine, console, video, handleFailure};

  std::string parse(const std::string& tail) {
    program.commandTail = tail;
    detectSwitches(program);
    return stripOptions(program, tail);
  }
};

// month, day, year / hour, minute as a compact text for table comparisons.
std::string filterDate(const Options& o) {
  return std::to_string(o.filterMonth) + "/" + std::to_string(o.filterDay) + "/" +
         std::to_string(o.filterYear);
}
std::string parsedDate(const Options& o) {
  return std::to_string(o.parsedMonth) + "/" + std::to_string(o.parsedDay) + "/" +
         std::to_string(o.parsedYear);
}
std::string afterTime(const Options& o) {
  return std::to_string(o.afterHour) + ":" + std::to_string(o.afterMinute);
}
std::string parsedTime(const Options& o) {
  return std::to_string(o.parsedHour) + ":" + std::to_string(o.parsedMinute);
}

TEST(DateTimeArguments, ParsedIntoTheFilterFieldsAndCutOut) {
  struct Case {
    std::string tail;
    std::string remaining;
    std::string filter;  // filterMonth/Day/Year
    std::string parsed;  // parsedMonth/Day/Year
    std::string after;   // afterHour:afterMinute
    std::string before;  // parsedHour:parsedMinute
  };
  const std::vector<Case> cases = {
      // No argument: today, or the present hour and minute, from the clock.
      {"/+", "", "12/16/1992", "12/16/1992", "0:0", "0:0"},
      {"*.TXT/+", "*.TXT", "12/16/1992", "12/16/1992", "0:0", "0:0"},
      {"/=", "", "12/16/1992", "12/16/1992", "0:0", "0:0"},
      {"/:", "", "0/0/0", "0/0/0", "9:41", "9:41"},
      {"*.* /;", "*.*", "0/0/0", "0/0/0", "0:0", "9:41"},
      // Dates and times with wildcards.
      {"/=12-25-1992", "", "12/25/1992", "12/25/1992", "0:0", "0:0"},
      {"/=**-25-****", "", "-1/25/-1", "-1/25/-1", "0:0", "0:0"},
      {"/:14:**", "", "0/0/0", "0/0/0", "14:-1", "14:-1"},
      {"/;08:30 *.BAT", "*.BAT", "0/0/0", "0/0/0", "0:0", "8:30"},
      // Numbers outside the calendar are taken as typed.
      {"/=13-45-2000", "", "13/45/2000", "13/45/2000", "0:0", "0:0"},
      // Something that is no date: the fields keep their values.
      {"/+*.TXT", "*.TXT", "0/0/0", "0/0/0", "0:0", "0:0"},
      // "/=" wins over "/+", whose text stays in the file specification.
      {"/=03-01-1992 /+", "/+", "3/1/1992", "3/1/1992", "0:0", "0:0"},
      {"/+ /=03-01-1992", "/+", "3/1/1992", "3/1/1992", "0:0", "0:0"},
      // A date for "/=" or "/+" and another for "/-".
      {"/=03-01-1992 /-12-31-1991", "", "3/1/1992", "12/31/1991", "0:0", "0:0"},
      // The argument between other text: both sides remain for the next step.
      {"*.TXT/+01-01-1992/:12:00", "*.TXT", "1/1/1992", "1/1/1992", "12:0", "12:0"},
      {"/:12:00 /;17:45", "", "0/0/0", "0/0/0", "12:0", "17:45"},
      // The time before the drive works; see the failures for the other way round.
      {"/:12:00 C:*.*", "C:*.*", "0/0/0", "0/0/0", "12:0", "12:0"},
      // A "-" earlier than the date is the separator: the numbers come from
      // the wrong characters and the cut takes the wrong ten.
      {"AB-CD.TXT/=12-25-1992", "2-25-1992", "0/0/0", "0/0/0", "0:0", "0:0"},
  };
  for (const Case& c : cases) {
    DateBench bench;
    EXPECT_EQ(bench.parse(c.tail), c.remaining) << c.tail;
    const Options& o = bench.program.options;
    EXPECT_EQ(filterDate(o), c.filter) << c.tail;
    EXPECT_EQ(parsedDate(o), c.parsed) << c.tail;
    EXPECT_EQ(afterTime(o), c.after) << c.tail;
    EXPECT_EQ(parsedTime(o), c.before) << c.tail;
  }
}

TEST(DateTimeArguments, ReadTodayAndTheTimeFromTheMachine) {
  DateBench bench;
  bench.machine.setClock(2001, 2, 3, 7, 23, 59, 59, 60);  // rounds to the next day
  readToday(bench.program);
  readCurrentTime(bench.program);
  EXPECT_EQ(parsedDate(bench.program.options), "2/3/2001");
  // getTimeText rounds 23:59:59.60 to the second and wraps to 00:00:00.
  EXPECT_EQ(parsedTime(bench.program.options), "0:0");
}

// The whole program: a malformed argument ends the run with its message in
// colour 15, before any drive or directory is touched.
TEST(DateTimeArguments, MalformedArgumentsEndTheRunWithTheirMessage) {
  struct Case {
    std::string tail;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"*.* /-12-25-91", "Invalid Date."},  // a two-digit year is too short
      {"/=1-25-1992", "Invalid Date."},     // one-digit month first in the tail
      {"/+12-25", "Invalid Date."},
      {"/=01-01-199", "Invalid Date."},  // one character short of a date
      // The "-" of "/-" stands before the "/+" date and is taken as its separator.
      {"/-12-31-1991 /+03-01-1992", "Invalid Date."},
      {"C:*.* /:12:00", "Invalid Time."},  // the drive's colon comes first
      {"/;1:30", "Invalid Time."},
      {"/:12:", "Invalid Time."},
      {"/:12:0", "Invalid Time."},  // one character short of a time
  };
  for (const Case& c : cases) {
    TypicalRun run;
    EXPECT_EQ(run.run(c.tail), 1) << c.tail;
    EXPECT_EQ(run.reports, std::vector<std::string>{c.message.substr(0, c.message.size() - 1)})
        << c.tail;
    EXPECT_EQ(run.lines(), std::vector<std::string>{c.message}) << c.tail;
    EXPECT_EQ(run.screen.cell(1, 1).color, 15) << c.tail;
    EXPECT_EQ(run.screen.cursorRow(), 2) << c.tail;
    const std::vector<std::string>& log = run.machine.log();
    EXPECT_TRUE(std::none_of(log.begin(), log.end(), [](const std::string& line) {
      return line.starts_with("changeDirectory") || line.starts_with("selectDrive") ||
             line.starts_with("getCurrentDrive") || line.starts_with("findFirst");
    })) << c.tail;
  }
}

// A letter switch that shares its character with a date switch destroys the
// date switch's text; the date step's cut then fails. A year too large for
// a 16-bit field fails the same way, with error 6.
TEST(DateTimeArguments, SharedCharactersEndInTheUnexpectedFailureReport) {
  for (const char* tail : {"/-A", "/-D", "/-R *.*", "/-L", "/+S", "/+H", "/=12-25-9E99"}) {
    TypicalRun run;
    run.machine.changeDirectory("\\DOS");
    EXPECT_EQ(run.run(tail), 1) << tail;
    EXPECT_EQ(run.lines(),
              std::vector<std::string>{"Error.               Arrrrrrrrrrrrrrrrrrrrgh!!!!!!"})
        << tail;
    EXPECT_EQ(run.screen.cell(1, 1).color, 4) << tail;
    EXPECT_EQ(run.screen.bellCount(), 5) << tail;
    EXPECT_EQ(run.screen.cursorRow(), 7) << tail;  // each bell on a line of its own
    EXPECT_EQ(run.machine.currentDrive(), "C:") << tail;
    EXPECT_EQ(run.machine.currentDirectoryOf('C'), "\\DOS") << tail;
  }
}

}  // namespace
}  // namespace vex::test
