/*
 * Prints four fixed pages of text through the Console passed in and keeps no state of its own: the
 * one thing that carries over between calls is the Console's column. Console breaks a long text at
 * column 80, not at a word, so the strings are divided into rows by hand. The info page clears the
 * screen first; the other three start where the cursor stands. Each page ends with printLine,
 * which leaves the cursor at column 1 for whatever is printed next. Nothing here waits for a key
 * or flushes; that is left to the caller.
 */
#include "pages/pages.h"

#include <string_view>

#include "platform/console.h"
#include "platform/text_forms.h"

namespace vex {

namespace {

// Both help pages start with this line and the next. Each doubled backslash prints as one, so the
// row is two characters shorter than it looks here.
constexpr std::string_view kUsageLine = "VEX [d:][\\path\\][filename.ext]   [options]  [ }t: ]";
constexpr std::string_view kCreditLine =
    "    (External)    VEX directory lister - free software, MIT licence";

void printCentred(Console& console, std::string_view text) { console.printLine(centerText(text)); }

// At most 51 characters fit behind the 29 blanks. With a longer text, printLine's fit rule would
// start a new row, and the text would lose its indent.
void printFromColumn30(Console& console, std::string_view text) {
  console.tabTo(30);
  // An empty text skips the fit rule and leaves the column at 30, so the text below still starts
  // there.
  console.printText("");
  console.printLine(text);
}

}  // namespace

void showHelpPage1(Console& console) {
  console.printLine(kUsageLine);
  console.printLine(kCreditLine);
  console.printLine("");
  console.printLine("Shows all files and subdirectories on the specified drive, or on the default");
  console.printLine("drive if no drive is specified. Includes hidden and system files. ");
  console.printLine("Filename is color-coded according to file attributes. Displays total size of");
  console.printLine("selected files on disk. Includes total and free drive space & memory. ");
  console.printLine("If t: is included, file sizes calculated for specified other drive.");
  console.printLine("");
  console.printLine(
      "    -A = Do not include files with arc bit set   /A = list only files with arc");
  // The right-hand switch of a row starts at column 50, after 49 characters padded with blanks.
  // That leaves it 31 characters; the read-only row uses 30 of them.
  console.printLine("    -D = Do not include subdirectories           /D = list only directories");
  console.printLine("    -L = Don't show individual file data         /L = display file data only");
  console.printLine(
      "    -R = Do not include read-only files          /R = list only read-only files");
  console.printLine("    +S = Include system files                    /S = list only system files");
  console.printLine("    +H = Include hidden files                    /H = list only hidden files");
  console.printLine(
      "    /N = Display hex dump of file name           /E = Search in subdirectories");
  console.printLine("    /ND= Display decimal dump of file name       /P = Pause after every page");
  console.printLine("    /Z = Display actual space used on disk by each file");
  console.printLine("    /2 = Display two columns of file listings.");
  // This line fills the row, so the empty line after it only ends it.
  console.printText("    /4 = Ultrawide. Four columns, filenames only /INFO = More information");
  console.printLine("");
  console.printLine("    /? = Displays this syntax help listing       /?? = Help Page 2");
}

// The first printLine gives an empty row only when the cursor is at column 1, as showHelpPage1
// leaves it. Elsewhere it would merely end the current row.
void showHostOptions(Console& console) {
  console.printLine("");
  console.printLine("Options for the host, before everything else:");
  console.printLine("    -C DIR, --directory=DIR   = List as if VEX were started in directory DIR");
  console.printLine(
      "    --drive L:=PATH           = Drive L: is the directory or disk image PATH,");
  console.printLine("                                or partition N of the disk image for PATH#N");
  console.printLine("    VEX_DRIVES='L:=PATH;...'  = The same from the environment; --drive wins");
  console.printLine(
      "    --dos-attributes          = Attributes from user.DOSATTRIB on drive C: too");
  // The Linux host takes a positive N as it is; otherwise it uses the number of cores held between
  // 1 and 8, so 16 cores give 8 threads.
  console.printLine(
      "    --jobs=N                  = Read directories ahead in N threads (1: none)");
  // An explicit always or never also overrides NO_COLOR and TERM=dumb.
  console.printLine("    --color=auto|always|never = Colours on a terminal only, always, or never");
  console.printLine("    --help = This help listing               --version = Version and licence");
  console.printLine("    --     = End of the options for the host");
}

void showHelpPage2(Console& console) {
  console.printLine(kUsageLine);
  console.printLine(kCreditLine);
  console.printLine("");
  console.printLine(" /+  All files dated today or after    /: Files with time after present time");
  console.printLine(
      " /-  All files dated before today      /; Files with time before present time");
  console.printLine(" /=  All files dated today");
  console.printLine("");
  // The next two lines are 80 characters wide: no empty line follows them.
  console.printLine(
      " /=MM-DD-YYYY  files dated on particular date  /:HH:MM Files after certain time ");
  // From column 1, 80 characters move the column to 81 without a wrap, and the line end resets it
  // to 1. One more character would spill onto a row of its own.
  console.printLine(
      " /-MM-DD-YYYY  files before particular date    /;HH:MM Files before certain time");
  // The right half opens the legend for HH and MM that the next row continues, so these rows must
  // stay together.
  console.printLine(
      " /+MM-DD-YYYY  files on or after certain date           Where HH=Hour (1-24),");
  console.printLine("               Where MM=Month,DD=Day,YYYY=Year                MM=Minutes");
  console.printLine("  ** May be used to replace MM DD HH or MM. **** May be used to replace YYYY");
  console.printLine("");
  console.printLine(" /B print files with full drive + Backslash path name.");
}

// The page takes 21 rows without a pause, so added lines count against the height of the screen.
void showInfoPage(Console& console) {
  console.clearScreen();
  printCentred(console, " VEX.EXE ");
  printCentred(console, "VEX - the colour-coded directory lister");
  printCentred(console, "Written anew for the VEX project");
  printCentred(console, "V4.2, March 1992");
  console.printLine("");
  console.printLine(
      "VEX lists the files and directories of one directory, or of a whole tree with");
  console.printLine(
      "/E, with sizes, dates, times and attributes, colour-coded by attribute, and a");
  console.printLine(
      "summary of the bytes selected, the bytes they take on disk and the free space.");
  console.printLine("VEX is free software under the MIT licence: you may use, copy, change and");
  console.printLine("hand it on, with or without payment, as long as the licence notice goes with");
  console.printLine("it. It comes without warranty of any kind.");
  console.printLine("");
  printCentred(console, "Questions, reports of faults and changes are welcome");
  printCentred(console, "through the project's own channels:");
  printFromColumn30(console, "The VEX project");
  printFromColumn30(console, "A directory lister, rebuilt in C++");
  printFromColumn30(console, "Source and issues: the VEX repository");
  printFromColumn30(console, "Licence: MIT, see the LICENSE file");
  console.printLine("");
  printCentred(console, "Type VEX /? for the switches, VEX /?? for dates and times.");
  printCentred(console, "Thank you for using VEX.");
}

}  // namespace vex
