#pragma once

#include <cstdint>
#include <optional>

namespace vex::posix {

/// The attribute byte stored in user.DOSATTRIB (parseDosAttributes) of the
/// entry `name` of the directory open as dirFd (an O_PATH descriptor will
/// do), following a symbolic link. Nothing when the entry has none, the file
/// system keeps no such attributes, it may not be read, or the value has not
/// the stored form. Never writes it.
///
/// One getxattr through /proc/self/fd per entry, so it needs /proc.
std::optional<std::uint8_t> readDosAttributes(int dirFd, const char* name);

}  // namespace vex::posix
