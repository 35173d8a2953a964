#pragma once

#include <memory>

#include "platform/console.h"
#include "platform/keyboard.h"
#include "platform/terminal/terminal_abilities.h"

namespace vex::win32 {

/// The console for one run. At start it takes the modes of standard input
/// and standard output where they are a console (input not when standard
/// output is a pipe), and sets the run's: input key by key, without echo and
/// without processed input (Ctrl+C then arrives as the key 3, as on a
/// terminal); output with virtual-terminal processing where the console
/// accepts it and draws the sequences (Wine's console accepts the mode but
/// shows the sequences as characters: there the display draws with console
/// attributes). A Ctrl handler puts everything back on Ctrl+Break, Ctrl+C and
/// the closing of the window, then lets the process end; so does a filter of
/// the exceptions nobody handles (a crash) before the crash goes on as it
/// would; restore() and the destructor do the same on the other ways out.
class ConsoleSession {
 public:
  ConsoleSession();
  ConsoleSession(const ConsoleSession&) = delete;
  ConsoleSession& operator=(const ConsoleSession&) = delete;
  /// restore().
  ~ConsoleSession();

  /// Puts back the modes, the colour attribute and the cursor taken at start.
  /// Later calls do nothing; safe from the Ctrl handler's thread as well.
  void restore();
  /// Standard output is a console screen buffer.
  bool outputIsConsole() const;
  /// The output console took virtual-terminal processing: colours and moves
  /// go out as the ANSI sequences of a terminal.
  bool virtualTerminal() const;
  /// The keyboard of the input console; nullptr when standard input is none,
  /// and when standard output is a pipe, whose reader may read the console
  /// too (vex | more): its keys and modes are then left alone.
  /// Before it waits for a key, it hands on the output of the display made
  /// here, so that the page prompt is on the screen.
  Keyboard* keyboard();
  /// The display for a console on standard output (outputIsConsole()): the
  /// terminal display over the console when it took virtual-terminal
  /// processing, else one drawing with console attributes. Colours follow
  /// abilities.colours; the characters go to the console as UTF-16 whatever
  /// its code page (abilities.encoding is not used). One display per session.
  std::unique_ptr<DisplayBackend> makeDisplay(const TerminalAbilities& abilities);
  /// Leaves the screen of the display made here tidy for the shell: a page
  /// prompt still showing erased, else an open line ended, the colour put
  /// back, all handed on. Throws OutputClosed; the display's destructor does
  /// the same and swallows it.
  void finishDisplay();

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace vex::win32
