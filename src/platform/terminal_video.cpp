#include "platform/terminal_video.h"

namespace vex {

namespace {
constexpr int kVgaColourDisplay = 0x08;
}  // namespace

int TerminalVideo::videoMode() { return colour_ ? 3 : 7; }

bool TerminalVideo::displayCombination(int& activeDisplayCode) {
  if (!colour_) {
    return false;
  }
  activeDisplayCode = kVgaColourDisplay;
  return true;
}

// A VGA answers the display combination first, so this is never asked.
bool TerminalVideo::egaInformation(int& /*memoryCode*/, int& /*switchSetting*/) { return false; }

// The status port of a plain monochrome adapter: no retrace bit toggles.
int TerminalVideo::readPort(int /*port*/) { return 0; }

void TerminalVideo::writePort(int /*port*/, int /*value*/) {}

}  // namespace vex
