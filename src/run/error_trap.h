#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/dos_error.h"
#include "platform/dos_services.h"

namespace vex {

struct Program;

/// What a handler decided when it returns instead of ending the run.
enum class Recovery {
  retry,   // run the failed operation again from its beginning
  resume,  // carry on after the failed operation (a probe's missing path, a
           // directory of the walk that may not be read)
};

enum class ActiveHandler { general, chdirProbe, walkEnter, walkSearch };

/// How a step of the walk into a subdirectory below the listed directory went.
enum class WalkStep {
  done,     // it was entered, or its entries searched
  skipped,  // it may not be entered or read: reported in its place (reportSkippedDirectory)
  damaged,  // the disk has it in a place the walk has entered already: reported in its place
            // (reportDamagedDirectory)
  gone,     // it is no longer there: passed over as if the search had not returned it
};

/// Answers a failure with the error number given for the active handler:
/// reports it, and returns how to go on or ends the run. The handlers, the
/// one place where error numbers are tested, live in control/.
using FailureHandler = Recovery (*)(Program& program, int number);

/// The colour of the failure reports.
inline constexpr int kErrorColor = 4;
/// The report of a failure no other message names (57 and the like).
inline constexpr std::string_view kUnexpectedFailure =
    "Error.               Arrrrrrrrrrrrrrrrrrrrgh!!!!!!";

/// The error trap: every DosServices operation the program calls passes
/// through here, and a failure goes to the handler, which reports, retries
/// or ends the run.
class ErrorTrap final : public DosServices {
 public:
  ErrorTrap(Program& program, DosServices& platform, FailureHandler handler);

  std::string getCommandTail() override;
  std::string getCurrentDrive() override;
  void selectDrive(std::string_view drive) override;
  std::string getCurrentDirectory(std::string_view drive) override;
  void changeDirectory(std::string_view path) override;
  void enterFoundDirectory(const FindRecord& found) override;
  void leaveDirectory(std::string_view drive) override;
  void getDiskSpace(std::string_view drive, std::int64_t& total, std::int64_t& free,
                    int& failed) override;
  void getAllocationInfo(int& sectorsPerCluster, int& bytesPerSector) override;
  void findFirst(std::string_view spec, int attributes, int& status) override;
  void findNext(int& status) override;
  FindRecord& findRecord() override { return record_; }
  void getDate(int& month, int& day, int& year, int& dayOfWeek) override;
  std::string getTimeText() override;
  int getDeviceInfo(int handle) override;
  int getMemorySize() override;
  std::int64_t getFreeMemory() override;
  int pollKey() override;
  void waitSecondsOrKey(std::int64_t seconds) override;
  bool hasKeyboard() override;

  /// Hands a failure that no operation can retry (a text or number operation)
  /// to the handler with the general handler active; does not return.
  [[noreturn]] void failUnexpectedly(int number);

  ActiveHandler activeHandler = ActiveHandler::general;
  int chdirSucceeded = -1;             // the answer of the last probe
  WalkStep walkStep = WalkStep::done;  // the answer of the last step of the walk under its handler

 private:
  template <typename Operation>
  auto trapped(Operation&& operation) -> decltype(operation());
  Recovery handle(int number);
  /// The platform gave up a wait because the run is to stop: the run ends
  /// as a stop key ends it. Does not return.
  [[noreturn]] void stop();

  Program& program_;
  DosServices& platform_;
  FindRecord& record_;  // the platform's single record, read for every entry
  FailureHandler handler_;
  bool handling_ = false;
  bool stopping_ = false;
};

// The trap and the calls made for every entry (the search's next entry and
// the key poll before it) are written here, so that the listing reaches the
// platform with no call of the trap's own between (findNextOf and pollKeyOf
// make the one virtual call).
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
    } catch (const StopAsked&) {
      stop();
    }
  }
}

inline void ErrorTrap::findNext(int& status) {
  trapped([&] { findNextOf(platform_, status); });
}

inline int ErrorTrap::pollKey() {
  return trapped([&] { return pollKeyOf(platform_); });
}

/// Changes to the directory when it can: -1 on success, 0 when the path was
/// not found.
int tryChangeDirectory(Program& program, std::string_view path);

/// The walk's change into the subdirectory below the listed directory whose entry `found`
/// holds (enterFoundDirectory). Unless done, nothing changed and nothing was printed.
WalkStep tryEnterSubdirectory(Program& program, const FindRecord& found);
/// The walk's search of the entries of that subdirectory, once entered: done when it ran
/// (status as findFirst gives it); skipped when the directory may not be read, gone when it
/// is there no more.
WalkStep trySearchSubdirectory(Program& program, std::string_view spec, int attributes,
                               int& status);
/// The report of a subdirectory the walk skips, in its place: "Disk Access
/// Error" and the bell in colour 4 at the start of a line of its own, which
/// the next output ends. The run's exit status becomes 1, and the report for
/// standard error names the directory: `directory` is its drive and path as
/// its header shows them.
void reportSkippedDirectory(Program& program, std::string_view directory);
/// The report of a subdirectory the walk skips as damage (the disk gives it a place the walk
/// has entered already), in its place as reportSkippedDirectory's: the unexpected-failure
/// line and the bell in colour 4. The run's exit status becomes 1; standard error's report
/// names the directory as reportSkippedDirectory's does.
void reportDamagedDirectory(Program& program, std::string_view directory);

}  // namespace vex
