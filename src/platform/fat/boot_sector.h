#pragma once

#include <cstdint>
#include <optional>
#include <span>

namespace vex {

enum class FatType { fat12, fat16, fat32 };

/// The geometry a FAT boot sector describes, in sectors from the start of
/// the volume.
struct FatGeometry {
  FatType type = FatType::fat12;
  std::uint32_t bytesPerSector = 0;
  std::uint32_t sectorsPerCluster = 0;
  std::uint32_t fatStart = 0;      // the FAT that is read (the active one on FAT32)
  std::uint64_t fatBytes = 0;      // bytes of one FAT
  std::uint32_t rootStart = 0;     // FAT12/16: the fixed root directory
  std::uint32_t rootEntries = 0;   // FAT12/16
  std::uint32_t rootCluster = 0;   // FAT32
  std::uint64_t dataStart = 0;     // the sector of cluster 2
  std::uint32_t clusterCount = 0;  // clusters 2 .. clusterCount + 1
  std::uint64_t totalSectors = 0;

  std::uint64_t clusterBytes() const {
    return static_cast<std::uint64_t>(bytesPerSector) * sectorsPerCluster;
  }
};

/// The geometry of a FAT boot sector (its first 512 bytes), or nothing when
/// the BPB is not a sane FAT one: a partition table or boot code also ends in
/// 55AAh, so the fields themselves decide.
std::optional<FatGeometry> readBootSector(std::span<const std::uint8_t> sector);

}  // namespace vex
