#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/drives/drive_table.h"
#include "platform/keyboard.h"
#include "platform/win32/mapped_drives.h"
#include "platform/win32/win32_machine.h"
#include "platform/win32/win32_volume.h"

namespace vex::win32 {

/// What the machine and the volumes are made of, built before the drive
/// table that refers to them.
struct Win32Parts {
  Win32Parts(std::string commandTailRaw, Keyboard* keyboard)
      : machine(std::move(commandTailRaw), keyboard) {}

  Win32Machine machine;
  std::vector<std::unique_ptr<Volume>> volumes;
  std::vector<std::pair<char, Win32Volume*>> directories;  // the native and directory drives
};

/// Windows as a DOS machine: a drive for every drive letter the system has,
/// at the current directory the process inherited for it, but where a
/// --drive mapping puts a directory or an image drive in its place. The
/// current drive is the one whose root (a drive's, a mapped directory) is
/// the deepest holding the start directory (the process's current
/// directory, or the one given), at the rest of the way; when none holds it
/// (a share without a letter, a drive mapped away), C: at its root. The
/// process's own current directories never change. A drive that cannot be
/// read at the start (a card reader without its card) is a drive not ready
/// when it is used.
class Win32Dos final : private Win32Parts, public DriveTable {
 public:
  /// Throws std::runtime_error, with the whole message, when the start
  /// directory cannot be found or entered: no other directory is ever
  /// listed in its stead.
  Win32Dos(std::string commandTailRaw, Keyboard* keyboard,
           const std::optional<std::string>& startDirectory = std::nullopt,
           std::vector<MappedDrive> drives = {});
  ~Win32Dos() override;

  /// The full path of the current directory of a native or directory drive
  /// ("" for an image drive or none).
  std::wstring hostDirectory(char letter);

 private:
  void enterInherited(char letter);
  void placeStart(const std::wstring& start, const std::string& failure);
};

}  // namespace vex::win32
