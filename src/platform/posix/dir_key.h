/*
 * Device and inode together identify a directory, as an inode number is unique only within its
 * device; keys can be compared and ordered.
 */
#pragma once

#include <sys/types.h>

#include <compare>

namespace vex::posix {

/// A host directory's identity.
struct DirKey {
  dev_t device = 0;
  ino_t inode = 0;
  bool operator==(const DirKey&) const = default;
  auto operator<=>(const DirKey& other) const {
    return device != other.device ? device <=> other.device : inode <=> other.inode;
  }
};

}  // namespace vex::posix
