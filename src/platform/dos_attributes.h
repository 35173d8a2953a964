#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "platform/find_record.h"

namespace vex {

/// The attribute byte in the value of the extended attribute user.DOSATTRIB,
/// as Samba and Wine store it: "0x" and hex digits, ended by a NUL (Samba
/// puts binary data after it) or by the end of the value (Wine's "0x2"). The
/// low byte of the number is taken. Nothing when the value does not have that
/// form.
std::optional<std::uint8_t> parseDosAttributes(std::string_view value);

/// The bits a stored value may set; the file type decides the others.
inline constexpr int kStoredDosBits = kReadOnly | kHidden | kSystem | kArchive;

/// The guessed attribute with its read-only, hidden, system and archive bits
/// replaced by the stored ones; the directory and volume bits, and every
/// other bit of the guess, stay as they are. Nothing stored: the guess.
/// Inline: the host listing applies it to every entry.
inline int applyDosAttributes(int guessed, std::optional<std::uint8_t> stored) {
  if (!stored) return guessed;
  return (guessed & ~kStoredDosBits) | (*stored & kStoredDosBits);
}

}  // namespace vex
