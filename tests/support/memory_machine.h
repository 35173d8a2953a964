#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos_services.h"
#include "platform/drives/drive_table.h"
#include "platform/machine.h"
#include "support/memory_volume.h"

namespace vex::test {

/// One line of a machine's table: a full path with its drive ("C:\DOS\EDIT.COM"),
/// attribute, size, date "MM-DD-YYYY" and time "HH:MM" or "HH:MM:SS". Parent
/// directories that the table does not name are made as plain directories.
struct MachineEntry {
  std::string path;
  int attribute = 0x20;
  std::uint64_t size = 0;
  std::string date = "01-01-1992";
  std::string time = "00:00";
  bool linkedDirectory = false;  // the host's mark of a link to a directory
};

/// The DosServices operations that can be made to fail.
enum class Operation {
  changeDirectory,
  getCurrentDirectory,
  getDiskSpace,
  getAllocationInfo,
  findFirst,
  findNext,
  enterFoundDirectory,
  leaveDirectory,
};

/// A DOS machine in memory for tests: memory volumes built from a short
/// table, served by the real drive table (find record, matcher, paths), a
/// scripted keyboard and a settable clock; in front of it the call log and
/// fault injection. It reports its drives and current directories so a test
/// can check what was put back.
class MemoryMachine final : public DosServices {
 public:
  /// A machine with no drives; the first drive added becomes current.
  MemoryMachine();

  void addDrive(const DriveSetup& drive);
  void add(std::initializer_list<MachineEntry> entries);
  void add(const MachineEntry& entry);
  void setCurrentDrive(char letter);
  /// The raw text typed after the program name (getCommandTail applies the DOS rules).
  void setCommandTail(std::string raw);
  void setClock(int year, int month, int day, int dayOfWeek, int hour, int minute, int second,
                int hundredths);
  /// Standard output's device-information word (default 80h: the console).
  void setDeviceInfo(int word);
  void setMemory(int kilobytes, std::int64_t freeBytes);

  /// A key that becomes available from the given pollKey call on (1-based).
  void keyAtPoll(int pollNumber, int key);
  /// A key that arrives during the given waitSecondsOrKey call (1-based).
  void keyDuringWait(int waitNumber, int key);
  /// Runs the action (a change of the tree, say) on the given call (1-based)
  /// of the operation, before the call does anything (or, with after, once it
  /// has succeeded: enterFoundDirectory only).
  void atCall(Operation operation, int onCall, std::function<void(MemoryMachine&)> action,
              bool after = false);
  /// Removes the entry at the full path ("C:\DOS\UTIL") with everything below
  /// it; throws std::invalid_argument when there is none.
  void remove(std::string_view path);

  /// The operation fails with the error number on its call number onCall
  /// (1-based) and the times - 1 calls after it.
  void failOn(Operation operation, int errorNumber, int onCall, int times = 1);

  /// State for checks.
  std::string currentDrive() const;                   // "C:"
  std::string currentDirectoryOf(char letter) const;  // "\DOS"
  int callCount(Operation operation) const;
  int pollCount() const { return polls_; }
  int waitCount() const { return waits_; }
  /// Ticks of the 18.2 Hz timer that waits have let pass.
  std::int64_t ticksWaited() const { return ticksWaited_; }
  /// Every operation called, in order, with its argument ("changeDirectory \DOS",
  /// "findFirst \DOS\*.EXE 16": file specification and mask); texts are cut at
  /// their NUL. pollKey is only counted (pollCount): it runs before every entry.
  const std::vector<std::string>& log() const { return log_; }

  // DosServices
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
  FindRecord& findRecord() override { return table_.findRecord(); }
  void getDate(int& month, int& day, int& year, int& dayOfWeek) override;
  std::string getTimeText() override;
  int getDeviceInfo(int handle) override;
  int getMemorySize() override;
  std::int64_t getFreeMemory() override;
  int pollKey() override;
  void waitSecondsOrKey(std::int64_t seconds) override;
  bool hasKeyboard() override { return keyboard_; }
  /// Whether the machine has a keyboard (default true).
  void setKeyboard(bool present) { keyboard_ = present; }

 private:
  struct Fault {
    Operation operation;
    int errorNumber;
    int onCall;
    int times;
  };
  void maybeFail(Operation operation);
  void note(std::string line) { log_.push_back(std::move(line)); }
  /// The current directories given with the drives, entered once the
  /// entries are there (on the first use of the drives).
  void settle() const;
  void readClock(int reading[8]) const;

  // Its own clock, keys and facts serve the table (which never asks them).
  // Asking the state changes nothing a test sees.
  mutable DriveTable table_{*this};
  std::map<char, std::unique_ptr<MemoryVolume>> volumes_;
  mutable std::vector<std::pair<char, std::string>> pendingDirectories_;
  std::string tail_;
  std::vector<Fault> faults_;
  std::map<Operation, int> calls_;
  std::vector<std::string> log_;
  std::multimap<int, int> keysAtPoll_;
  std::multimap<int, int> keysDuringWait_;
  struct CallAction {
    Operation operation;
    int onCall;
    bool after;
    std::function<void(MemoryMachine&)> action;
  };
  std::vector<CallAction> callActions_;
  /// Runs the actions due at this call of the operation, before or after it.
  void runCallActions(Operation operation, bool after);
  std::deque<int> buffer_;
  int polls_ = 0;
  int waits_ = 0;
  std::int64_t ticksWaited_ = 0;
  std::int64_t ticksSinceClockSet_ = 0;
  int clock_[8] = {1992, 3, 5, 5, 14, 7, 0, 0};  // year month day weekday hour minute second 1/100
  int deviceInfo_ = 0x80;
  bool keyboard_ = true;
  int memoryKilobytes_ = 640;
  std::int64_t freeMemory_ = 512000;
};

}  // namespace vex::test
