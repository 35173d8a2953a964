#include "platform/display_adapter.h"

namespace vex {

namespace {

constexpr int kMonoStatusPort = 0x3BA;
constexpr int kHerculesConfigPort = 0x3BF;
constexpr int kRetraceBit = 0x80;
constexpr int kHerculesModelBits = 0x70;
constexpr int kRetraceReads = 32768;

// Monitor kind by EGA switch setting / 2: -1 colour (200 lines), 1 enhanced
// colour, 0 monochrome.
constexpr int kMonitorKinds[6] = {-1, 1, 0, -1, 1, 0};

// 0 for a plain monochrome adapter, else 80h and the Hercules model bits.
int probeHercules(VideoProbe& probe) {
  const int kept = probe.readPort(kMonoStatusPort) & kRetraceBit;
  bool changed = false;
  for (int i = 0; i < kRetraceReads; ++i) {
    if ((probe.readPort(kMonoStatusPort) & kRetraceBit) != kept) {
      changed = true;
      break;
    }
  }
  if (!changed) {
    return 0;
  }
  probe.writePort(kHerculesConfigPort, 1);
  return (probe.readPort(kMonoStatusPort) & kHerculesModelBits) | 0x80;
}

}  // namespace

void DisplayAdapter::detectDisplayAdapter(int& code) {
  const int mode = probe_.videoMode();
  if (mode == 7 || mode == 8) {
    // A plain monochrome result is not remembered, so it is probed again.
    if (herculesCode_ == 0) {
      herculesCode_ = probeHercules(probe_);
    }
    code = herculesCode_;
    return;
  }

  int activeDisplay = 0;
  if (probe_.displayCombination(activeDisplay)) {
    code = activeDisplay >= 0x0A ? 2 : 3;
    return;
  }

  if (!egaKnown_) {
    egaPresent_ = probe_.egaInformation(egaMemoryCode_, egaSwitchSetting_);
    egaKnown_ = true;
  }
  if (!egaPresent_) {
    code = -1;
    return;
  }
  const int index = egaSwitchSetting_ / 2;
  // Settings 0Ch-0Fh lie beyond the monitor table; no monochrome display is
  // known there, so they count as a colour display.
  if (index < 0 || index >= 6) {
    code = 1;
    return;
  }
  code = kMonitorKinds[index] == 0 ? -1 : 1;
}

int brightColorsFor(int adapterCode) { return (adapterCode == 0 || adapterCode > 128) ? 0 : 1; }

}  // namespace vex
