#pragma once

#include <cstdint>

#include "platform/images/block_device.h"

namespace vex {

/// Where a FAT volume lies in an image, in bytes.
struct VolumeExtent {
  std::uint64_t offset = 0;
  std::uint64_t length = 0;
};

/// Finds the FAT volume of an image: the whole image when it starts with a
/// FAT boot sector, else partition `number` of its MBR or GPT, numbered as
/// Linux does (MBR primary slots 1-4, logical partitions 5, 6, ...; GPT
/// entries by slot from 1). Number 0 is the first partition that holds FAT
/// (or the bare volume). Throws DosError{72} when there is no such partition,
/// it lies outside the image or it holds no FAT; DosError{57} when the device
/// fails.
VolumeExtent findFatVolume(BlockDevice& device, int number);

}  // namespace vex
