#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/posix/host_directory_volume.h"

namespace vex::posix {

/// One directory of the path from "/" down to the start directory.
struct StartStep {
  DirKey parent;
  DirKey key;
  std::string hostName;
};

/// A descriptor (O_PATH) of the directory to start in, when it can be
/// entered as cd enters it; throws std::runtime_error ("cannot enter DIR:
/// reason") otherwise.
int openStartDirectory(const std::string& directory);

/// The path from "/" (open as rootFd, identity rootKey) to the start
/// directory: the one open as startFd, or the working directory for -1.
/// Found by going up from the directory itself; the names are the kernel's
/// when every step of its path leads to the same directories, else each is
/// read from its parent. Throws std::runtime_error, with the whole message,
/// when the directory was deleted, is on a detached file system, or a name
/// cannot be found: no other directory is ever taken in its stead.
std::vector<StartStep> locateStart(int rootFd, const DirKey& rootKey, int startFd);

/// The message of a start that failed with this errno.
std::runtime_error startFailure(int error);

}  // namespace vex::posix
