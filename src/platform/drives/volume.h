#pragma once

#include <compare>
#include <cstdint>
#include <string>

#include "platform/drives/listing.h"

namespace vex {

/// A directory of a volume, in the volume's own terms (an inode, a first
/// cluster, a node). The same directory has the same id while the drive
/// layer holds it; after Volume::forget it may get another.
struct DirId {
  std::uint64_t value = 0;
  auto operator<=>(const DirId&) const = default;
};

/// The figures of a volume's disk.
struct Space {
  bool known = false;           // false: nothing is known of the disk (no figures)
  std::int64_t totalBytes = 0;  // capacity
  std::int64_t freeBytes = 0;   // free to the user
  int sectorsPerCluster = 0;    // 0-255; 0 with bytesPerSector 0: no cluster size known
  int bytesPerSector = 0;
};

/// One drive's file system: a host directory, a FAT image, the volume of the
/// tests. The DOS rules of paths and searches are the drive layer's, over
/// this; a volume only lists, enters and measures. Faults of the device are
/// thrown as DosError with the numbers of the DOS failure table (57, 70, 71,
/// 72); everything else travels in the results.
class Volume {
 public:
  virtual ~Volume() = default;

  /// The root directory. Throws DosError when the volume cannot be reached
  /// (an image that is missing: 71; one that is not FAT: 72).
  virtual DirId root() = 0;
  /// Reads the directory into `out` (cleared first): "." and ".." first, as
  /// stored, except at the root; then the entries in search order. No label
  /// entry, no deleted or long-name entries. A directory that cannot be read
  /// gives out.failure (75, 76); a fault of the device throws.
  virtual void list(DirId dir, Listing& out) = 0;
  /// The directory an entry of dir's listing leads to (the entry is one of
  /// `listing`, which this volume made of dir). 0 and the id, or the DOS
  /// number of the failure: 75 (may not enter it), 76 (not a directory, or
  /// gone). A fault of the device throws.
  virtual int enter(DirId dir, const Listing& listing, const ListingEntry& entry, DirId& child) = 0;
  /// The disk figures, asked while `current` is the drive's current directory.
  virtual Space space(DirId current) = 0;
  /// The volume label, up to 11 characters with the blanks at its end
  /// removed; "" when there is none.
  virtual std::string label() = 0;
  /// False when the listing of dir stamped `stamp` must be read again.
  virtual bool unchangedSince(DirId dir, const Stamp& stamp) = 0;
  /// True and a number that names dir for the whole run, on a volume where two entries that
  /// lead to one directory are damage (a FAT directory's first cluster); false where one
  /// directory may rightly be reached by more than one way (a host's bind mounts).
  virtual bool lastingIdentity(DirId dir, std::uint64_t& identity) {
    (void)dir;
    (void)identity;
    return false;
  }
  /// The drive layer no longer holds dir (on no current path, in no listing
  /// it keeps): what the volume keeps for it may go.
  virtual void forget(DirId dir) { (void)dir; }
};

}  // namespace vex
