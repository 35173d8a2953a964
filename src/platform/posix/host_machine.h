#pragma once

#include <string>

#include "platform/machine.h"
#include "platform/posix/keyboard.h"
#include "platform/posix/stop_check.h"

namespace vex::posix {

/// The Linux host as the machine DOS runs on: the command tail it was given,
/// the system clock in local time, the terminal's keys, the device of a
/// handle, and the memory figures of a 640 KB machine. As a StopCheck it
/// tells the host's long waits on the file system of a stop signal or a
/// stop key.
class HostMachine final : public Machine, public StopCheck {
 public:
  /// commandTailRaw: the text after the program name. keyboard: nullptr when
  /// there is none to read.
  HostMachine(std::string commandTailRaw, Keyboard* keyboard)
      : tail_(std::move(commandTailRaw)), keyboard_(keyboard) {}

  std::string getCommandTail() override { return dosCommandTail(tail_); }
  void getDate(int& month, int& day, int& year, int& dayOfWeek) override;
  std::string getTimeText() override;
  int getDeviceInfo(int handle) override;
  int getMemorySize() override;
  std::int64_t getFreeMemory() override;
  int pollKey() override;
  void waitSecondsOrKey(std::int64_t seconds) override;
  bool hasKeyboard() override { return keyboard_ != nullptr; }
  /// A stop signal came, or Ctrl+C or Esc waits among the keys (which stay
  /// for pollKey). Two looks at flags until the terminal sends something.
  bool stopAsked() override;

 private:
  std::string tail_;
  Keyboard* keyboard_;
  int stdoutInfo_ = -1;  // not asked yet
};

}  // namespace vex::posix
