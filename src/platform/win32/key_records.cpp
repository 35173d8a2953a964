#include "platform/win32/key_records.h"

#include "platform/cp437.h"
#include "platform/terminal/key_decoder.h"

namespace vex::win32 {

namespace {

// Keys that change or lock what other keys give, and none of their own.
bool isModifier(WORD virtualKey) {
  switch (virtualKey) {
    case VK_SHIFT:
    case VK_CONTROL:
    case VK_MENU:
    case VK_LSHIFT:
    case VK_RSHIFT:
    case VK_LCONTROL:
    case VK_RCONTROL:
    case VK_LMENU:
    case VK_RMENU:
    case VK_LWIN:
    case VK_RWIN:
    case VK_CAPITAL:
    case VK_NUMLOCK:
    case VK_SCROLL:
      return true;
    default:
      return false;
  }
}

}  // namespace

int cp437Of(wchar_t ch) {
  if (ch > 0 && ch < 128) return ch;
  for (int code = 128; code < 256; ++code) {
    if (kCp437ToUnicode[static_cast<unsigned char>(code)] == static_cast<char32_t>(ch)) return code;
  }
  return 0;
}

int keyCodeOf(const KEY_EVENT_RECORD& key) {
  if (!key.bKeyDown || isModifier(key.wVirtualKeyCode)) return 0;
  const wchar_t ch = key.uChar.UnicodeChar;
  // The BIOS gives Shift+Tab a scan code of its own, as the terminals' CSI Z.
  if (ch == L'\t' && (key.dwControlKeyState & SHIFT_PRESSED) != 0) return keys::kShiftTab;
  if (ch != 0) {
    const int code = cp437Of(ch);
    return code != 0 ? code : '?';
  }
  // Wine's console gives Esc without its character.
  if (key.wVirtualKeyCode == VK_ESCAPE) return 27;
  // A Ctrl+Break that reaches the input buffer at all is the Ctrl handler's.
  if (key.wVirtualKeyCode == VK_CANCEL) return 0;
  // Their scan codes (57h, 58h) are not the ones the BIOS reports for them.
  if (key.wVirtualKeyCode == VK_F11) return keys::kF11;
  if (key.wVirtualKeyCode == VK_F12) return keys::kF12;
  if (key.wVirtualScanCode == 0) return 0;
  return keys::kExtended + key.wVirtualScanCode;
}

}  // namespace vex::win32
