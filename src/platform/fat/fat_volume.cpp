/*
 * Walks the directories of a FAT volume and turns their raw 32-byte entries into listings, a label
 * and disk figures. The constructor finds the volume in the image and decodes its boot sector, and
 * all later reads go through the window and FAT table it sets up. Listing and label search share
 * one entry walk, which follows cluster chains through the table and reuses the member buffers, so
 * a visitor must not start a second walk. Figures and label are computed once and kept.
 */
#include "platform/fat/fat_volume.h"

#include <algorithm>
#include <array>
#include <string_view>
#include <utility>

#include "platform/dos_error.h"
#include "platform/fat/long_names.h"
#include "platform/fat/partitions.h"
#include "platform/find_record.h"

namespace vex {

namespace {

constexpr std::size_t kEntryBytes = 32;
// Directories are read in pieces of at most this many bytes.
constexpr std::uint64_t kReadBytes = 1024 * 1024;

std::uint16_t le16(const std::uint8_t* b) { return static_cast<std::uint16_t>(b[0] | (b[1] << 8)); }

// The top two attribute bits are ignored. The value 0Fh includes the volume label bit, so callers
// must test for a long name before they test for a label.
bool isLongNameEntry(const std::uint8_t* e) { return (e[11] & 0x3F) == 0x0F; }

/// "BASE.EXT" or "BASE" as stored; false for a blank base, which no search
/// could name.
bool shortNameOf(const std::uint8_t* e, ShortName& out) {
  out = ShortName{};
  int baseLength = 8;
  // Only blanks at the end are padding; one inside the name stays. "READ ME " with "TXT" gives
  // "READ ME.TXT", and a blank extension gives no dot.
  while (baseLength > 0 && e[baseLength - 1] == ' ') {
    --baseLength;
  }
  int extLength = 3;
  while (extLength > 0 && e[8 + extLength - 1] == ' ') {
    --extLength;
  }
  if (baseLength == 0) {
    return false;
  }
  for (int i = 0; i < baseLength; ++i) {
    // 05h stands for a first byte of E5h, which would mark a deleted entry.
    const std::uint8_t ch = (i == 0 && e[0] == 0x05) ? 0xE5 : e[i];
    out.append(static_cast<char>(ch));
  }
  if (extLength > 0) {
    out.append('.');
    for (int i = 0; i < extLength; ++i) {
      out.append(static_cast<char>(e[8 + i]));
    }
  }
  return true;
}

}  // namespace

FatVolume::FatVolume(BlockDevice& device, int partition) {
  const VolumeExtent extent = findFatVolume(device, partition);
  std::array<std::uint8_t, 512> boot{};
  window_ = VolumeWindow{&device, extent.offset, extent.length};
  window_.read(0, boot);
  const std::optional<FatGeometry> geometry = readBootSector(boot);
  if (!geometry) {
    throw DosError{72};
  }
  geometry_ = *geometry;
  table_ = std::make_unique<FatTable>(window_, geometry_);
}

FatVolume::~FatVolume() = default;

template <typename Visit>
void FatVolume::forEachEntry(DirId dir, Visit&& visit) {
  const FatGeometry& g = geometry_;
  // Gives each entry of a piece to visit; false once the directory ended.
  const auto readPiece = [&](std::uint64_t at, std::uint64_t bytes) {
    buffer_.resize(static_cast<std::size_t>(bytes));
    window_.read(at, buffer_);
    // An entry is not split between pieces, since 1 MiB is a multiple of 32.
    for (std::size_t i = 0; i + kEntryBytes <= buffer_.size(); i += kEntryBytes) {
      const std::uint8_t* e = buffer_.data() + i;
      if (e[0] == 0x00 || !visit(e)) {
        return false;
      }
    }
    return true;
  };

  // The FAT12/16 root is a fixed area in front of the clusters, with no chain to follow, so its
  // size comes from the entry count.
  if (dir.value == 0 && g.type != FatType::fat32) {
    const std::uint64_t start = static_cast<std::uint64_t>(g.rootStart) * g.bytesPerSector;
    const std::uint64_t total = static_cast<std::uint64_t>(g.rootEntries) * kEntryBytes;
    for (std::uint64_t done = 0; done < total; done += kReadBytes) {
      if (!readPiece(start + done, std::min(kReadBytes, total - done))) {
        return;
      }
    }
    return;
  }
  const std::uint64_t first = dir.value == 0 ? g.rootCluster : dir.value;
  if (first > UINT32_MAX) {
    throw DosError{57};
  }
  table_->chain(static_cast<std::uint32_t>(first), runs_);
  const std::uint64_t clusterBytes = g.clusterBytes();
  for (const ClusterRun& run : runs_) {
    // Clusters are numbered from 2. With dataStart 100, 4 sectors per cluster and 512-byte
    // sectors, a run at cluster 5 starts at sector 100 + 3 * 4 = 112, byte 57344.
    const std::uint64_t start =
        (g.dataStart + static_cast<std::uint64_t>(run.first - 2) * g.sectorsPerCluster) *
        g.bytesPerSector;
    const std::uint64_t total = run.count * clusterBytes;
    for (std::uint64_t done = 0; done < total; done += kReadBytes) {
      if (!readPiece(start + done, std::min(kReadBytes, total - done))) {
        return;
      }
    }
  }
}

void FatVolume::list(DirId dir, Listing& out) {
  out.clear();
  const bool fat32 = geometry_.type == FatType::fat32;
  LongNameCollector longName;
  forEachEntry(dir, [&](const std::uint8_t* e) {
    // A deleted entry between long-name parts and a short entry breaks the sequence, so the parts
    // gathered so far are dropped.
    if (e[0] == 0xE5) {
      longName.reset();
      return true;
    }
    if (isLongNameEntry(e)) {
      longName.add(e);
      return true;
    }
    ListingEntry entry;
    if ((e[11] & kVolumeLabel) != 0 || !shortNameOf(e, entry.shortName)) {
      longName.reset();
      return true;
    }
    const std::string_view name = entry.shortName.view();
    if (dir.value == 0 && (name == "." || name == "..")) {
      longName.reset();
      return true;
    }
    entry.attribute = e[11];
    entry.time = le16(e + 22);
    entry.date = le16(e + 24);
    entry.size = le16(e + 28) | (static_cast<std::uint32_t>(le16(e + 30)) << 16);
    entry.ref = le16(e + 26);
    // FAT32 keeps the high 16 bits of the first cluster at offset 20, and only 28 bits count: high
    // 0001h and low 0203h give 10203h.
    if (fat32) {
      entry.ref = (entry.ref | (static_cast<std::uint64_t>(le16(e + 20)) << 16)) & 0x0FFFFFFF;
    }
    out.add(entry, longName.take(e));
    return true;
  });
  out.seal();
}

int FatVolume::enter(DirId dir, const Listing&, const ListingEntry& entry, DirId& child) {
  (void)dir;
  if ((entry.attribute & kDirectory) == 0) {
    return 76;
  }
  const FatGeometry& g = geometry_;
  // ".." of the first level stores 0; FAT32 may also name the root's cluster.
  const bool root = entry.ref == 0 || (g.type == FatType::fat32 && entry.ref == g.rootCluster);
  // The root has the single id 0 however it is reached, which forEachEntry and list rely on.
  child = DirId{root ? 0 : entry.ref};
  return 0;
}

Space FatVolume::space(DirId current) {
  (void)current;
  // Counting free clusters goes through the whole FAT, so it is done once; if it throws, nothing
  // is kept and the next call counts again.
  if (!space_) {
    const FatGeometry& g = geometry_;
    const std::uint64_t clusterBytes = g.clusterBytes();
    Space space;
    space.known = true;
    space.bytesPerSector = static_cast<int>(g.bytesPerSector);
    space.sectorsPerCluster = static_cast<int>(g.sectorsPerCluster);
    space.totalBytes = static_cast<std::int64_t>(g.clusterCount * clusterBytes);
    space.freeBytes = static_cast<std::int64_t>(table_->countFree() * clusterBytes);
    space_ = space;
  }
  return *space_;
}

std::string FatVolume::label() {
  if (!label_) {
    std::string found;
    forEachEntry(DirId{0}, [&](const std::uint8_t* e) {
      if (e[0] == 0xE5 || isLongNameEntry(e) || (e[11] & kVolumeLabel) == 0) {
        return true;
      }
      found.assign(reinterpret_cast<const char*>(e), 11);
      // For an all-blank label the search gives npos, and npos + 1 wraps to 0, so the whole text
      // is erased.
      found.erase(found.find_last_not_of(' ') + 1);
      return false;
    });
    label_ = found;
  }
  return *label_;
}

bool FatVolume::unchangedSince(DirId dir, const Stamp& stamp) {
  // The image is not expected to change under a run.
  (void)dir;
  (void)stamp;
  return true;
}

}  // namespace vex
