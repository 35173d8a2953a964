#include "run/error_trap.h"

#include "platform/console.h"
#include "platform/dos_error.h"
#include "run/program.h"

namespace vex {

namespace {

constexpr int kErrorColor = 4;

// Puts a value back when the scope is left, also by an exception.
template <typename T>
class Restorer {
 public:
  Restorer(T& place, T value) : place_(place), value_(value) {}
  Restorer(const Restorer&) = delete;
  Restorer& operator=(const Restorer&) = delete;
  ~Restorer() { place_ = value_; }

 private:
  T& place_;
  T value_;
};

// 24 and 71: the drive may become ready; a stop key gives up, any other key
// only cuts the wait short and stays for the next poll.
Recovery waitForDrive(Program& program) {
  Console& console = program.console;
  console.printText("Disk not ready..........");
  console.tabTo(40);
  console.printLine("RETRYING...\a");
  console.printLine("Hit [Esc] to Abort    ");
  // Nobody can press Esc without a keyboard: a script would wait for ever.
  if (!program.dos.hasKeyboard()) {
    noteFailure(program, "Disk not ready");
    restoreAndExit(program);
  }
  const int key = program.dos.pollKey();
  if (key == kKeyCtrlC || key == kKeyEsc) {
    // The stop key only gave up waiting: the drive never became ready.
    noteFailure(program, "Disk not ready");
    restoreAndExit(program);
  }
  program.dos.waitSecondsOrKey(1);
  return Recovery::retry;
}

// The report on its own line, noted as the failure that ends the run.
void reportFailure(Program& program, std::string_view message) {
  program.console.printLine(message);
  noteFailure(program, message);
}

}  // namespace

ErrorTrap::ErrorTrap(Program& program, DosServices& platform)
    : program_(program), platform_(platform) {}

template <typename Operation>
auto ErrorTrap::trapped(Operation&& operation) -> decltype(operation()) {
  for (;;) {
    try {
      return operation();
    } catch (const DosError& failure) {
      // A retry runs the operation again from its beginning; resume carries
      // on as if it had finished (only a directory change or the walk's
      // search can resume, and their callers are told).
      if (handle(failure.number) == Recovery::resume) {
        return decltype(operation())();
      }
    }
  }
}

Recovery ErrorTrap::handle(int number) {
  // A failure while a handler runs (its own directory change, or one inside
  // the restore it called) is not handled again: the run ends here, and what
  // the first handler printed is all that is shown.
  if (handling_) {
    throw RunEnded{};
  }
  handling_ = true;
  Restorer<bool> done(handling_, false);
  switch (activeHandler) {
    case ActiveHandler::general:
      return errorHandlerGeneral(program_, number);
    case ActiveHandler::chdirProbe:
      return errorHandlerChdirProbe(program_, number);
    case ActiveHandler::walk:
      return errorHandlerWalk(program_, number);
  }
  return errorHandlerGeneral(program_, number);
}

void ErrorTrap::failUnexpectedly(int number) {
  if (handling_) {
    throw RunEnded{};
  }
  handling_ = true;
  Restorer<bool> done(handling_, false);
  errorHandlerGeneral(program_, number);
  // Nothing failed that could be run again.
  restoreAndExit(program_);
}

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

void ErrorTrap::findNext(int& status) {
  trapped([&] { platform_.findNext(status); });
}

FindRecord& ErrorTrap::findRecord() { return platform_.findRecord(); }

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

int ErrorTrap::pollKey() {
  return trapped([&] { return platform_.pollKey(); });
}

void ErrorTrap::waitSecondsOrKey(std::int64_t seconds) {
  trapped([&] { platform_.waitSecondsOrKey(seconds); });
}

bool ErrorTrap::hasKeyboard() { return platform_.hasKeyboard(); }

Recovery errorHandlerGeneral(Program& program, int number) {
  Console& console = program.console;
  console.setColor(kErrorColor);
  switch (number) {
    case 25:
      reportFailure(program, "Disk Drive Error\a");
      restoreAndExit(program);
    case 75:
      reportFailure(program, "Disk Access Error\a");
      restoreAndExit(program);
    case 76:
      // Only the home drive and its directory go back; the listed drive
      // keeps the directory it was in.
      reportFailure(program, "Invalided Pathway.......\a");
      program.dos.selectDrive(program.homeDrive);
      program.dos.changeDirectory(program.homeDir);
      exitProgram();
    case 24:
    case 71:
      return waitForDrive(program);
    case 72:
      reportFailure(program, "Check your disk!!!!  Media Error reported!");
      restoreAndExit(program);
  }
  reportFailure(program, "Error.               Arrrrrrrrrrrrrrrrrrrrgh!!!!!!");
  for (int bell = 0; bell < 5; ++bell) {
    console.printLine("\a");
  }
  restoreAndExit(program);
}

Recovery errorHandlerChdirProbe(Program& program, int number) {
  if (number == 76) {
    program.trap.chdirSucceeded = 0;
    return Recovery::resume;
  }
  return errorHandlerGeneral(program, number);
}

int tryChangeDirectory(Program& program, std::string_view path) {
  ErrorTrap& trap = program.trap;
  trap.chdirSucceeded = -1;
  trap.activeHandler = ActiveHandler::chdirProbe;
  {
    Restorer<ActiveHandler> general(trap.activeHandler, ActiveHandler::general);
    program.dos.changeDirectory(path);
  }
  return trap.chdirSucceeded;
}

Recovery errorHandlerWalk(Program& program, int number) {
  // One directory that may not be read must not hide the rest of the tree.
  if (number == 75) {
    program.trap.walkStepSucceeded = 0;
    return Recovery::resume;
  }
  return errorHandlerGeneral(program, number);
}

namespace {

// Runs one step of the walk with errorHandlerWalk active; its answer.
template <typename Step>
int tryWalkStep(Program& program, Step&& step) {
  ErrorTrap& trap = program.trap;
  trap.walkStepSucceeded = -1;
  trap.activeHandler = ActiveHandler::walk;
  {
    Restorer<ActiveHandler> general(trap.activeHandler, ActiveHandler::general);
    step();
  }
  return trap.walkStepSucceeded;
}

}  // namespace

int tryEnterSubdirectory(Program& program, std::string_view path) {
  return tryWalkStep(program, [&] { program.dos.changeDirectory(path); });
}

int trySearchSubdirectory(Program& program, std::string_view spec, int attributes, int& status) {
  return tryWalkStep(program, [&] { program.dos.findFirst(spec, attributes, status); });
}

void reportSkippedDirectory(Program& program) {
  Console& console = program.console;
  console.setColor(kErrorColor);
  console.printText("Disk Access Error\a");
  noteFailure(program, "Disk Access Error");
}

}  // namespace vex
