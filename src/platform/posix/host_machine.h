#pragma once

#include <string>

#include "platform/machine.h"
#include "platform/posix/keyboard.h"

namespace vex::posix {

/// The Linux host as the machine DOS runs on: the command tail it was given,
/// the system clock in local time, the terminal's keys, the device of a
/// handle, and the memory figures of a 640 KB machine.
class HostMachine final : public Machine {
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

 private:
  std::string tail_;
  Keyboard* keyboard_;
  int stdoutInfo_ = -1;  // not asked yet
};

}  // namespace vex::posix
