#pragma once

#include <string>
#include <string_view>

#include "platform/find_record.h"

namespace vex {

/// A letter a-z as A-Z, every other byte as it is: the only case DOS knows.
char upperDos(char ch);

/// The two texts are the same but for the case of a-z.
bool sameIgnoringCase(std::string_view a, std::string_view b);

/// A name or pattern in the 11-character form of a directory entry: base
/// padded to 8, extension padded to 3, letters upper-cased, "*" expanded to
/// "?" up to the end of its part.
std::string toPattern11(std::string_view text);

/// Does the 8.3 name match the pattern by the rules of DOS find first:
/// "?" matches any character, also an added blank; case does not matter.
bool matchesPattern(std::string_view pattern, std::string_view name);

/// The same test against a pattern already in the 11-character form.
bool matchesPattern11(std::string_view pattern11, std::string_view name);

/// A search's attribute mask as the bits an entry must have and those it may
/// not have, worked out once for a search that tests entry after entry.
class SearchMask {
 public:
  explicit constexpr SearchMask(int mask) {
    if (mask == kVolumeLabel) {
      required_ = kVolumeLabel;
      return;
    }
    refused_ = (kHidden | kSystem | kDirectory) & ~mask;
    if ((mask & kVolumeLabel) == 0) {
      refused_ |= kVolumeLabel;
    }
  }
  constexpr bool allows(int attribute) const {
    return (attribute & refused_) == 0 && (attribute & required_) == required_;
  }

 private:
  int required_ = 0;
  int refused_ = 0;
};

/// Does a search with this attribute mask return an entry with this attribute:
/// normal files always, hidden, system and directory entries only when their
/// bit is in the mask; a mask of exactly 8 finds only the volume label.
inline bool attributeAllowed(int mask, int attribute) { return SearchMask(mask).allows(attribute); }

}  // namespace vex
