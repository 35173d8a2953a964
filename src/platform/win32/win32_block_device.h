#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "platform/images/block_device.h"

namespace vex::win32 {

/// A disk image file, opened read-only (others may go on writing and
/// deleting it) and never written.
class FileBlockDevice final : public BlockDevice {
 public:
  /// nullptr when the path (UTF-8) cannot be opened or is a directory.
  static std::unique_ptr<FileBlockDevice> open(const std::string& path);
  ~FileBlockDevice() override;
  FileBlockDevice(const FileBlockDevice&) = delete;
  FileBlockDevice& operator=(const FileBlockDevice&) = delete;

  std::uint64_t size() override;
  std::size_t read(std::uint64_t offset, std::span<std::uint8_t> out) override;

 private:
  explicit FileBlockDevice(void* handle) : handle_(handle) {}

  void* handle_;
};

}  // namespace vex::win32
