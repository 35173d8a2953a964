#pragma once

#include <cstdint>
#include <string>

namespace vex::win32 {

/// The DOS error number of a failed Win32 call (GetLastError): drive not
/// ready 71 (no medium in it), access denied 75, path not found 76 (the
/// file, the path or the name is not there or is no directory), and 57, a
/// fault of the device, for every other failure.
int dosErrorOf(std::uint32_t error);

/// Whether a DOS number of dosErrorOf travels in results (75, 76) rather than
/// being thrown as a fault of the device.
constexpr bool travelsInResults(int number) { return number == 75 || number == 76; }

/// The system's text of a Win32 error, for messages: one line, without
/// its closing full stop ("The system cannot find the path specified").
std::string systemMessage(std::uint32_t error);

}  // namespace vex::win32
