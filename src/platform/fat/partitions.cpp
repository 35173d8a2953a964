#include "platform/fat/partitions.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <vector>

#include "platform/dos_error.h"
#include "platform/fat/boot_sector.h"

namespace vex {

namespace {

constexpr std::uint64_t kSector = 512;
// An EBR chain longer than this is damage.
constexpr int kMaxLogicalSteps = 1024;
// GPT entries read at most; 128 is what every tool writes.
constexpr std::uint32_t kMaxGptEntries = 1024;

using SectorBytes = std::array<std::uint8_t, kSector>;

std::uint32_t le32(const std::uint8_t* b) {
  return static_cast<std::uint32_t>(b[0] | (b[1] << 8) | (b[2] << 16)) |
         (static_cast<std::uint32_t>(b[3]) << 24);
}

std::uint64_t le64(const std::uint8_t* b) {
  return le32(b) | (static_cast<std::uint64_t>(le32(b + 4)) << 32);
}

/// False when the image ends before the sector does.
bool readSector(BlockDevice& device, std::uint64_t offset, SectorBytes& out) {
  return device.read(offset, out) == out.size();
}

bool holdsFat(BlockDevice& device, std::uint64_t offset) {
  SectorBytes sector;
  return readSector(device, offset, sector) && readBootSector(sector).has_value();
}

bool isFatType(std::uint8_t type) {
  return type == 0x01 || type == 0x04 || type == 0x06 || type == 0x0B || type == 0x0C ||
         type == 0x0E;
}

bool isExtendedType(std::uint8_t type) { return type == 0x05 || type == 0x0F || type == 0x85; }

struct Candidate {
  int number = 0;
  bool fatType = false;  // the table says it may hold FAT
  VolumeExtent extent;
};

/// The partitions of an MBR in Linux's numbering: slots 1-4, then the
/// logical ones of each extended partition from 5.
std::vector<Candidate> mbrPartitions(BlockDevice& device, const SectorBytes& mbr) {
  std::vector<Candidate> found;
  int nextLogical = 5;
  for (int slot = 0; slot < 4; ++slot) {
    const std::uint8_t* entry = mbr.data() + 446 + 16 * slot;
    const std::uint8_t type = entry[4];
    const std::uint64_t start = le32(entry + 8);
    const std::uint64_t count = le32(entry + 12);
    if (type == 0 || count == 0) {
      continue;
    }
    if (!isExtendedType(type)) {
      found.push_back({slot + 1, isFatType(type), {start * kSector, count * kSector}});
      continue;
    }
    // Each EBR holds logical partitions relative to itself and the link to
    // the next EBR relative to the extended partition.
    std::uint64_t ebr = start;
    std::vector<std::uint64_t> visited;
    for (int step = 0; step < kMaxLogicalSteps; ++step) {
      // A link back to an EBR already read would number its partitions again.
      if (std::find(visited.begin(), visited.end(), ebr) != visited.end()) {
        break;
      }
      visited.push_back(ebr);
      SectorBytes sector;
      if (!readSector(device, ebr * kSector, sector) || sector[510] != 0x55 ||
          sector[511] != 0xAA) {
        break;
      }
      std::optional<std::uint64_t> next;
      for (int i = 0; i < 4; ++i) {
        const std::uint8_t* logical = sector.data() + 446 + 16 * i;
        const std::uint64_t relative = le32(logical + 8);
        const std::uint64_t length = le32(logical + 12);
        if (logical[4] == 0 || length == 0) {
          continue;
        }
        if (isExtendedType(logical[4])) {
          if (!next) {
            next = start + relative;
          }
          continue;
        }
        found.push_back(
            {nextLogical++, isFatType(logical[4]), {(ebr + relative) * kSector, length * kSector}});
      }
      if (!next) {
        break;
      }
      ebr = *next;
    }
  }
  return found;
}

bool isFatGuid(const std::uint8_t* guid) {
  // As stored: the first three fields little-endian.
  static constexpr std::uint8_t kEfiSystem[16] = {0x28, 0x73, 0x2A, 0xC1, 0x1F, 0xF8, 0xD2, 0x11,
                                                  0xBA, 0x4B, 0x00, 0xA0, 0xC9, 0x3E, 0xC9, 0x3B};
  static constexpr std::uint8_t kBasicData[16] = {0xA2, 0xA0, 0xD0, 0xEB, 0xE5, 0xB9, 0x33, 0x44,
                                                  0x87, 0xC0, 0x68, 0xB6, 0xB7, 0x26, 0x99, 0xC7};
  return std::memcmp(guid, kEfiSystem, 16) == 0 || std::memcmp(guid, kBasicData, 16) == 0;
}

std::vector<Candidate> gptPartitions(BlockDevice& device) {
  std::vector<Candidate> found;
  SectorBytes header;
  if (!readSector(device, kSector, header) || std::memcmp(header.data(), "EFI PART", 8) != 0) {
    return found;
  }
  const std::uint64_t entriesLba = le64(header.data() + 72);
  const std::uint32_t entryCount = le32(header.data() + 80);
  const std::uint32_t entrySize = le32(header.data() + 84);
  if (entrySize < 128 || entrySize > kSector || (kSector % entrySize) != 0 ||
      entriesLba > device.size() / kSector) {
    return found;
  }
  const std::uint32_t perSector = static_cast<std::uint32_t>(kSector / entrySize);
  const std::uint32_t count = entryCount < kMaxGptEntries ? entryCount : kMaxGptEntries;
  SectorBytes sector;
  for (std::uint32_t slot = 0; slot < count; ++slot) {
    if (slot % perSector == 0 &&
        !readSector(device, (entriesLba + slot / perSector) * kSector, sector)) {
      break;
    }
    const std::uint8_t* entry = sector.data() + (slot % perSector) * entrySize;
    static constexpr std::uint8_t kUnused[16] = {};
    if (std::memcmp(entry, kUnused, 16) == 0) {
      continue;
    }
    const std::uint64_t first = le64(entry + 32);
    const std::uint64_t last = le64(entry + 40);
    if (last < first || first > UINT64_MAX / kSector || last >= UINT64_MAX / kSector) {
      continue;
    }
    found.push_back({static_cast<int>(slot + 1),
                     isFatGuid(entry),
                     {first * kSector, (last - first + 1) * kSector}});
  }
  return found;
}

}  // namespace

VolumeExtent findFatVolume(BlockDevice& device, int number) {
  const std::uint64_t size = device.size();
  SectorBytes first;
  if (!readSector(device, 0, first)) {
    throw DosError{72};
  }
  if (readBootSector(first)) {
    if (number != 0) {
      throw DosError{72};
    }
    return {0, size};
  }
  if (first[510] != 0x55 || first[511] != 0xAA) {
    throw DosError{72};
  }
  bool gpt = false;
  for (int slot = 0; slot < 4; ++slot) {
    gpt = gpt || first[446 + 16 * slot + 4] == 0xEE;
  }
  const std::vector<Candidate> candidates =
      gpt ? gptPartitions(device) : mbrPartitions(device, first);
  for (const Candidate& candidate : candidates) {
    if (number != 0 && candidate.number != number) {
      continue;
    }
    // A partition that starts past the end is not there; one cut short by
    // the end of the image is damage, found when its reads fall short.
    const VolumeExtent& extent = candidate.extent;
    if (candidate.fatType && extent.offset < size && holdsFat(device, extent.offset)) {
      return extent;
    }
    if (number != 0) {
      break;
    }
  }
  throw DosError{72};
}

}  // namespace vex
