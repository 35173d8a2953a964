#include "platform/win32/win32_dos.h"

#include <windows.h>

#include <stdexcept>

#include "platform/dos_error.h"
#include "platform/win32/native_drives.h"
#include "platform/win32/wide_text.h"
#include "platform/win32/win32_errors.h"

namespace vex::win32 {

namespace {

bool isLetter(char letter) { return letter >= 'A' && letter <= 'Z'; }

char upperLetter(wchar_t letter) {
  if (letter >= L'a' && letter <= L'z') return static_cast<char>(letter - L'a' + 'A');
  return static_cast<char>(letter);
}

// The Win32 error a DOS failure stands for, for the message.
DWORD errorOfFailure(int number) {
  switch (number) {
    case 71:
      return ERROR_NOT_READY;
    case 75:
      return ERROR_ACCESS_DENIED;
    default:
      return ERROR_PATH_NOT_FOUND;
  }
}

}  // namespace

Win32Dos::Win32Dos(std::string commandTailRaw, Keyboard* keyboard,
                   const std::optional<std::string>& startDirectory,
                   std::vector<MappedDrive> drives)
    : Win32Parts(std::move(commandTailRaw), keyboard), DriveTable(machine) {
  // The start directory is found before anything else, as the user named it.
  std::wstring start;
  std::string failure = "cannot find the working directory: ";
  if (startDirectory) {
    start = fullPathOf(toWide(*startDirectory));
    const DWORD attributes =
        start.empty() ? INVALID_FILE_ATTRIBUTES : GetFileAttributesW(start.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
      const DWORD error = attributes == INVALID_FILE_ATTRIBUTES ? GetLastError() : ERROR_DIRECTORY;
      throw std::runtime_error("cannot enter " + *startDirectory + ": " + systemMessage(error));
    }
    failure = "cannot enter " + *startDirectory + ": ";
  } else {
    start = processDirectory();
  }

  bool mapped[26] = {};
  for (const MappedDrive& drive : drives) mapped[drive.letter - 'A'] = true;
  const std::uint32_t native = nativeDriveLetters();
  for (char letter = 'A'; letter <= 'Z'; ++letter) {
    if (mapped[letter - 'A']) {
      for (MappedDrive& drive : drives) {
        if (drive.letter != letter) continue;
        if (drive.image != nullptr) {
          volumes.push_back(std::move(drive.image));
        } else {
          auto volume = std::make_unique<Win32Volume>(drive.directory, false);
          directories.emplace_back(letter, volume.get());
          volumes.push_back(std::move(volume));
        }
        mount(letter, *volumes.back());
      }
      continue;
    }
    if ((native & (1U << (letter - 'A'))) == 0) continue;
    auto volume = std::make_unique<Win32Volume>(std::wstring{wchar_t(letter), L':', L'\\'}, true);
    directories.emplace_back(letter, volume.get());
    volumes.push_back(std::move(volume));
    mount(letter, *volumes.back());
    enterInherited(letter);
  }
  if (mapped['C' - 'A'] || (native & (1U << ('C' - 'A'))) != 0) setCurrentDrive('C');
  placeStart(start, failure);
}

Win32Dos::~Win32Dos() = default;

void Win32Dos::enterInherited(char letter) {
  // The current directory of the drive, as cmd keeps it for the process
  // ("=D:"); a drive that has none is at its root and is not touched yet.
  const std::wstring inherited = fullPathOf(std::wstring{wchar_t(letter), L':'});
  if (inherited.size() <= 3 || upperLetter(inherited[0]) != letter) return;
  RealPath real;
  if (realPathOf(inherited, real) != 0) return;
  try {
    // Where it cannot be entered any more, the drive stays as far as it got.
    enterExactNames(letter, real.names);
  } catch (const DosError&) {
  }
}

void Win32Dos::placeStart(const std::wstring& start, const std::string& failure) {
  RealPath real;
  if (const std::uint32_t error = realPathOf(start, real); error != 0) {
    throw std::runtime_error(failure + systemMessage(error));
  }
  // The drive whose root is the deepest directory on the way there.
  char home = 0;
  std::size_t below = 0;
  for (const auto& [letter, volume] : directories) {
    RealPath root;
    if (realPathOf(volume->rootPath(), root) != 0) continue;
    if (holds(root, real) && (home == 0 || root.names.size() > below)) {
      home = letter;
      below = root.names.size();
    }
  }
  if (home == 0) return;  // C: at its root
  setCurrentDrive(home);
  const std::vector<std::string> names(real.names.begin() + static_cast<std::ptrdiff_t>(below),
                                       real.names.end());
  int number = 0;
  try {
    // The names go on from the drive's current directory, which may be the
    // one it inherited: the start is reached from the root.
    changeDirectory(std::string(1, home) + ":\\");
    number = enterExactNames(home, names);
  } catch (const DosError& error) {
    number = error.number;
  }
  if (number != 0) throw std::runtime_error(failure + systemMessage(errorOfFailure(number)));
}

std::wstring Win32Dos::hostDirectory(char letter) {
  if (!isLetter(letter)) return L"";
  for (const auto& [at, volume] : directories) {
    if (at == letter) return volume->path(currentDirectoryId(letter));
  }
  return L"";
}

}  // namespace vex::win32
