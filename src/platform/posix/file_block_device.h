#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "platform/images/block_device.h"

namespace vex::posix {

/// A disk image file or a block device, opened read-only and never written;
/// its access time is left alone where the kernel allows it.
class FileBlockDevice final : public BlockDevice {
 public:
  /// nullptr when the path cannot be opened or is neither a regular file nor
  /// a block device.
  static std::unique_ptr<FileBlockDevice> open(const std::string& path);
  ~FileBlockDevice() override;
  FileBlockDevice(const FileBlockDevice&) = delete;
  FileBlockDevice& operator=(const FileBlockDevice&) = delete;

  std::uint64_t size() override;
  std::size_t read(std::uint64_t offset, std::span<std::uint8_t> out) override;

 private:
  FileBlockDevice(int fd, bool blockDevice) : fd_(fd), blockDevice_(blockDevice) {}

  int fd_;
  bool blockDevice_;
};

}  // namespace vex::posix
