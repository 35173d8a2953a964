#pragma once

namespace vex {

class Console;

/// The syntax and switch summary.
void showHelpPage1(Console& console);
/// The options of the host, in the style of help page 1, for --help after it.
void showHostOptions(Console& console);
/// The date, time and bare-path switches.
void showHelpPage2(Console& console);
/// Version and notices, on a cleared screen.
void showInfoPage(Console& console);

}  // namespace vex
