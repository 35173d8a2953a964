#include "listing/entry_layouts.h"

#include "platform/text_forms.h"
#include "run/program.h"

namespace vex {

namespace {

constexpr char kVerticalLine = '\xB3';

std::string padded(std::string text, std::size_t width) {
  if (text.size() < width) {
    text.resize(width, ' ');
  }
  return text;
}

std::string twoDigits(int value) {
  std::string text = std::to_string(value);
  return value < 10 ? "0" + text : text;
}

// "-DD-YY" after the month.
std::string dayAndYear(const DirEntry& entry) {
  return "-" + twoDigits(entry.day) + "-" + twoDigits(entry.year % 100);
}

// Sizes up to 9,999,999 get separators; larger ones would not fit ten columns with them.
std::string_view sizeMask(std::int64_t size) {
  return size <= 9999999 ? std::string_view("#########,") : std::string_view("##########");
}

void printBarePath(Program& program, const DirEntry& entry, int entryColour, std::int64_t size) {
  Console& console = program.console;
  std::string directory = program.dos.getCurrentDirectory("@");
  if (directory != "\\") {
    directory += '\\';
  }
  console.setColor(7);
  console.printText(program.dos.getCurrentDrive() + directory);
  console.setColor(entryColour);
  console.printText(padded(entry.name, 12));
  if (program.options.consoleOutput != -1) {
    return;
  }
  console.printUsing("  ##", entry.month);
  console.printText(dayAndYear(entry));
  console.setColor(5 + 8 * program.brightColors);
  console.printUsing(sizeMask(size), size);
}

void printFourColumnCell(Console& console, const DirEntry& entry) {
  console.setColor(15);
  console.printText((entry.attribute & kDirectory) ? "{DIR} " : "      ");
}

// Columns 13-32: size or {DIR}, the R and N markers, the date.
void printStandardPrefix(Program& program, const DirEntry& entry, std::int64_t size) {
  const Options& options = program.options;
  Console& console = program.console;
  const int bright = 8 * program.brightColors;
  const bool directory = (entry.attribute & kDirectory) != 0;

  if (directory) {
    console.printText("  {DIR}   ");
    console.setColor(6 + bright);
  } else {
    console.setColor(5 + bright);
    console.printUsing(sizeMask(size), size);
  }

  const bool readOnlyMarker = (entry.attribute & kReadOnly) && !directory &&
                              (options.hexDumpNames || options.twoColumns || options.showAllocated);
  if (readOnlyMarker) {
    console.setColor(12);
    console.printText("R");
  } else {
    console.printText(" ");
  }

  const bool notArchivedMarker = !(entry.attribute & kArchive) && !directory &&
                                 (options.hexDumpNames || options.twoColumns ||
                                  options.decimalDumpNames || options.showAllocated);
  if (notArchivedMarker) {
    console.setColor(13);
    console.printText("N");
    console.setColor(6 + bright);
  } else {
    console.printText(" ");
  }

  console.setColor(3 + bright);
  console.printUsing("##", entry.month);
  console.printText(dayAndYear(entry));
}

void printTime(Program& program, const DirEntry& entry) {
  Console& console = program.console;
  int hour = entry.hour;
  const char* letter = "a";
  if (hour >= 12) {
    letter = "p";
    hour -= 12;
  }
  if (hour == 0) {
    hour = 12;
  }
  console.setColor(4 + 8 * program.brightColors);
  console.printUsing(" ##:", hour);
  console.printText(twoDigits(entry.minute) + letter);
}

void printDecimalDump(Console& console, const std::string& nameForm) {
  console.setColor(12);
  std::string text(1, kVerticalLine);
  for (std::size_t i = 0; i < nameForm.size(); ++i) {
    const unsigned char ch = static_cast<unsigned char>(nameForm[i]);
    const bool first = i == 0;
    if (ch == ' ') {
      text += first ? "   " : "    ";
      continue;
    }
    text += FieldMask(first ? "###" : " ###").format(ch);
  }
  console.printText(text);
}

void printHexDump(Console& console, const std::string& nameForm) {
  std::string text{kVerticalLine, ' '};
  for (const char c : nameForm) {
    const unsigned char ch = static_cast<unsigned char>(c);
    text += ch == ' ' ? std::string("   ") : hexText(ch) + " ";
  }
  console.printText(text);
}

void printAllocatedTail(Program& program, std::int64_t allocatedBytes) {
  Console& console = program.console;
  console.printText(std::string(1, kVerticalLine) + " ->");
  console.printUsing("##########,", allocatedBytes);
  console.printText(" Bytes used on drive ");
  console.printText(program.targetDrive);
}

// Columns 40-61 of the standard line, from colour 12.
void printAttributeColumns(Program& program, int attribute) {
  Console& console = program.console;
  console.tabTo(41);
  console.setColor(14);
  if (notArchiveOnly(attribute)) {
    console.printText("*");
  }
  console.tabTo(43);
  console.setColor(5 + 8 * program.brightColors);
  if (attribute & kArchive) {
    console.printText("ARC");
  }
  console.tabTo(47);
  console.setColor(15);
  if (attribute & kDirectory) {
    console.printText("DIR");
  }
  console.tabTo(51);
  if (attribute & kSystem) {
    console.setColor(9);
    console.printText("SYS");
  }
  console.setColor(14);
  console.tabTo(55);
  if (attribute & kHidden) {
    console.printText("HID");
  }
  console.tabTo(59);
  console.setColor(12);
  if (attribute & kReadOnly) {
    console.printText("R-O");
  }
}

}  // namespace

std::string formatName12(std::string_view name, int attribute) {
  const std::size_t dot = name.find('.');
  if (dot == std::string_view::npos || (attribute & kDirectory)) {
    return padded(std::string(name), 12);
  }
  std::string form = padded(std::string(name.substr(0, dot)), 8).substr(0, 8);
  form += ' ';
  form += name.substr(dot + 1);
  return padded(form, 12).substr(0, 12);
}

int notArchiveOnly(int attribute) { return (attribute & 0x3F) == kArchive ? 0 : -1; }

void printEntryLine(Program& program, const DirEntry& entry, int entryColour, std::int64_t size,
                    std::int64_t allocatedBytes) {
  const Options& options = program.options;
  Console& console = program.console;

  if (options.barePaths) {
    printBarePath(program, entry, entryColour, size);
    return;
  }

  const std::string nameForm = formatName12(entry.name, entry.attribute);
  console.setColor(entryColour);
  console.printText(nameForm);
  if (options.fourColumns) {
    printFourColumnCell(console, entry);
    return;
  }

  printStandardPrefix(program, entry, size);
  if (options.decimalDumpNames) {
    printDecimalDump(console, nameForm);
    return;
  }

  printTime(program, entry);
  console.setColor(12);
  if (options.twoColumns) {
    if (program.listing.entryCount % 2 == 0) {
      console.printText(std::string(1, kVerticalLine));
    }
    return;
  }
  if (options.hexDumpNames) {
    printHexDump(console, nameForm);
    return;
  }
  if (options.showAllocated) {
    printAllocatedTail(program, allocatedBytes);
    return;
  }
  printAttributeColumns(program, entry.attribute);
}

}  // namespace vex
