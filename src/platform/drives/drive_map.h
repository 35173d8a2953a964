#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vex {

/// A drive letter mapped to a host path: "L:=PATH" typed after --drive or
/// standing in VEX_DRIVES.
struct DriveMapping {
  char letter = 'C';  // 'A' to 'Z'
  /// PATH as typed, "#N" and all: it names a file of that name when there
  /// is one.
  std::string path;
  /// N of a PATH ending in "#N" (1 to 99), read as partition N of the image
  /// pathBeforePartition() when path itself names nothing; 0 when PATH has
  /// no such end.
  int partition = 0;
  /// PATH ends in "#0" (or "#00"): no partition has that number, so when
  /// PATH itself names nothing the map is wrong.
  bool partitionZero = false;
  /// "L:=PATH" as typed, for the messages.
  std::string source;
  bool fromEnvironment = false;  // an item of VEX_DRIVES, not a --drive

  /// PATH without its "#N"; the whole PATH when it has none.
  std::string_view pathBeforePartition() const;
};

/// Why a PATH ending in "#0" that names nothing is wrong.
inline constexpr const char* kNoPartitionZero =
    "there is no partition 0: partitions are numbered from 1";

/// The message the user sees about a mapping: "--drive D:=/x: reason", or
/// "VEX_DRIVES: D:=/x: reason" for an item of the variable.
std::string driveMappingMessage(std::string_view source, bool fromEnvironment,
                                std::string_view reason);

/// Reads one "L:=PATH" (the letter in either case). Nothing when the text is
/// wrong, with the reason in `reason`: "expected L:=PATH", "the drive letter
/// must be A to Z" or "the path is empty".
std::optional<DriveMapping> parseDriveMapping(std::string_view text, bool fromEnvironment,
                                              std::string& reason);

/// The mappings of a run, or what is wrong with them.
struct DriveMap {
  std::vector<DriveMapping> mappings;  // in the order of their letters
  std::string error;                   // the message of the first wrong one; "" when none
};

/// The mappings of the --drive texts (as typed, in order) and of the value of
/// VEX_DRIVES ("L:=PATH;L:=PATH", empty items ignored; nothing when it is not
/// set). An option wins over the variable for the same letter; a letter twice
/// among the options, or twice in the variable, is wrong. The options are
/// checked first, each in its order.
DriveMap mergeDriveMaps(std::span<const std::string> options,
                        std::optional<std::string_view> variable);

}  // namespace vex
