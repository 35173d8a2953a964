/*
 * Turns the raw bytes of a boot sector into a checked FatGeometry. Implausible fields are refused,
 * then the areas are laid end to end (reserved sectors, FATs, root directory, clusters), and the
 * count of clusters that fit in the rest decides the FAT type, which in turn decides how the root
 * directory is found.
 */
#include "platform/fat/boot_sector.h"

#include <bit>

namespace vex {

namespace {

std::uint32_t le16(std::span<const std::uint8_t> b, std::size_t at) {
  return static_cast<std::uint32_t>(b[at] | (b[at + 1] << 8));
}

std::uint32_t le32(std::span<const std::uint8_t> b, std::size_t at) {
  return le16(b, at) | (le16(b, at + 2) << 16);
}

}  // namespace

std::optional<FatGeometry> readBootSector(std::span<const std::uint8_t> sector) {
  if (sector.size() < 512) {
    return std::nullopt;
  }
  const std::uint32_t bytesPerSector = le16(sector, 11);
  const std::uint32_t sectorsPerCluster = sector[13];
  const std::uint32_t reserved = le16(sector, 14);
  const std::uint32_t fatCount = sector[16];
  const std::uint32_t rootEntries = le16(sector, 17);
  const std::uint32_t media = sector[21];
  const std::uint32_t fatSize16 = le16(sector, 22);
  const std::uint32_t totalSectors16 = le16(sector, 19);
  // These checks also keep the divisions below from dividing by zero.
  if (bytesPerSector < 512 || bytesPerSector > 4096 || !std::has_single_bit(bytesPerSector) ||
      sectorsPerCluster == 0 || !std::has_single_bit(sectorsPerCluster) || reserved == 0 ||
      fatCount == 0 || (media != 0xF0 && media < 0xF8)) {
    return std::nullopt;
  }
  const std::uint32_t fatSectors = fatSize16 != 0 ? fatSize16 : le32(sector, 36);
  const std::uint64_t totalSectors = totalSectors16 != 0 ? totalSectors16 : le32(sector, 32);
  if (fatSectors == 0 || totalSectors == 0) {
    return std::nullopt;
  }

  FatGeometry g;
  g.bytesPerSector = bytesPerSector;
  g.sectorsPerCluster = sectorsPerCluster;
  g.totalSectors = totalSectors;
  g.fatBytes = static_cast<std::uint64_t>(fatSectors) * bytesPerSector;
  // Rounded up to whole sectors: 17 entries of 32 bytes take 544 bytes, so two sectors of 512.
  const std::uint32_t rootSectors = (rootEntries * 32 + bytesPerSector - 1) / bytesPerSector;
  g.rootStart = reserved + fatCount * fatSectors;
  g.rootEntries = rootEntries;
  g.dataStart = static_cast<std::uint64_t>(g.rootStart) + rootSectors;
  // Summed in 64 bits because rootStart above may have wrapped. A sum below totalSectors, itself
  // at most 32 bits wide, proves that it did not, and keeps the subtraction below from going under
  // zero.
  if (static_cast<std::uint64_t>(reserved) + static_cast<std::uint64_t>(fatCount) * fatSectors +
          rootSectors >=
      totalSectors) {
    return std::nullopt;
  }
  const std::uint64_t clusters = (totalSectors - g.dataStart) / sectorsPerCluster;
  // Keeps the highest cluster number, clusterCount + 1, below the end-of-chain values that
  // FatTable::chain looks for on FAT32.
  if (clusters == 0 || clusters > 0x0FFFFFF5) {
    return std::nullopt;
  }
  g.clusterCount = static_cast<std::uint32_t>(clusters);
  // The type follows from the count of clusters alone (Microsoft's rule).
  g.type = clusters < 4085 ? FatType::fat12 : clusters < 65525 ? FatType::fat16 : FatType::fat32;
  g.fatStart = reserved;
  if (g.type == FatType::fat32) {
    if (fatSize16 != 0) {
      return std::nullopt;
    }
    g.rootCluster = le32(sector, 44) & 0x0FFFFFFF;
    g.rootEntries = 0;
    // Mirroring off (bit 7): only the FAT numbered in bits 0-3 is current.
    const std::uint32_t flags = le16(sector, 40);
    // A number not below fatCount is ignored and the first FAT stays. With 32 reserved sectors,
    // FATs of 1000 and flags 0x81, fatStart becomes 1032.
    if ((flags & 0x80) != 0 && (flags & 0x0F) < fatCount) {
      g.fatStart = reserved + (flags & 0x0F) * fatSectors;
    }
  } else if (rootEntries == 0) {
    return std::nullopt;
  }
  return g;
}

}  // namespace vex
