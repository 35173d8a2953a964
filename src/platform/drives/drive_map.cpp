/*
 * Turns drive mapping texts into one list with at most one mapping per letter. mergeDriveMaps
 * sends the options, then the items of the variable, through addText, which parses each and files
 * it in a table of 26 slots. Each source has its own table, so a letter repeated within one is an
 * error while a letter in both is not. The first wrong text ends the work with its message in the
 * error and no mappings. The host is never asked whether a path exists.
 */
#include "platform/drives/drive_map.h"

#include <algorithm>
#include <array>

namespace vex {

namespace {

// N of a PATH that ends in "#N", N written 1 to 99 without a leading zero;
// 0 otherwise. Something must stand before the "#" for the image's name.
int partitionAtEnd(std::string_view path) {
  const std::size_t hash = path.rfind('#');
  if (hash == std::string_view::npos || hash == 0) return 0;
  const std::string_view digits = path.substr(hash + 1);
  // The length limit comes before the conversion, so the number stays within 99: "a#12" gives 12,
  // while "a#012" and "a#05" give 0.
  if (digits.empty() || digits.size() > 2 || digits[0] == '0') return 0;
  int number = 0;
  for (const char ch : digits) {
    if (ch < '0' || ch > '9') return 0;
    number = number * 10 + (ch - '0');
  }
  return number;
}

// A PATH that ends in "#" and zeros, with something before the "#".
bool zeroAtEnd(std::string_view path) {
  const std::size_t hash = path.rfind('#');
  if (hash == std::string_view::npos || hash == 0) return false;
  const std::string_view digits = path.substr(hash + 1);
  return !digits.empty() && digits.size() <= 2 &&
         digits.find_first_not_of('0') == std::string_view::npos;
}

// The mappings of one place (the options or the variable) by letter; a
// letter twice is the message of the second.
bool addMapping(std::array<std::optional<DriveMapping>, 26>& byLetter, DriveMapping mapping,
                std::string& error) {
  // The letter must already be upper case, as parseDriveMapping leaves it; any other would index
  // outside the 26 slots.
  std::optional<DriveMapping>& slot = byLetter[static_cast<std::size_t>(mapping.letter - 'A')];
  if (slot) {
    error = driveMappingMessage(mapping.source, mapping.fromEnvironment,
                                std::string("drive ") + mapping.letter + ": is mapped twice");
    return false;
  }
  slot = std::move(mapping);
  return true;
}

bool addText(std::array<std::optional<DriveMapping>, 26>& byLetter, std::string_view text,
             bool fromEnvironment, std::string& error) {
  std::string reason;
  std::optional<DriveMapping> mapping = parseDriveMapping(text, fromEnvironment, reason);
  if (!mapping) {
    error = driveMappingMessage(text, fromEnvironment, reason);
    return false;
  }
  return addMapping(byLetter, std::move(*mapping), error);
}

}  // namespace

std::string_view DriveMapping::pathBeforePartition() const {
  const std::string_view whole = path;
  if (partition == 0) return whole;
  // Cuts at the same last "#" that partitionAtEnd read, so "a#1#2" gives "a#1". The view points
  // into path and lasts only as long as that string is unchanged.
  return whole.substr(0, whole.rfind('#'));
}

std::string driveMappingMessage(std::string_view source, bool fromEnvironment,
                                std::string_view reason) {
  std::string message = fromEnvironment ? "VEX_DRIVES: " : "--drive ";
  message += source;
  message += ": ";
  message += reason;
  return message;
}

std::optional<DriveMapping> parseDriveMapping(std::string_view text, bool fromEnvironment,
                                              std::string& reason) {
  // The first ":=" splits the text, so a later one belongs to the path: "C:=a:=b" has the path
  // "a:=b".
  const std::size_t assign = text.find(":=");
  if (assign == std::string_view::npos || assign == 0) {
    reason = "expected L:=PATH";
    return std::nullopt;
  }
  const char letter = text[0];
  const bool isLetter = (letter >= 'A' && letter <= 'Z') || (letter >= 'a' && letter <= 'z');
  if (assign != 1 || !isLetter) {
    reason = "the drive letter must be A to Z";
    return std::nullopt;
  }
  DriveMapping mapping;
  // The ":=" stands at index 1 here, so the path starts at 3.
  mapping.path = std::string(text.substr(3));
  if (mapping.path.empty()) {
    reason = "the path is empty";
    return std::nullopt;
  }
  mapping.letter = letter >= 'a' ? static_cast<char>(letter - 'a' + 'A') : letter;
  mapping.partition = partitionAtEnd(mapping.path);
  mapping.partitionZero = zeroAtEnd(mapping.path);
  mapping.source = std::string(text);
  mapping.fromEnvironment = fromEnvironment;
  return mapping;
}

DriveMap mergeDriveMaps(std::span<const std::string> options,
                        std::optional<std::string_view> variable) {
  DriveMap map;
  std::array<std::optional<DriveMapping>, 26> fromOptions;
  for (const std::string& text : options) {
    if (!addText(fromOptions, text, false, map.error)) return map;
  }
  std::array<std::optional<DriveMapping>, 26> fromVariable;
  for (std::string_view rest = variable.value_or(""); !rest.empty();) {
    // Without a further ";" find gives npos, which min turns into the rest's length; the second
    // min keeps remove_prefix within the text after the last item.
    const std::size_t end = std::min(rest.find(';'), rest.size());
    const std::string_view item = rest.substr(0, end);
    rest.remove_prefix(std::min(end + 1, rest.size()));
    if (item.empty()) continue;
    if (!addText(fromVariable, item, true, map.error)) return map;
  }
  for (std::size_t i = 0; i < fromOptions.size(); ++i) {
    // Going by slot index yields the letter order, whatever order the texts came in.
    std::optional<DriveMapping>& chosen = fromOptions[i] ? fromOptions[i] : fromVariable[i];
    if (chosen) map.mappings.push_back(std::move(*chosen));
  }
  return map;
}

}  // namespace vex
