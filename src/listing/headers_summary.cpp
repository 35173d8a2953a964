#include "listing/headers_summary.h"

#include <algorithm>

#include "platform/text_forms.h"
#include "run/program.h"

namespace vex {

namespace {

std::string withoutBlanks(const std::string& text) {
  const std::size_t first = text.find_first_not_of(' ');
  if (first == std::string::npos) {
    return "";
  }
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// A byte total: with separators while it is small, else right-aligned in nine places.
void printByteTotal(Console& console, std::int64_t total) {
  if (total <= 9999999) {
    console.printText(withoutBlanks(commaText(total, 2)));
    return;
  }
  console.printUsing("#########", total);
}

}  // namespace

void printVolumeHeader(Program& program) {
  program.volumeLabel = withoutBlanks(program.volumeLabel);
  std::string drive = program.driveSpec;
  if (!drive.empty() && drive.back() != ':') {
    drive += ':';
  }
  const std::string text = program.volumeLabel.empty()
                               ? "Drive " + drive + " has no volume name"
                               : "Volume label of drive " + drive + " is : " + program.volumeLabel;
  // The drive and the label came from the tail and the disk.
  program.console.printGlyphs(centerText(text));
  program.console.newLine();
}

void printDirectoryHeader(Program& program, std::string_view path) {
  if (!program.options.showSummary) {
    return;
  }
  constexpr std::string_view kDirectoryOf = "Directory of ";
  const std::string_view drive = program.driveSpec;
  const bool rootFirst = path.empty() || path.front() != '\\';
  const std::size_t length = kDirectoryOf.size() + drive.size() + (rootFirst ? 1 : 0) + path.size();
  // Put together centred on the stack, once for each directory of the walk;
  // only a path far longer than DOS allows needs the heap.
  const std::size_t width = centeredWidth(length);
  char small[128];
  std::string large;
  char* start = small;
  if (width > sizeof small) {
    large.resize(width);
    start = large.data();
  }
  std::fill(start, start + width, ' ');
  char* at = std::copy(kDirectoryOf.begin(), kDirectoryOf.end(), start + centeredLead(length));
  at = std::copy(drive.begin(), drive.end(), at);
  if (rootFirst) *at++ = '\\';
  std::copy(path.begin(), path.end(), at);
  Console& console = program.console;
  console.setColor(13);
  // The drive and the path came from the tail and the disk.
  console.printGlyphs(std::string_view(start, width));
  // Too long to leave column 80 free: end the line so no entry shares its row.
  if (length > 79) {
    console.newLine();
  }
  ListingState& listing = program.listing;
  ++listing.entryCount;
  ++listing.headerLines;
  if (program.options.onlyDirs && program.options.recurse) {
    ++listing.entryCount;
  }
}

void printSummary(Program& program) {
  const Options& options = program.options;
  ListingState& listing = program.listing;
  Console& console = program.console;
  DosServices& dos = program.dos;

  if (!(options.showSummary && options.consoleOutput)) {
    return;
  }
  if (listing.entryCount != 0) {
    listing.entryCount -= listing.headerLines;
  }
  const int count = listing.entryCount;
  if (count == 0) {
    console.setColor(4);
    console.printLine(centerText("No Matching Files Found"));
  }

  console.setColor(7);
  console.tabTo(1);
  if (!options.onlyDirs && count != 0 && listing.foundFile) {
    printByteTotal(console, listing.totalBytes);
    console.printText(" (");
    printByteTotal(console, listing.totalAllocated);
    console.printText(")");
    console.setColor(15);
    console.printText(" Bytes");
  }

  console.setColor(7);
  console.tabTo(30);
  console.printUsing(listing.diskTotalBytes <= 99999999
                         ? std::string_view("#########, disk bytes total ")
                         : "###############, disk bytes ",
                     listing.diskTotalBytes);
  console.setColor(6);
  console.tabTo(58);
  console.printText(numberText(dos.getMemorySize()));
  console.printText("K total DOS memory");

  console.setColor(15);
  console.tabTo(7);
  console.printNumber(count);
  if (options.onlyDirs || (!listing.foundFile && count != 0)) {
    console.printText(count == 1 ? " Directory" : " Directories");
  } else {
    console.printText(count == 1 ? " File" : " Files");
  }

  console.tabTo(30);
  console.printUsing(listing.diskFreeBytes <= 99999999
                         ? std::string_view("#########, disk bytes free ")
                         : "##############, bytes free ",
                     listing.diskFreeBytes);
  console.setColor(6);
  console.tabTo(59);
  console.printUsing("########,", dos.getFreeMemory() + 71924);
  console.printText(" bytes free ");
  console.endLastLine();
  console.setColor(7);
}

std::string readVolumeLabel(Program& program) {
  DosServices& dos = program.dos;
  int status = 0;
  dos.findFirst(program.driveSpec + "*.*" + '\0', kVolumeLabel, status);
  while (status == 0) {
    int attribute = 0;
    dos.entryAttribute(attribute);
    if (attribute == kVolumeLabel) {
      std::string field(12, ' ');
      int length = 0;
      dos.entryName(field, length);
      // The find record puts a dot after the eighth character of a long label; drop it.
      return field.substr(0, 8) + field.substr(9, 3);
    }
    dos.findNext(status);
  }
  return "";
}

std::int64_t readClusterBytes(Program& program) {
  DosServices& dos = program.dos;
  const bool otherDrive = program.targetDrive != program.driveSpec;
  // Go back to the drive that is current now rather than to driveSpec: a
  // driveSpec naming no drive selects nothing and would leave the target
  // drive current for the listing and the restore.
  std::string previousDrive;
  if (otherDrive) {
    previousDrive = dos.getCurrentDrive();
    dos.selectDrive(program.targetDrive);
  }
  int sectorsPerCluster = 0;
  int bytesPerSector = 0;
  dos.getAllocationInfo(sectorsPerCluster, bytesPerSector);
  if (otherDrive) {
    dos.selectDrive(previousDrive);
  }
  return static_cast<std::int64_t>(sectorsPerCluster) * bytesPerSector;
}

}  // namespace vex
