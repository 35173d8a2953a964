#pragma once

#include "platform/display_adapter.h"

namespace vex {

/// The video hardware a terminal stands for, as detectDisplayAdapter sees it:
/// a colour terminal is a VGA in text mode 3 (code 3), a monochrome one a plain
/// monochrome adapter in mode 7 whose retrace bit never moves (code 0).
class TerminalVideo final : public VideoProbe {
 public:
  explicit TerminalVideo(bool colour) : colour_(colour) {}

  int videoMode() override;
  bool displayCombination(int& activeDisplayCode) override;
  bool egaInformation(int& memoryCode, int& switchSetting) override;
  int readPort(int port) override;
  void writePort(int port, int value) override;

 private:
  bool colour_;
};

}  // namespace vex
