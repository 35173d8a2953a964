// The FAT image volume over the bytes of one input: every directory that can
// be reached (up to a bound), the disk figures and the label. DosError is an
// answer; any other exception, a broken property of a listing or a sanitizer
// report is a failure. Shared by the libFuzzer target (fat_fuzz.cpp) and the
// replay test of the seeds.
//
// Input layout (see fuzz/README.md):
//   byte 0   bits 0-2 the partition number; bit 7 the image is sparse
//   raw      the rest of the input is the image
//   sparse   u32 LE the image's size in 512-byte sectors (modulo 2^21, so at
//            most 1 GiB), then records: u32 LE first sector, u8 count of
//            sectors, the sectors' bytes (fewer at the end of the input);
//            sectors no record gives read as zeros

#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <deque>
#include <memory>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "platform/dos_error.h"
#include "platform/drives/listing.h"
#include "platform/find_record.h"
#include "platform/images/block_device.h"
#include "platform/images/image_volumes.h"

namespace fatfuzz {

/// Pieces of an image at their offsets; what no piece covers reads as zero.
struct Image {
  int partition = 0;
  std::uint64_t size = 0;
  struct Piece {
    std::uint64_t offset;
    std::vector<std::uint8_t> bytes;
  };
  std::vector<Piece> pieces;
};

inline Image decodeImage(const std::uint8_t* data, std::size_t size) {
  Image image;
  if (size == 0) {
    return image;
  }
  image.partition = data[0] & 7;
  if ((data[0] & 0x80) == 0) {
    image.size = size - 1;
    image.pieces.push_back({0, std::vector<std::uint8_t>(data + 1, data + size)});
    return image;
  }
  const auto u32 = [&](std::size_t at) {
    return static_cast<std::uint32_t>(data[at] | (data[at + 1] << 8) | (data[at + 2] << 16)) |
           (static_cast<std::uint32_t>(data[at + 3]) << 24);
  };
  std::size_t at = 1;
  if (at + 4 > size) {
    return image;
  }
  image.size = static_cast<std::uint64_t>(u32(at) & 0x1FFFFF) * 512;
  at += 4;
  while (at + 5 <= size) {
    const std::uint64_t offset = static_cast<std::uint64_t>(u32(at)) * 512;
    const std::size_t bytes = std::min<std::size_t>(data[at + 4] * std::size_t{512}, size - at - 5);
    at += 5;
    image.pieces.push_back({offset, std::vector<std::uint8_t>(data + at, data + at + bytes)});
    at += bytes;
  }
  return image;
}

class ImageDevice final : public vex::BlockDevice {
 public:
  explicit ImageDevice(const Image& image) : image_(image) {}
  std::uint64_t size() override { return image_.size; }
  std::size_t read(std::uint64_t offset, std::span<std::uint8_t> out) override {
    if (offset >= image_.size) {
      return 0;
    }
    const std::uint64_t count = std::min<std::uint64_t>(out.size(), image_.size - offset);
    std::fill_n(out.begin(), count, 0);
    // Later pieces cover earlier ones.
    for (const Image::Piece& piece : image_.pieces) {
      const std::uint64_t from = std::max(offset, piece.offset);
      const std::uint64_t to = std::min(offset + count, piece.offset + piece.bytes.size());
      if (from < to) {
        std::memcpy(out.data() + (from - offset), piece.bytes.data() + (from - piece.offset),
                    to - from);
      }
    }
    return count;
  }

 private:
  const Image& image_;
};

// Directories listed per input at most: enough for every seed, small enough
// for many runs a second.
constexpr std::size_t kMaxDirectories = 200;

/// What a listing must hold whatever the image: short names of 1-12 bytes
/// with no long-name or label entries, and no "." or ".." at the
/// root. "" when it holds.
inline std::string checkListing(const vex::Listing& listing, bool atRoot) {
  for (const vex::ListingEntry& entry : listing.entries()) {
    const std::string_view name = entry.shortName.view();
    if (name.empty() || name.size() > 12) {
      return "short name of " + std::to_string(name.size()) + " bytes";
    }
    if ((entry.attribute & vex::kVolumeLabel) != 0) {
      return "label or long-name entry listed: " + std::string(name);
    }
    if (atRoot && (name == "." || name == "..")) {
      return "dot entry at the root";
    }
    if (entry.linkedDirectory) {
      return "linked directory on a FAT volume";
    }
  }
  return "";
}

/// Runs the volume over the image; "" when every property held.
inline std::string runImage(const Image& image) {
  const std::unique_ptr<vex::Volume> made =
      vex::imageVolume([&image] { return std::make_unique<ImageDevice>(image); }, image.partition);
  vex::Volume& volume = *made;
  try {
    std::deque<vex::DirId> pending{volume.root()};
    std::set<std::uint64_t> seen{0};
    vex::Listing listing;
    std::size_t listed = 0;
    while (!pending.empty() && listed < kMaxDirectories) {
      const vex::DirId dir = pending.front();
      pending.pop_front();
      ++listed;
      try {
        volume.list(dir, listing);
      } catch (const vex::DosError& error) {
        if (error.number != 57) {
          return "listing failed with " + std::to_string(error.number);
        }
        continue;
      }
      const std::string broken = checkListing(listing, dir.value == 0);
      if (!broken.empty()) {
        return broken;
      }
      for (const vex::ListingEntry& entry : listing.entries()) {
        vex::DirId child;
        const int failure = volume.enter(dir, listing, entry, child);
        const bool isDirectory = (entry.attribute & vex::kDirectory) != 0;
        if ((failure == 0) != isDirectory || (failure != 0 && failure != 76)) {
          return "enter answered " + std::to_string(failure);
        }
        if (failure == 0 && seen.insert(child.value).second) {
          pending.push_back(child);
        }
      }
    }
    const vex::Space space = volume.space(vex::DirId{0});
    if (!space.known || space.freeBytes < 0 || space.freeBytes > space.totalBytes ||
        space.bytesPerSector < 512 || space.sectorsPerCluster < 1) {
      return "implausible disk figures";
    }
    if (volume.label().size() > 11) {
      return "label longer than 11 bytes";
    }
  } catch (const vex::DosError& error) {
    if (error.number != 57 && error.number != 72) {
      return "volume failed with " + std::to_string(error.number);
    }
  }
  return "";
}

}  // namespace fatfuzz
