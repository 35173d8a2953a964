#include "platform/win32/win32_machine.h"

#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include <algorithm>

#include "platform/dos_clock.h"
#include "platform/win32/wide_text.h"

namespace vex::win32 {

namespace {

bool isBlank(wchar_t ch) { return ch == L' ' || ch == L'\t'; }

}  // namespace

std::vector<std::string> splitCommandLine(std::wstring_view commandLine) {
  const std::wstring line(commandLine);
  int count = 0;
  wchar_t** arguments = CommandLineToArgvW(line.c_str(), &count);
  std::vector<std::string> out;
  if (arguments == nullptr) return out;
  for (int i = 0; i < count; ++i) out.push_back(toUtf8(arguments[i]));
  LocalFree(arguments);
  return out;
}

std::string commandTailAfter(std::wstring_view commandLine, std::size_t skipped) {
  std::size_t at = 0;
  if (!commandLine.empty() && commandLine[0] == L'"') {
    // What follows the closing quote is the next argument, blank or not.
    const std::size_t close = commandLine.find(L'"', 1);
    at = close == std::wstring_view::npos ? commandLine.size() : close + 1;
  } else {
    while (at < commandLine.size() && !isBlank(commandLine[at])) ++at;
  }
  if (skipped == 0) return toUtf8(commandLine.substr(at));
  // The skipped arguments end at the blank where the system's own splitting
  // (whose rules for quotes and backslashes differ between versions) gives
  // them before it and the other arguments after it.
  const std::vector<std::string> all = splitCommandLine(commandLine);
  if (all.size() <= 1 + skipped) return "";
  const std::vector<std::string> before(all.begin(),
                                        all.begin() + 1 + static_cast<std::ptrdiff_t>(skipped));
  const std::vector<std::string> after(all.begin() + 1 + static_cast<std::ptrdiff_t>(skipped),
                                       all.end());
  for (; at < commandLine.size(); ++at) {
    if (!isBlank(commandLine[at])) continue;
    if (splitCommandLine(commandLine.substr(0, at)) != before) continue;
    std::vector<std::string> rest = splitCommandLine(L"x" + std::wstring(commandLine.substr(at)));
    rest.erase(rest.begin());
    if (rest == after) return toUtf8(commandLine.substr(at));
  }
  return "";
}

void Win32Machine::getDate(int& month, int& day, int& year, int& dayOfWeek) {
  SYSTEMTIME now{};
  GetLocalTime(&now);
  month = now.wMonth;
  day = now.wDay;
  year = now.wYear;
  dayOfWeek = now.wDayOfWeek + 1;
}

std::string Win32Machine::getTimeText() {
  SYSTEMTIME now{};
  GetLocalTime(&now);
  return formatTimeText(now.wHour, now.wMinute, std::min<int>(now.wSecond, 59),
                        now.wMilliseconds / 10);
}

int Win32Machine::getDeviceInfo(int handle) {
  if (handle == 1 && stdoutInfo_ >= 0) return stdoutInfo_;
  static constexpr DWORD kStandard[] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
  int info = 0;
  if (handle >= 0 && handle <= 2) {
    HANDLE standard = GetStdHandle(kStandard[handle]);
    // The console and NUL are character devices, as a terminal and
    // /dev/null are on Linux.
    if (standard != nullptr && standard != INVALID_HANDLE_VALUE &&
        GetFileType(standard) == FILE_TYPE_CHAR) {
      info = 0x80;
    }
  }
  if (handle == 1) stdoutInfo_ = info;
  return info;
}

int Win32Machine::getMemorySize() { return kHostMemoryKilobytes; }

std::int64_t Win32Machine::getFreeMemory() { return kHostFreeMemoryBytes; }

int Win32Machine::pollKey() { return keyboard_ != nullptr ? keyboard_->pollKey() : 0; }

void Win32Machine::waitSecondsOrKey(std::int64_t seconds) {
  const std::int64_t ticks = ticksForSeconds(seconds);
  if (keyboard_ != nullptr) {
    keyboard_->waitTicks(ticks);
    return;
  }
  // No key can end the wait: a wait without limit returns at once; Ctrl+C
  // ends a timed one, and the process, through the system's handler.
  if (ticks > 0) {
    Sleep(static_cast<DWORD>(
        std::chrono::duration_cast<std::chrono::milliseconds>(tickDuration(ticks)).count()));
  }
}

}  // namespace vex::win32
