#pragma once

#include <windows.h>

namespace vex::win32 {

/// The pollKey code of one key record of the console, the same code the
/// terminal's key decoder gives for the same key: the character in code page
/// 437 (1-255; "?" for one that code page lacks), 256 + the scan code the
/// record carries for a key without a character (arrows, Home, End, PgUp,
/// PgDn, Ins, Del, F1-F10, also from the numeric keypad), 256 + 133 and 134
/// for F11 and F12, 256 + 15 for Shift+Tab, 27 for Esc with or without its
/// character. Modifiers are dropped (Alt+X is X). 0 for what is no key: a key
/// going up, a modifier or lock key alone (Shift, Ctrl, Alt, the Windows keys,
/// Caps, Num and Scroll Lock), Ctrl+Break (the Ctrl handler's), and a record
/// without a character or a scan code.
int keyCodeOf(const KEY_EVENT_RECORD& key);

/// The code page 437 character of a UTF-16 one, 0 when it has none: 1-127
/// as they are, 128-255 where the code page has the character.
int cp437Of(wchar_t ch);

}  // namespace vex::win32
