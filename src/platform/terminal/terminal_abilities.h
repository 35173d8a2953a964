#pragma once

#include "platform/cp437.h"

namespace vex {

/// What the terminal on standard output can do, decided once at start.
struct TerminalAbilities {
  /// The locale's character set: UTF-8, code page 437 or ASCII stand-ins.
  TextEncoding encoding = TextEncoding::ascii;
  /// SGR colour codes; off under NO_COLOR and TERM=dumb.
  bool colours = true;
  /// Cursor movement and clearing codes; off under TERM=dumb.
  bool cursorMoves = true;
};

/// The encoding for the character set named by the first of LC_ALL, LC_CTYPE
/// and LANG that is set and not empty (the part after the dot, or the whole
/// name when it has none). Each argument may be null (unset).
TextEncoding localeEncoding(const char* lcAll, const char* lcCtype, const char* lang);
/// The abilities for these environment values (null when unset).
TerminalAbilities terminalAbilitiesFor(const char* term, const char* noColor, const char* lcAll,
                                       const char* lcCtype, const char* lang);
/// terminalAbilitiesFor with the process's environment.
TerminalAbilities terminalAbilitiesFromEnvironment();

}  // namespace vex
