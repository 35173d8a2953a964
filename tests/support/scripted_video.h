#pragma once

#include <cstddef>
#include <utility>
#include <vector>

#include "platform/display_adapter.h"

namespace vex::test {

/// Video hardware that answers from a script and records what was asked.
class ScriptedVideo final : public VideoProbe {
 public:
  // The script.
  int mode = 3;
  bool displayCombinationAnswers = false;
  int activeDisplayCode = 0;
  bool egaAnswers = false;
  int egaMemoryCode = 0;
  int egaSwitchSetting = 0;
  /// Values port 3BAh gives, in order; the last one repeats (none: 0).
  std::vector<int> statusReads;

  // The record.
  int modeReads = 0;
  int displayCombinationCalls = 0;
  int egaInformationCalls = 0;
  int portReads = 0;
  std::vector<std::pair<int, int>> portWrites;  // port, value
  /// Every question put to the hardware: mode reads, service calls and port reads.
  int probeCount() const {
    return modeReads + displayCombinationCalls + egaInformationCalls + portReads;
  }

  int videoMode() override;
  bool displayCombination(int& activeDisplayCode) override;
  bool egaInformation(int& memoryCode, int& switchSetting) override;
  int readPort(int port) override;
  void writePort(int port, int value) override;

 private:
  std::size_t nextStatus_ = 0;
};

/// A VGA in colour text mode 3, display combination code 08h (adapter code 3).
ScriptedVideo colourVga();
/// A plain monochrome adapter in mode 7: the retrace bit never moves (code 0).
ScriptedVideo plainMonochrome();
/// A Hercules card in mode 7 whose retrace bit toggles, with model bits 4-6
/// (0x00 Graphics Card, 0x10 Plus, 0x50 InColor).
ScriptedVideo herculesCard(int modelBits);
/// An EGA without the display combination service, in colour mode 3.
ScriptedVideo ega(int switchSetting, int memoryCode = 3);

}  // namespace vex::test
