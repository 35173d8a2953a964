#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/posix/dir_key.h"

namespace vex::posix {

/// Numbers kept by directory identity in one table of open addressing: once
/// it has grown to a walk's size, entering and leaving directories allocate
/// nothing, as a node of a map each would.
class DirKeyIndex {
 public:
  /// The number kept for the key; 0 when none.
  std::uint64_t find(const DirKey& key) const;
  /// Keeps value (not 0) for the key, in place of any kept before.
  void set(const DirKey& key, std::uint64_t value);
  void erase(const DirKey& key);
  std::size_t size() const { return size_; }

 private:
  struct Slot {
    DirKey key;
    std::uint64_t value = 0;  // 0: empty
  };
  std::size_t home(const DirKey& key) const;
  /// The slot of the key, or the empty one where the search for it ends.
  std::size_t slotOf(const DirKey& key) const;
  void grow();

  std::vector<Slot> slots_;  // a power of two of them, at most half used
  std::size_t size_ = 0;
};

}  // namespace vex::posix
