#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <set>
#include <string>
#include <string_view>

#include "platform/find_record.h"

namespace vex {

struct Program;

/// The names of the subdirectories one scan has walked, as the find record
/// holds them (at most 13 characters). Each is kept as a fixed key, its
/// characters and its length in two words compared as numbers, not as a
/// string of its own.
class WalkedNames {
 public:
  void insert(std::string_view name) { keys_.insert(keyOf(name)); }
  bool contains(std::string_view name) const { return keys_.contains(keyOf(name)); }
  void clear() { keys_.clear(); }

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
    return key;
  }

  std::set<Key> keys_;  // ordered: its cost does not depend on the names
};

/// What one walk remembers of its scan for subdirectories: the names walked
/// and, so that the next scan need not begin again at the first entry, a
/// copy of the find record where the last one was found.
struct SubdirectoryScan {
  WalkedNames visitedNames;
  FindRecord resumePoint;
  bool resumable = false;
};

/// One complete listing: headers, walk, summary.
void runListing(Program& program);
/// Lists the current directory and, under /E, every qualifying directory below it.
void walkDirectory(Program& program);
/// The first qualifying subdirectory of the current directory not yet walked; "" when none is left.
std::string nextSubdirectory(Program& program, SubdirectoryScan& scan);
/// May the walk descend into a directory entry with this attribute byte (-1 / 0).
int qualifiesForRecursion(const Program& program, int attribute);
/// Is standard output a character device (-1 / 0).
int stdoutIsDevice(Program& program);

}  // namespace vex
