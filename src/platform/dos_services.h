#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/find_record.h"
#include "platform/machine.h"

namespace vex {

/// Key codes of pollKey that the program tests.
inline constexpr int kKeyCtrlC = 3;
inline constexpr int kKeyEsc = 27;

/// Everything VEX asks of DOS and the PC BIOS: drives, directories, the
/// directory search with its single find record, and (from Machine) the
/// command tail, the clock, the keyboard and a few facts of the machine. Disk and directory
/// failures are thrown as DosError with the error number; softer outcomes travel in-band.
///
/// Drive texts: only the first character counts. For getDiskSpace and
/// getCurrentDirectory, code AND 1Fh is the drive (1 = A), 0 the current
/// drive ("@"). For selectDrive, (code AND 9Fh) - 1 is the 0-based drive and
/// a negative value does nothing.
class DosServices : public Machine {
 public:
  /// The current drive, upper-case letter and colon.
  virtual std::string getCurrentDrive() = 0;
  /// Makes the drive current; one that does not exist changes nothing. Never fails.
  virtual void selectDrive(std::string_view drive) = 0;
  /// "\" and the path of the drive's current directory ("\" at the root); "" for
  /// an empty text or a drive that does not exist. Hardware failures throw.
  virtual std::string getCurrentDirectory(std::string_view drive) = 0;
  /// Changes the current directory of the path's drive (a leading "X:" names it;
  /// the current drive stays). Reads the path up to its first NUL. Throws 75
  /// (access denied), 76 (anything else) or a hardware number.
  virtual void changeDirectory(std::string_view path) = 0;
  /// Capacity and free bytes of the drive; failed -1 and total, free untouched
  /// for a drive that does not exist, else failed 0. Hardware failures throw.
  virtual void getDiskSpace(std::string_view drive, std::int64_t& total, std::int64_t& free,
                            int& failed) = 0;
  /// Sectors per cluster (0-255) and bytes per sector of the current drive.
  virtual void getAllocationInfo(int& sectorsPerCluster, int& bytesPerSector) = 0;
  /// Starts a search of the file specification (path and 8.3 pattern, up to its
  /// first NUL) for entries the mask allows; status 0 and the entry in the find
  /// record, -1 for an empty specification, 2, 3 or 18 when nothing is found.
  virtual void findFirst(std::string_view spec, int attributes, int& status) = 0;
  /// Continues the search whose state is in the find record; status 0 or 18.
  /// A failed findNext leaves the entry part of the record as it was.
  virtual void findNext(int& status) = 0;
  /// Enters the subdirectory whose entry `found` holds, a copy of the find record as a search
  /// of the current directory of its drive left it: the directory the search returned, by
  /// what its volume knows it by, whatever its name. Throws 76 when that search or its entry is
  /// gone, or the entry is no directory; 75 when it may not be entered; 57 when the directory
  /// is one above it, or one entered so before since the drive's directory was last changed by
  /// changeDirectory (a tree whose directories share their place on the disk); or a hardware
  /// number.
  virtual void enterFoundDirectory(const FindRecord& found) = 0;
  /// Makes the parent of the drive's current directory current (the root stays where it is),
  /// keeping what enterFoundDirectory has entered. Throws 76 for a drive that does not exist.
  virtual void leaveDirectory(std::string_view drive) = 0;
  /// The single find record, the same object for the life of the services (so
  /// that a caller may keep the reference). A copy put back resumes the search it holds.
  virtual FindRecord& findRecord() = 0;
  // Readers of the entry in the find record, called for every entry listed:
  // written here, so that they cost no call of their own.

  /// The attribute byte, 0-255.
  void entryAttribute(int& attribute) { attribute = findRecord().bytes[FindRecord::kAttribute]; }
  /// Writes the name over the start of the buffer and its length (0-12); -1
  /// and nothing written when the buffer is shorter than 12 characters.
  void entryName(std::string& buffer, int& length) {
    if (buffer.size() < 12) {
      length = -1;
      return;
    }
    const std::string_view name = findRecord().entryName();
    buffer.replace(0, name.size(), name);
    length = static_cast<int>(name.size());
  }
  /// The low 16-bit word of the size as a signed value, and the rest of the
  /// size above it (size >> 16; 0-65535 for sizes below 4 GiB).
  void entrySize(int& low, std::int64_t& high) {
    const std::uint64_t size = findRecord().entrySize();
    low = static_cast<std::int16_t>(static_cast<std::uint16_t>(size & 0xFFFF));
    high = static_cast<std::int64_t>(size >> 16);
  }
  /// Hour, minute and (even) second, decoded as FindRecord::entry does.
  void entryTime(int& hour, int& minute, int& second) {
    const std::uint32_t time = findRecord().entryTimeWord();
    hour = static_cast<int>(time >> 11);
    minute = static_cast<int>((time >> 5) & 0x3F);
    second = static_cast<int>(time & 0x1F) * 2;
  }
  /// Month, day and year.
  void entryDate(int& month, int& day, int& year) {
    const std::uint32_t date = findRecord().entryDateWord();
    month = static_cast<int>((date >> 5) & 0x0F);
    day = static_cast<int>(date & 0x1F);
    year = 1980 + static_cast<int>(date >> 9);
  }
};

/// services.findNext and services.pollKey, out of line: for a forwarding
/// implementation (the error trap), whose own inline call would otherwise
/// be compiled as a guess that the services are another trap.
void findNextOf(DosServices& services, int& status);
int pollKeyOf(DosServices& services);

}  // namespace vex
