#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/dos_services.h"

namespace vex {

struct Program;

/// Ends the run: unwinds to the entry, which returns the run's exit status.
struct RunEnded {};

/// What a handler decided when it returns instead of ending the run.
enum class Recovery {
  retry,   // run the failed operation again from its beginning
  resume,  // carry on after the failed operation (a probe's missing path)
};

enum class ActiveHandler { general, chdirProbe };

/// The error trap: every DosServices operation the program calls passes
/// through here, and a failure goes to the active handler, which reports,
/// retries or ends the run. The one place where error numbers are tested.
class ErrorTrap final : public DosServices {
 public:
  ErrorTrap(Program& program, DosServices& platform);

  std::string getCommandTail() override;
  std::string getCurrentDrive() override;
  void selectDrive(std::string_view drive) override;
  std::string getCurrentDirectory(std::string_view drive) override;
  void changeDirectory(std::string_view path) override;
  void getDiskSpace(std::string_view drive, std::int64_t& total, std::int64_t& free,
                    int& failed) override;
  void getAllocationInfo(int& sectorsPerCluster, int& bytesPerSector) override;
  void findFirst(std::string_view spec, int attributes, int& status) override;
  void findNext(int& status) override;
  FindRecord& findRecord() override;
  void getDate(int& month, int& day, int& year, int& dayOfWeek) override;
  std::string getTimeText() override;
  int getDeviceInfo(int handle) override;
  int getMemorySize() override;
  std::int64_t getFreeMemory() override;
  int pollKey() override;
  void waitSecondsOrKey(std::int64_t seconds) override;
  bool hasKeyboard() override;

  /// Hands a failure that no operation can retry (a text or number operation)
  /// to the general handler; does not return.
  [[noreturn]] void failUnexpectedly(int number);

  ActiveHandler activeHandler = ActiveHandler::general;
  int chdirSucceeded = -1;  // the answer of the last probe

 private:
  template <typename Operation>
  auto trapped(Operation&& operation) -> decltype(operation());
  Recovery handle(int number);

  Program& program_;
  DosServices& platform_;
  bool handling_ = false;
};

/// Reports a failure in colour 4; returns Recovery::retry after the wait for
/// 24 and 71, otherwise ends the run.
Recovery errorHandlerGeneral(Program& program, int number);
/// Inside a probe: 76 is an answer (chdirSucceeded 0, Recovery::resume); every
/// other number as errorHandlerGeneral.
Recovery errorHandlerChdirProbe(Program& program, int number);
/// Changes to the directory when it can: -1 on success, 0 when the path was
/// not found.
int tryChangeDirectory(Program& program, std::string_view path);

}  // namespace vex
