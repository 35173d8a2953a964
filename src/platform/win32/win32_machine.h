#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "platform/keyboard.h"
#include "platform/machine.h"

namespace vex::win32 {

/// The arguments of a command line as the C runtime splits it
/// (CommandLineToArgvW), in UTF-8, the program name first.
std::vector<std::string> splitCommandLine(std::wstring_view commandLine);

/// The raw text of a command line after the program name and the next
/// `skipped` arguments, as typed (quotes and blanks kept), in UTF-8: the
/// command tail as DOS hands it over. The program name ends at its closing
/// quote when it begins with one, else at the first blank; the skipped
/// arguments end where CommandLineToArgvW ends them, so that the rest splits
/// into the arguments it gives after them.
std::string commandTailAfter(std::wstring_view commandLine, std::size_t skipped);

/// Windows as the machine DOS runs on: the command tail it was given, the
/// clock in local time, the console's keys, the device of a handle, and the
/// memory figures of a 640 KB machine, as on Linux.
class Win32Machine final : public Machine {
 public:
  /// commandTailRaw: the text after the program name (commandTailAfter).
  /// keyboard: nullptr when there is none to read.
  Win32Machine(std::string commandTailRaw, Keyboard* keyboard)
      : tail_(std::move(commandTailRaw)), keyboard_(keyboard) {}

  std::string getCommandTail() override { return dosCommandTail(tail_); }
  void getDate(int& month, int& day, int& year, int& dayOfWeek) override;
  std::string getTimeText() override;
  /// 80h for a character device (the console, NUL) on handles 0-2, else 0.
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

}  // namespace vex::win32
