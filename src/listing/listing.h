#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/byte_order.h"
#include "platform/find_record.h"

namespace vex {

struct Program;

/// The names of the subdirectories one scan has walked, as the find record
/// holds them (at most 13 characters). Each is kept as a fixed key, its
/// characters and its length in two words that order as the text does, not
/// as a string of its own. A scan gives its names in ascending order as a
/// rule (a host listing is sorted): those go to the end of a sorted vector,
/// which allocates nothing once it has grown. Any other name goes to a set,
/// so that no order of the names costs more than a logarithm per name.
class WalkedNames {
 public:
  void insert(std::string_view name) {
    const Key key = keyOf(name);
    if (ascending_.empty() || ascending_.back() < key) {
      ascending_.push_back(key);
      return;
    }
    others_.insert(key);
  }
  bool contains(std::string_view name) const {
    const Key key = keyOf(name);
    return std::binary_search(ascending_.begin(), ascending_.end(), key) ||
           (!others_.empty() && others_.contains(key));
  }
  void clear() {
    ascending_.clear();
    others_.clear();
  }

 private:
  struct Key {
    std::uint64_t first = 0;
    std::uint64_t second = 0;
    auto operator<=>(const Key&) const = default;
  };
  static Key keyOf(std::string_view name) {
    // 15 characters and the length; a longer name than the record holds keeps its first 15.
    unsigned char text[16] = {};
    const std::size_t length = std::min<std::size_t>(name.size(), 15);
    if (length != 0) {
      std::memcpy(text, name.data(), length);
    }
    text[15] = static_cast<unsigned char>(name.size());
    Key key;
    std::memcpy(&key.first, text, 8);
    std::memcpy(&key.second, text + 8, 8);
    // The first character the most significant: the words order as the text.
    key.first = fromBigEndian(key.first);
    key.second = fromBigEndian(key.second);
    return key;
  }

  std::vector<Key> ascending_;  // sorted: each was above the one before
  std::set<Key> others_;
};

/// What one walk remembers of its scan for subdirectories: the names walked
/// and, so that the next scan need not begin again at the first entry, a
/// copy of the find record where the last one was found.
struct SubdirectoryScan {
  /// Makes a scan left by the walk ready for the next directory, keeping what it allocated.
  void reset() {
    visitedNames.clear();
    resumable = false;
    rescanned = false;
  }

  WalkedNames visitedNames;
  FindRecord resumePoint;
  bool resumable = false;
  /// The directory was read again during the scan: the names walked, not the
  /// place in the listing, tell what is left.
  bool rescanned = false;
};

/// One complete listing: headers, walk, summary.
void runListing(Program& program);
/// Lists the current directory and, under /E, every qualifying directory below it.
void walkDirectory(Program& program);
/// The first qualifying subdirectory of the current directory not yet walked, its entry left in
/// scan.resumePoint; "" when none is left.
std::string nextSubdirectory(Program& program, SubdirectoryScan& scan);
/// May the walk descend into a directory entry with this attribute byte (-1 / 0).
int qualifiesForRecursion(const Program& program, int attribute);
/// Is standard output a character device (-1 / 0).
int stdoutIsDevice(Program& program);

}  // namespace vex
