#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/drives/volume.h"
#include "support/host_run.h"
#include "support/memory_volume.h"

namespace vex::test {

/// One entry of a tree the contract suite makes on every kind of volume: a
/// path below the root ("DOS\EDIT.COM"), its attribute, size and local
/// write time. Parents come before their entries.
struct TreeEntry {
  std::string path;
  int attribute = 0x20;
  std::uint64_t size = 0;
  int year = 1980, month = 1, day = 1, hour = 0, minute = 0;
};

/// The tree in memory.
struct MemoryKind {
  static constexpr bool kHasLabel = true;
  static constexpr bool kDirectoryTimes = true;
  static std::string name() { return "Memory"; }
  std::unique_ptr<Volume> make(const std::vector<TreeEntry>& tree, const std::string& label);
  std::string skipReason() const { return ""; }
  void checkSpace(std::int64_t total, std::int64_t free, int sectors, int bytes) const;
};

/// The tree as a host directory in a temporary directory.
struct HostKind {
  static constexpr bool kHasLabel = false;
  static constexpr bool kDirectoryTimes = true;
  static std::string name() { return "HostDirectory"; }
  std::unique_ptr<Volume> make(const std::vector<TreeEntry>& tree, const std::string& label);
  std::string skipReason() const { return ""; }
  void checkSpace(std::int64_t, std::int64_t, int, int) const {}

  std::unique_ptr<TempTree> where;
};

/// The tree on a 1.44 MB FAT12 image made by mtools.
struct FatKind {
  static constexpr bool kHasLabel = true;
  static constexpr bool kDirectoryTimes = false;
  static std::string name() { return "FatImage"; }
  std::unique_ptr<Volume> make(const std::vector<TreeEntry>& tree, const std::string& label);
  std::string skipReason() const { return missing; }
  void checkSpace(std::int64_t total, std::int64_t free, int sectors, int bytes) const;

  std::unique_ptr<TempTree> where;
  std::string image;
  std::string missing;
};

}  // namespace vex::test
