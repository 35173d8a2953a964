#pragma once

namespace vex {

/// The PC video BIOS and the monochrome adapter's ports, as far as adapter
/// detection needs them.
class VideoProbe {
 public:
  virtual ~VideoProbe() = default;
  /// INT 10h function 0Fh: the current video mode.
  virtual int videoMode() = 0;
  /// INT 10h AX=1A00h: true when the service answers (AL = 1Ah), with the
  /// active display code (BL).
  virtual bool displayCombination(int& activeDisplayCode) = 0;
  /// INT 10h AH=12h BL=10h: false when BL comes back unchanged (no EGA), else
  /// the memory size code (BL, 0-3) and the switch setting (CL).
  virtual bool egaInformation(int& memoryCode, int& switchSetting) = 0;
  /// Reads an I/O port (3BAh: monochrome status).
  virtual int readPort(int port) = 0;
  /// Writes an I/O port (3BFh: Hercules configuration).
  virtual void writePort(int port, int value) = 0;
};

/// Adapter detection with what it remembers between calls: a Hercules result
/// other than 0, and the EGA information.
class DisplayAdapter {
 public:
  explicit DisplayAdapter(VideoProbe& probe) : probe_(probe) {}

  /// The adapter code: -1, 0, 1, 2, 3 or 80h plus the Hercules model bits.
  void detectDisplayAdapter(int& code);

 private:
  VideoProbe& probe_;
  int herculesCode_ = 0;
  bool egaKnown_ = false;
  bool egaPresent_ = false;
  int egaMemoryCode_ = 0;
  int egaSwitchSetting_ = 0;
};

/// brightColors for an adapter code: 0 for 0 and for codes above 128, else 1.
int brightColorsFor(int adapterCode);

}  // namespace vex
