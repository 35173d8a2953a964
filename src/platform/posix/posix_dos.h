#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/drives/drive_table.h"
#include "platform/posix/host_directory_volume.h"
#include "platform/posix/host_machine.h"
#include "platform/posix/keyboard.h"

namespace vex::posix {

/// A drive of the host besides C:'s default.
struct HostDrive {
  char letter = 'C';
  std::string directory;          // a host directory drive rooted here, or
  std::unique_ptr<Volume> image;  // a disk image drive
};

/// What the host machine and its volumes are made of, built before the
/// drive table that refers to them.
struct HostParts {
  HostParts(std::string commandTailRaw, Keyboard* keyboard)
      : machine(std::move(commandTailRaw), keyboard) {}

  HostMachine machine;
  std::vector<std::unique_ptr<Volume>> volumes;
  std::vector<std::pair<char, HostDirectoryVolume*>> directories;  // the host directory drives
};

/// The Linux host as a DOS machine: C: is "/" unless mapped, the drives
/// given are host directories or disk images, every other letter is a drive
/// that does not exist. The current drive is the one whose mapped directory
/// is the deepest that holds the start directory (the working directory, or
/// the one given), with the rest of the way as its current directory; else
/// C: at its root. The process's own directory never changes.
class PosixDos final : private HostParts, public DriveTable {
 public:
  /// storedAttribute: how host directory drives other than C: read the DOS
  /// attributes a host stores (empty: they are guessed); C: uses it too when
  /// dosAttributesOnC. readAheadJobs: the threads that read directories ahead
  /// of a walk on host directory drives (1: none). Throws std::runtime_error, with the whole message,
  /// when the start directory cannot be entered or placed below the root
  /// (deleted, on a detached file system, unreadable on the way, no
  /// descriptors left): no other directory is ever listed in its stead.
  PosixDos(std::string commandTailRaw, Keyboard* keyboard,
           const std::optional<std::string>& startDirectory = std::nullopt,
           std::vector<HostDrive> drives = {},
           HostListingReader::StoredAttribute storedAttribute = {}, bool dosAttributesOnC = false,
           unsigned readAheadJobs = 1);
  ~PosixDos() override;

  /// The host path of the current directory of C: ("/" at the root of an unmapped C:).
  std::string hostDirectory();
  /// Directory listings held at the moment (for checks of memory use).
  std::size_t snapshotCount() const { return listingCount(); }

 private:
  void startReadingAhead(unsigned jobs);
};

}  // namespace vex::posix
