#include "run/error_trap.h"

#include "platform/console.h"
#include "run/program.h"
#include "run/run_end.h"

namespace vex {

namespace {

// Puts a value back when the scope is left, also by an exception.
template <typename T>
class Restorer {
 public:
  // Takes the value to put back, not the present one: the caller has already changed the place.
  Restorer(T& place, T value) : place_(place), value_(value) {}
  Restorer(const Restorer&) = delete;
  Restorer& operator=(const Restorer&) = delete;
  ~Restorer() { place_ = value_; }

 private:
  T& place_;
  T value_;
};

}  // namespace

// The record is fetched once here, so the platform must outlive the trap and keep the same record.
ErrorTrap::ErrorTrap(Program& program, DosServices& platform, FailureHandler handler)
    : program_(program), platform_(platform), record_(platform.findRecord()), handler_(handler) {}

Recovery ErrorTrap::handle(int number) {
  // A failure while a handler runs (its own directory change, or one inside
  // the restore it called) is not handled again: the run ends here, and what
  // the first handler printed is all that is shown.
  if (handling_) {
    // Thrown before the Restorer below exists, so the flag stays set until the outer call unwinds.
    throw RunEnded{};
  }
  handling_ = true;
  // Cleared on every way out, so a retry that fails again is handled again: two failures and then
  // a success make two handler calls and three runs.
  Restorer<bool> done(handling_, false);
  return handler_(program_, number);
}

void ErrorTrap::stop() {
  // Asked again while the restore runs: what it waited on is as slow as
  // before, and the run ends here.
  if (stopping_) {
    throw RunEnded{};
  }
  stopping_ = true;
  restoreAndExit(program_);
}

void ErrorTrap::failUnexpectedly(int number) {
  if (handling_) {
    throw RunEnded{};
  }
  handling_ = true;
  // Still set while restoreAndExit runs, so a DOS failure in there ends the run through handle.
  Restorer<bool> done(handling_, false);
  activeHandler = ActiveHandler::general;
  handler_(program_, number);
  // Nothing failed that could be run again.
  restoreAndExit(program_);
}

// Where a result is returned, a resume gives an empty one: "" here, 0 for a number.
std::string ErrorTrap::getCommandTail() {
  return trapped([&] { return platform_.getCommandTail(); });
}

std::string ErrorTrap::getCurrentDrive() {
  return trapped([&] { return platform_.getCurrentDrive(); });
}

void ErrorTrap::selectDrive(std::string_view drive) {
  trapped([&] { platform_.selectDrive(drive); });
}

std::string ErrorTrap::getCurrentDirectory(std::string_view drive) {
  return trapped([&] { return platform_.getCurrentDirectory(drive); });
}

void ErrorTrap::changeDirectory(std::string_view path) {
  trapped([&] { platform_.changeDirectory(path); });
}

void ErrorTrap::enterFoundDirectory(const FindRecord& found) {
  trapped([&] { platform_.enterFoundDirectory(found); });
}

void ErrorTrap::leaveDirectory(std::string_view drive) {
  trapped([&] { platform_.leaveDirectory(drive); });
}

void ErrorTrap::getDiskSpace(std::string_view drive, std::int64_t& total, std::int64_t& free,
                             int& failed) {
  trapped([&] { platform_.getDiskSpace(drive, total, free, failed); });
}

void ErrorTrap::getAllocationInfo(int& sectorsPerCluster, int& bytesPerSector) {
  trapped([&] { platform_.getAllocationInfo(sectorsPerCluster, bytesPerSector); });
}

void ErrorTrap::findFirst(std::string_view spec, int attributes, int& status) {
  trapped([&] { platform_.findFirst(spec, attributes, status); });
}

void ErrorTrap::getDate(int& month, int& day, int& year, int& dayOfWeek) {
  trapped([&] { platform_.getDate(month, day, year, dayOfWeek); });
}

std::string ErrorTrap::getTimeText() {
  return trapped([&] { return platform_.getTimeText(); });
}

int ErrorTrap::getDeviceInfo(int handle) {
  return trapped([&] { return platform_.getDeviceInfo(handle); });
}

int ErrorTrap::getMemorySize() {
  return trapped([&] { return platform_.getMemorySize(); });
}

std::int64_t ErrorTrap::getFreeMemory() {
  return trapped([&] { return platform_.getFreeMemory(); });
}

void ErrorTrap::waitSecondsOrKey(std::int64_t seconds) {
  trapped([&] { platform_.waitSecondsOrKey(seconds); });
}

// Not trapped: no handler call and no retry.
bool ErrorTrap::hasKeyboard() { return platform_.hasKeyboard(); }

int tryChangeDirectory(Program& program, std::string_view path) {
  ErrorTrap& trap = program.trap;
  trap.chdirSucceeded = -1;
  trap.activeHandler = ActiveHandler::chdirProbe;
  {
    // Back to general before the answer is read, also by an exception; otherwise a later failure
    // would be taken for the probe's.
    Restorer<ActiveHandler> general(trap.activeHandler, ActiveHandler::general);
    program.dos.changeDirectory(path);
  }
  return trap.chdirSucceeded;
}

namespace {

// Runs one step of the walk with its handler active; its answer.
template <typename Step>
WalkStep tryWalkStep(Program& program, ActiveHandler handler, Step&& step) {
  ErrorTrap& trap = program.trap;
  trap.walkStep = WalkStep::done;
  trap.activeHandler = handler;
  {
    Restorer<ActiveHandler> general(trap.activeHandler, ActiveHandler::general);
    step();
  }
  return trap.walkStep;
}

// The search's status when the directory searched is not there.
constexpr int kStatusPathNotFound = 3;

}  // namespace

WalkStep tryEnterSubdirectory(Program& program, const FindRecord& found) {
  return tryWalkStep(program, ActiveHandler::walkEnter,
                     [&] { program.dos.enterFoundDirectory(found); });
}

WalkStep trySearchSubdirectory(Program& program, std::string_view spec, int attributes,
                               int& status) {
  const WalkStep step = tryWalkStep(program, ActiveHandler::walkSearch,
                                    [&] { program.dos.findFirst(spec, attributes, status); });
  // Removed after it was entered: as if it had been gone before.
  if (step == WalkStep::done && status == kStatusPathNotFound) {
    return WalkStep::gone;
  }
  return step;
}

void reportSkippedDirectory(Program& program, std::string_view directory) {
  Console& console = program.console;
  console.setColor(kErrorColor);
  console.printText("Disk Access Error\a");
  noteFailure(program, "Disk Access Error", directory);
}

void reportDamagedDirectory(Program& program, std::string_view directory) {
  Console& console = program.console;
  console.setColor(kErrorColor);
  console.printText(kUnexpectedFailure);
  console.printText("\a");
  noteFailure(program, kUnexpectedFailure, directory);
}

}  // namespace vex
