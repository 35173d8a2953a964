#include "platform/posix/host_machine.h"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <thread>

#include "platform/dos_clock.h"
#include "platform/dos_services.h"
#include "platform/posix/outside_exchanges.h"

namespace vex::posix {

void HostMachine::getDate(int& month, int& day, int& year, int& dayOfWeek) {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  struct tm local {};
  localtime_r(&now.tv_sec, &local);
  month = local.tm_mon + 1;
  day = local.tm_mday;
  year = local.tm_year + 1900;
  dayOfWeek = local.tm_wday + 1;
}

std::string HostMachine::getTimeText() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  struct tm local {};
  localtime_r(&now.tv_sec, &local);
  return formatTimeText(local.tm_hour, local.tm_min, std::min(local.tm_sec, 59),
                        static_cast<int>(now.tv_nsec / 10000000));
}

int HostMachine::getDeviceInfo(int handle) {
  if (handle == 1 && stdoutInfo_ >= 0) {
    return stdoutInfo_;
  }
  struct stat st {};
  const int info = (fstat(handle, &st) == 0 && S_ISCHR(st.st_mode)) ? 0x80 : 0;
  if (handle == 1) {
    stdoutInfo_ = info;
  }
  return info;
}

int HostMachine::getMemorySize() { return kHostMemoryKilobytes; }

std::int64_t HostMachine::getFreeMemory() { return kHostFreeMemoryBytes; }

int HostMachine::pollKey() {
  if (stopSignalled()) {
    noteOutsideWait();
    return kKeyCtrlC;
  }
  const int key = keyboard_ != nullptr ? keyboard_->pollKey() : 0;
  // A poll that finds nothing tells nothing of what happened outside.
  if (key != 0) {
    noteOutsideWait();
  }
  return key;
}

bool HostMachine::stopAsked() {
  if (stopSignalled()) return true;
  return keyboard_ != nullptr && terminalInputMayWait() && keyboard_->stopKeyWaiting();
}

void HostMachine::waitSecondsOrKey(std::int64_t seconds) {
  // The world outside may act all the while: what was read before the wait
  // ends is older than what is read after it.
  struct AtTheEnd {
    AtTheEnd() = default;
    AtTheEnd(const AtTheEnd&) = delete;
    AtTheEnd& operator=(const AtTheEnd&) = delete;
    ~AtTheEnd() { noteOutsideWait(); }
  } atTheEnd;
  const std::int64_t ticks = ticksForSeconds(seconds);
  if (keyboard_ != nullptr) {
    keyboard_->waitTicks(ticks);
    return;
  }
  // No key can end the wait: a wait without limit returns at once, a timed
  // one passes its ticks in slices so that a stop signal ends it early.
  const auto end = std::chrono::steady_clock::now() + tickDuration(ticks);
  while (ticks > 0 && !stopSignalled() && std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(
        end - std::chrono::steady_clock::now(), std::chrono::milliseconds(50)));
  }
}

}  // namespace vex::posix
