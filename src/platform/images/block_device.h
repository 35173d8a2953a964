#pragma once

#include <cstdint>
#include <span>

namespace vex {

/// Bytes of a disk image or a block device, read-only: the seam of every
/// image kind. A volume read from an image reads through this and nothing
/// else, so it is the same on every host.
class BlockDevice {
 public:
  virtual ~BlockDevice() = default;
  /// The size of the device in bytes.
  virtual std::uint64_t size() = 0;
  /// Reads out.size() bytes at offset. Returns how many were read: fewer only
  /// at the end of the device. Throws DosError{57} when the device fails.
  virtual std::size_t read(std::uint64_t offset, std::span<std::uint8_t> out) = 0;
};

}  // namespace vex
