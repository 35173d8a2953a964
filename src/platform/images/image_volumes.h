#pragma once

#include <functional>
#include <memory>

#include "platform/drives/volume.h"
#include "platform/images/block_device.h"

namespace vex {

/// Opens an image, or gives nullptr when it cannot be opened (not there yet,
/// not a file). Each host opens its files its own way.
using BlockDeviceOpener = std::function<std::unique_ptr<BlockDevice>()>;

/// The volume of the image that `open` opens: partition `partition` of it (0:
/// the bare volume, or the first partition that holds one). Nothing is opened
/// yet: the first use opens the image and tells its kind by its bytes. Until
/// that succeeds every use tries again, so an image that appears later is read
/// from then on; meanwhile a use throws DosError{71} while the image cannot be
/// opened and DosError{72} while no kind knows its bytes.
std::unique_ptr<Volume> imageVolume(BlockDeviceOpener open, int partition);

}  // namespace vex
