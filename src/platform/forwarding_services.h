#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/dos_services.h"
#include "platform/find_record.h"
#include "platform/machine.h"

namespace vex {

/// Passes every Machine call to another machine, so that a class that changes
/// a few of them writes only those. `Interface` is Machine or an interface
/// derived from it (DosServices), whose own calls the derived class supplies.
template <typename Interface>
class MachineForwarder : public Interface {
 public:
  explicit MachineForwarder(Machine& machine) : machine_(machine) {}

  std::string getCommandTail() override { return machine_.getCommandTail(); }
  void getDate(int& month, int& day, int& year, int& dayOfWeek) override {
    machine_.getDate(month, day, year, dayOfWeek);
  }
  std::string getTimeText() override { return machine_.getTimeText(); }
  int getDeviceInfo(int handle) override { return machine_.getDeviceInfo(handle); }
  int getMemorySize() override { return machine_.getMemorySize(); }
  std::int64_t getFreeMemory() override { return machine_.getFreeMemory(); }
  int pollKey() override { return machine_.pollKey(); }
  void waitSecondsOrKey(std::int64_t seconds) override { machine_.waitSecondsOrKey(seconds); }
  bool hasKeyboard() override { return machine_.hasKeyboard(); }

 protected:
  Machine& machine_;
};

/// A Machine that is another one until a derived class changes a call.
using ForwardingMachine = MachineForwarder<Machine>;

/// DosServices that are other services until a derived class changes a call.
class ForwardingDosServices : public MachineForwarder<DosServices> {
 public:
  explicit ForwardingDosServices(DosServices& services)
      : MachineForwarder(services), services_(services) {}

  std::string getCurrentDrive() override { return services_.getCurrentDrive(); }
  void selectDrive(std::string_view drive) override { services_.selectDrive(drive); }
  std::string getCurrentDirectory(std::string_view drive) override {
    return services_.getCurrentDirectory(drive);
  }
  void changeDirectory(std::string_view path) override { services_.changeDirectory(path); }
  void getDiskSpace(std::string_view drive, std::int64_t& total, std::int64_t& free,
                    int& failed) override {
    services_.getDiskSpace(drive, total, free, failed);
  }
  void getAllocationInfo(int& sectorsPerCluster, int& bytesPerSector) override {
    services_.getAllocationInfo(sectorsPerCluster, bytesPerSector);
  }
  void findFirst(std::string_view spec, int attributes, int& status) override {
    services_.findFirst(spec, attributes, status);
  }
  void findNext(int& status) override { services_.findNext(status); }
  void enterFoundDirectory(const FindRecord& found) override {
    services_.enterFoundDirectory(found);
  }
  void leaveDirectory(std::string_view drive) override { services_.leaveDirectory(drive); }
  FindRecord& findRecord() override { return services_.findRecord(); }

 protected:
  DosServices& services_;
};

}  // namespace vex
