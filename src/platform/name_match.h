#pragma once

#include <string>
#include <string_view>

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

/// Does a search with this attribute mask return an entry with this attribute:
/// normal files always, hidden, system and directory entries only when their
/// bit is in the mask; a mask of exactly 8 finds only the volume label.
bool attributeAllowed(int mask, int attribute);

}  // namespace vex
