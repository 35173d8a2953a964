#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <span>
#include <utility>
#include <vector>

#include "platform/images/block_device.h"

namespace vex::test {

/// An image in memory. It may claim a size beyond its bytes: the rest reads
/// as zeros, so a large, mostly empty volume costs only its used bytes.
class MemoryBlockDevice final : public BlockDevice {
 public:
  explicit MemoryBlockDevice(std::vector<std::uint8_t> bytes)
      : bytes_(std::move(bytes)), size_(bytes_.size()) {}
  MemoryBlockDevice(std::vector<std::uint8_t> bytes, std::uint64_t size)
      : bytes_(std::move(bytes)), size_(std::max<std::uint64_t>(size, bytes_.size())) {}

  std::uint64_t size() override { return size_; }
  std::size_t read(std::uint64_t offset, std::span<std::uint8_t> out) override {
    ++reads_;
    if (offset >= size_) {
      return 0;
    }
    const std::size_t count =
        static_cast<std::size_t>(std::min<std::uint64_t>(out.size(), size_ - offset));
    std::fill(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(count), 0);
    if (offset < bytes_.size()) {
      const std::size_t held =
          static_cast<std::size_t>(std::min<std::uint64_t>(count, bytes_.size() - offset));
      std::memcpy(out.data(), bytes_.data() + offset, held);
    }
    return count;
  }

  /// The reads asked of it so far.
  std::uint64_t reads() const { return reads_; }

 private:
  std::vector<std::uint8_t> bytes_;
  std::uint64_t size_;
  std::uint64_t reads_ = 0;
};

}  // namespace vex::test
