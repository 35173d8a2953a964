/*
 * Reads the FAT of a volume through a cache of blocks and answers what follows from it: the entry
 * of a cluster, the runs of a chain, the number of free clusters. Lookups come down to block,
 * which loads through VolumeWindow::read. Reads outside the window, short reads, clusters with no
 * entry and broken chains throw DosError 57.
 */
#include "platform/fat/fat_table.h"

#include <algorithm>

#include "platform/dos_error.h"

namespace vex {

void VolumeWindow::read(std::uint64_t at, std::span<std::uint8_t> out) const {
  // Compared by subtraction, since at + out.size() could overflow.
  if (at > length || out.size() > length - at) {
    throw DosError{57};
  }
  if (device->read(offset + at, out) != out.size()) {
    throw DosError{57};
  }
}

FatTable::FatTable(VolumeWindow window, const FatGeometry& geometry)
    : window_(window),
      geometry_(geometry),
      fatOffset_(static_cast<std::uint64_t>(geometry.fatStart) * geometry.bytesPerSector) {}

// Finds the block in the cache or loads it over the least recently used one. The index must lie
// within the FAT, or the size computed below wraps. The reference keeps its bytes only until a
// later call reuses the slot.
const FatTable::Block& FatTable::block(std::uint64_t index) {
  ++uses_;
  if (blocks_[lastBlock_].index == index) {
    blocks_[lastBlock_].lastUse = uses_;
    return blocks_[lastBlock_];
  }
  std::size_t slot = 0;
  for (std::size_t i = 0; i < kBlocks; ++i) {
    if (blocks_[i].index == index) {
      slot = i;
      break;
    }
    if (blocks_[i].lastUse < blocks_[slot].lastUse) {
      slot = i;
    }
  }
  Block& chosen = blocks_[slot];
  if (chosen.index != index) {
    const std::uint64_t start = index * kBlockBytes;
    // If the read throws, the slot must not claim a block it failed to load, so it is marked as
    // holding none first.
    chosen.index = UINT64_MAX;
    chosen.bytes.resize(
        static_cast<std::size_t>(std::min<std::uint64_t>(kBlockBytes, geometry_.fatBytes - start)));
    window_.read(fatOffset_ + start, chosen.bytes);
    chosen.index = index;
  }
  chosen.lastUse = uses_;
  lastBlock_ = slot;
  return chosen;
}

std::uint8_t FatTable::byteAt(std::uint64_t offset) {
  return block(offset / kBlockBytes).bytes[offset % kBlockBytes];
}

std::uint64_t FatTable::entriesHeld() const {
  switch (geometry_.type) {
    case FatType::fat12:
      return geometry_.fatBytes * 2 / 3;
    case FatType::fat16:
      return geometry_.fatBytes / 2;
    case FatType::fat32:
      return geometry_.fatBytes / 4;
  }
  return 0;
}

std::uint32_t FatTable::entry(std::uint32_t cluster) {
  if (cluster >= entriesHeld()) {
    throw DosError{57};
  }
  switch (geometry_.type) {
    case FatType::fat12: {
      // An entry takes one and a half bytes. With 03 40 00 at bytes 3 to 5, cluster 2 is the low
      // 12 bits of 4003h, 3, and cluster 3 the high 12 bits of 0040h, 4. The two bytes may lie in
      // different blocks, hence byteAt.
      const std::uint64_t at = cluster + cluster / 2;
      const std::uint32_t word = byteAt(at) | (byteAt(at + 1) << 8);
      return (cluster & 1) != 0 ? word >> 4 : word & 0xFFF;
    }
    case FatType::fat16: {
      const std::uint64_t at = static_cast<std::uint64_t>(cluster) * 2;
      return byteAt(at) | (byteAt(at + 1) << 8);
    }
    case FatType::fat32: {
      const std::uint64_t at = static_cast<std::uint64_t>(cluster) * 4;
      const std::uint8_t* b = block(at / kBlockBytes).bytes.data() + at % kBlockBytes;
      return (b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<std::uint32_t>(b[3]) << 24)) &
             0x0FFFFFFF;
    }
  }
  return 0;
}

// Follows the chain from first and joins neighbouring clusters into runs: 5, 6, 9 becomes {5, 2},
// {9, 1}. When it throws, out holds the runs found so far.
void FatTable::chain(std::uint32_t first, std::vector<ClusterRun>& out) {
  out.clear();
  const std::uint32_t last = geometry_.clusterCount + 1;
  const std::uint32_t end = geometry_.type == FatType::fat12   ? 0xFF8
                            : geometry_.type == FatType::fat16 ? 0xFFF8
                                                               : 0x0FFFFFF8;
  std::uint32_t cluster = first;
  std::uint64_t steps = 0;
  // Brent's cycle finding: a loop is caught within twice its length and
  // start, long before the bound of one step per cluster, which would let a
  // small loop fill memory with runs.
  std::uint32_t saved = 0;
  std::uint64_t power = 1;
  std::uint64_t sinceSaved = 0;
  while (true) {
    if (cluster < 2 || cluster > last || ++steps > geometry_.clusterCount || cluster == saved) {
      throw DosError{57};
    }
    // The saved cluster moves on after 1, 2, 4 and so on steps. In a loop 5, 6, 5 it is set to 5
    // at the first step and met again at the third.
    if (++sinceSaved == power) {
      saved = cluster;
      power *= 2;
      sinceSaved = 0;
    }
    if (!out.empty() && out.back().first + out.back().count == cluster) {
      ++out.back().count;
    } else {
      out.push_back({cluster, 1});
    }
    const std::uint32_t next = entry(cluster);
    // Other values go round again: a free entry, 0, inside a chain then fails the range check.
    if (next >= end) {
      return;
    }
    cluster = next;
  }
}

std::uint64_t FatTable::countFree() {
  // One past the last cluster to count. Clusters the FAT has no entry for are left out, as entry
  // would throw on them.
  const std::uint64_t last = std::min<std::uint64_t>(
      static_cast<std::uint64_t>(geometry_.clusterCount) + 2, entriesHeld());
  std::uint64_t free = 0;
  if (geometry_.type == FatType::fat12) {
    for (std::uint64_t cluster = 2; cluster < last; ++cluster) {
      free += entry(static_cast<std::uint32_t>(cluster)) == 0 ? 1 : 0;
    }
    return free;
  }
  // FAT16 and FAT32 entries never straddle a block: count a block at a time.
  const std::uint64_t width = geometry_.type == FatType::fat16 ? 2 : 4;
  const std::uint64_t perBlock = kBlockBytes / width;
  for (std::uint64_t cluster = 2; cluster < last;) {
    const Block& b = block(cluster / perBlock);
    // The first cluster of the next block, or last if that comes sooner; the first block is
    // entered at cluster 2.
    const std::uint64_t stop = std::min(last, (cluster / perBlock + 1) * perBlock);
    for (; cluster < stop; ++cluster) {
      const std::uint8_t* p = b.bytes.data() + (cluster % perBlock) * width;
      const std::uint32_t value = width == 2 ? static_cast<std::uint32_t>(p[0] | (p[1] << 8))
                                             : (p[0] | (p[1] << 8) | (p[2] << 16) |
                                                (static_cast<std::uint32_t>(p[3] & 0x0F) << 24));
      free += value == 0 ? 1 : 0;
    }
  }
  return free;
}

}  // namespace vex
