/*
 * Checks keyCodeOf, which turns one Windows console key record into a DOS key code, against
 * expected codes and against the terminal's KeyDecoder. A table gives a record, its code and,
 * where the two hosts are comparable, the bytes a terminal sends for that key; both routes must
 * end in the same number. key() builds the records, and decoded() runs the bytes through a fresh
 * decoder. A second test sends the characters of code page 437 through keyCodeOf and expects their
 * own numbers back.
 */
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "platform/cp437.h"
#include "platform/terminal/key_decoder.h"
#include "platform/win32/key_records.h"

namespace vex::win32 {
namespace {

KEY_EVENT_RECORD key(WORD virtualKey, WORD scanCode, wchar_t ch, DWORD state = 0,
                     bool down = true) {
  KEY_EVENT_RECORD record{};
  record.bKeyDown = down ? TRUE : FALSE;
  record.wRepeatCount = 1;
  record.wVirtualKeyCode = virtualKey;
  record.wVirtualScanCode = scanCode;
  record.uChar.UnicodeChar = ch;
  record.dwControlKeyState = state;
  return record;
}

// The codes the terminal's key decoder gives for the bytes a terminal sends.
std::vector<int> decoded(const std::string& bytes) {
  KeyDecoder decoder;
  for (const char c : bytes) decoder.push(static_cast<unsigned char>(c));
  // A lone ESC may be the start of a sequence, so the decoder holds it back; expire() stands for
  // the wait running out and lets "\x1b" come out as 27.
  if (decoder.pending()) decoder.expire();
  // next() gives 0 when nothing is left, so the loop below cannot collect a 0. A NUL byte still
  // counts, as it decodes to kCtrlAt.
  std::vector<int> keys;
  while (const int code = decoder.next()) keys.push_back(code);
  return keys;
}

struct Case {
  const char* name;
  KEY_EVENT_RECORD record;
  // 0 means no key at all, as for releases, lock keys and modifiers pressed alone.
  int code;
  // What a terminal sends for the same key; the decoder must agree. Empty
  // where the two hosts see different things (code page 437 against the
  // bytes of the locale) or the key sends nothing.
  std::string terminalBytes;
};

TEST(Win32KeyRecords, GiveTheCodesOfTheTerminalKeyDecoder) {
  // Windows sets this flag for the separate arrow and editing keys and leaves it clear for their
  // keypad twins; both have to give the same code.
  constexpr DWORD kEnhanced = ENHANCED_KEY;
  // The NUL byte is built with std::string(1, '\0') because the literal "\0" would convert to an
  // empty string and skip the terminal check. F5 and F10 are counted from kF1, while F11 and F12
  // have constants of their own.
  const std::vector<Case> cases = {
      {"letter", key('A', 0x1E, L'a'), 'a', "a"},
      {"Shift+letter", key('A', 0x1E, L'A', SHIFT_PRESSED), 'A', "A"},
      {"digit", key('1', 0x02, L'1'), '1', "1"},
      {"Enter", key(VK_RETURN, 0x1C, L'\r'), 13, "\r"},
      {"keypad Enter", key(VK_RETURN, 0x1C, L'\r', kEnhanced), 13, "\r"},
      {"Esc", key(VK_ESCAPE, 0x01, 0x1B), 27, "\x1b"},
      {"Esc without its character, as Wine's console gives it", key(VK_ESCAPE, 0x01, 0), 27,
       "\x1b"},
      {"Ctrl+C without processed input", key('C', 0x2E, 0x03, LEFT_CTRL_PRESSED), 3, "\x03"},
      {"Tab", key(VK_TAB, 0x0F, L'\t'), 9, "\t"},
      {"Shift+Tab", key(VK_TAB, 0x0F, L'\t', SHIFT_PRESSED), keys::kShiftTab, "\x1b[Z"},
      {"Backspace", key(VK_BACK, 0x0E, 0x08), 8, "\x08"},
      {"Ctrl+@ is the NUL key", key('2', 0x03, 0, LEFT_CTRL_PRESSED), keys::kCtrlAt,
       std::string(1, '\0')},
      {"Alt+letter is the letter", key('X', 0x2D, L'x', LEFT_ALT_PRESSED), 'x', "\x1bx"},
      {"Up", key(VK_UP, 0x48, 0, kEnhanced), keys::kUp, "\x1b[A"},
      {"Down", key(VK_DOWN, 0x50, 0, kEnhanced), keys::kDown, "\x1b[B"},
      {"Right", key(VK_RIGHT, 0x4D, 0, kEnhanced), keys::kRight, "\x1b[C"},
      {"Left", key(VK_LEFT, 0x4B, 0, kEnhanced), keys::kLeft, "\x1b[D"},
      {"keypad Up without Num Lock", key(VK_UP, 0x48, 0), keys::kUp, "\x1bOA"},
      {"Ctrl+Up", key(VK_UP, 0x48, 0, kEnhanced | LEFT_CTRL_PRESSED), keys::kUp, "\x1b[1;5A"},
      {"Home", key(VK_HOME, 0x47, 0, kEnhanced), keys::kHome, "\x1b[H"},
      {"End", key(VK_END, 0x4F, 0, kEnhanced), keys::kEnd, "\x1b[F"},
      {"PgUp", key(VK_PRIOR, 0x49, 0, kEnhanced), keys::kPageUp, "\x1b[5~"},
      {"PgDn", key(VK_NEXT, 0x51, 0, kEnhanced), keys::kPageDown, "\x1b[6~"},
      {"Ins", key(VK_INSERT, 0x52, 0, kEnhanced), keys::kInsert, "\x1b[2~"},
      {"Del", key(VK_DELETE, 0x53, 0, kEnhanced), keys::kDelete, "\x1b[3~"},
      {"keypad Del without Num Lock", key(VK_DELETE, 0x53, 0), keys::kDelete, "\x1b[3~"},
      {"F1", key(VK_F1, 0x3B, 0), keys::kF1, "\x1bOP"},
      {"F5", key(VK_F5, 0x3F, 0), keys::kF1 + 4, "\x1b[15~"},
      {"F10", key(VK_F10, 0x44, 0), keys::kF1 + 9, "\x1b[21~"},
      {"Shift+F1", key(VK_F1, 0x3B, 0, SHIFT_PRESSED), keys::kF1, "\x1b[1;2P"},
      {"F11 has the BIOS code, not its scan code", key(VK_F11, 0x57, 0), keys::kF11, "\x1b[23~"},
      {"F12 has the BIOS code, not its scan code", key(VK_F12, 0x58, 0), keys::kF12, "\x1b[24~"},
      {"a character of code page 437", key(0, 0, 0x00E9), 130, ""},
      {"alpha is E0h, not an extended key", key(0, 0, 0x03B1), 224, ""},
      {"a character code page 437 lacks", key(0, 0, 0x20AC), '?', ""},
      {"key going up", key('A', 0x1E, L'a', 0, false), 0, ""},
      {"Esc going up", key(VK_ESCAPE, 0x01, 0x1B, 0, false), 0, ""},
      {"Shift alone", key(VK_SHIFT, 0x2A, 0, SHIFT_PRESSED), 0, ""},
      {"right Ctrl alone", key(VK_CONTROL, 0x1D, 0, kEnhanced | RIGHT_CTRL_PRESSED), 0, ""},
      {"Alt alone", key(VK_MENU, 0x38, 0, LEFT_ALT_PRESSED), 0, ""},
      {"Caps Lock", key(VK_CAPITAL, 0x3A, 0), 0, ""},
      {"Num Lock", key(VK_NUMLOCK, 0x45, 0, kEnhanced), 0, ""},
      {"Windows key", key(VK_LWIN, 0x5B, 0, kEnhanced), 0, ""},
      {"Ctrl+Break", key(VK_CANCEL, 0x46, 0, LEFT_CTRL_PRESSED), 0, ""},
      {"neither character nor scan code", key(0, 0, 0), 0, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(keyCodeOf(c.record), c.code) << c.name;
    if (!c.terminalBytes.empty()) {
      // Exactly one code is expected: "\x1b[1;5A" must give kUp alone, with no stray characters
      // left over from the modifier digits.
      EXPECT_EQ(decoded(c.terminalBytes), std::vector<int>{c.code}) << c.name << " on a terminal";
    }
  }
}

TEST(Win32KeyRecords, EveryCodePage437CharacterComesBackAsItsCode) {
  // Starts at 1, since a record with neither character nor scan code is no key and gives 0.
  for (int code = 1; code < 256; ++code) {
    // 01h-1Fh and 7Fh arrive as the control characters, not as their glyphs.
    const wchar_t typed =
        code < 128 ? static_cast<wchar_t>(code) : static_cast<wchar_t>(kCp437ToUnicode[code]);
    // Without virtual key and scan code the character alone decides: 130 goes in as U+00E9 and has
    // to come back as 130.
    EXPECT_EQ(keyCodeOf(key(0, 0, typed)), code) << code;
  }
}

}  // namespace
}  // namespace vex::win32
