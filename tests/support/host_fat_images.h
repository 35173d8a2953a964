#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "platform/drives/volume.h"

namespace vex::test {

/// "" when mkfs.fat, fsck.fat and the mtools the FAT tests use are all
/// installed; else which are missing, for the skip message.
std::string missingFatTools();

/// Runs a shell command with MTOOLS_SKIP_CHECK=1 (no mtools configuration
/// needed) and TZ=UTC, and gives its standard output. A command that fails
/// fails the current test.
std::string tool(const std::string& command);

/// The path in single quotes for the shell.
std::string quoted(const std::string& path);

std::vector<std::uint8_t> fileBytes(const std::filesystem::path& path);
void writeBytes(const std::filesystem::path& path, std::uint64_t offset,
                const std::vector<std::uint8_t>& bytes);

/// A partition of the tables below, in 512-byte sectors.
struct PartitionSpec {
  std::uint64_t start = 0;
  std::uint64_t count = 0;
  std::uint8_t type = 0x06;  // MBR type; for a GPT 0xEF EFI system, 0x07 basic data, else Linux
};

/// An MBR with up to four primary partitions, written over sector 0.
void writeMbr(const std::filesystem::path& image, const std::vector<PartitionSpec>& primaries);
/// An MBR whose one primary is an extended partition holding `logical` in a
/// chain of EBRs, each in the sector before its partition.
void writeLogicalPartitions(const std::filesystem::path& image, std::uint64_t extendedStart,
                            std::uint64_t extendedCount, const std::vector<PartitionSpec>& logical);
/// A protective MBR, a GPT header at LBA 1 and 128 entries from LBA 2.
void writeGpt(const std::filesystem::path& image, std::uint64_t totalSectors,
              const std::vector<PartitionSpec>& partitions);

/// One entry as mdir and mattrib show it, or as a volume lists it.
struct ToolEntry {
  std::string shortName;  // upper case, "BASE.EXT"
  bool directory = false;
  std::uint64_t size = 0;  // 0 for directories
  std::string date;        // YYYY-MM-DD
  std::string time;        // H:MM
  std::string longName;    // "" when none
  bool operator==(const ToolEntry&) const = default;
};
std::ostream& operator<<(std::ostream& out, const ToolEntry& entry);
using ToolTree = std::map<std::string, std::vector<ToolEntry>>;  // "::/DIR/SUB" -> entries

/// What `mdir -/ -a` says of the image ("file" or "file@@offset").
ToolTree mdirTree(const std::string& image);
/// The label and the free bytes `mdir` reports.
std::string mdirLabel(const std::string& image);
std::uint64_t mdirFreeBytes(const std::string& image);
/// What `mattrib -/` says: path -> the letters of the set bits among A, S, H, R.
std::map<std::string, std::string> mattribTree(const std::string& image);
/// The same two views of a volume, walked from its root.
ToolTree volumeTree(Volume& volume);
std::map<std::string, std::string> volumeAttributes(Volume& volume);

/// What `fsck.fat -n -v` says of the geometry.
struct FsckFigures {
  std::uint64_t clusters = 0;
  std::uint64_t clusterBytes = 0;
  int bits = 0;  // 12, 16 or 32
};
FsckFigures fsckFigures(const std::filesystem::path& image);

}  // namespace vex::test
