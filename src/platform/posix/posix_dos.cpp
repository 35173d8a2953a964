/*
 * Builds the drive table from the given drives, then turns the start directory into a current
 * drive and directory. The constructor opens the start, mounts the volumes, and matches the
 * identities of the directories on the way there against the volume roots. The names below the
 * deepest match are then entered through the DOS side. Failures after mounting throw, and reading
 * ahead starts last, on both ways out.
 */
#include "platform/posix/posix_dos.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <stdexcept>

#include "platform/posix/start_directory.h"

namespace vex::posix {

namespace {

int errnoOfFailure(int failure) { return failure == 75 ? EACCES : ENOENT; }

}  // namespace

PosixDos::PosixDos(std::string commandTailRaw, Keyboard* keyboard,
                   const std::optional<std::string>& startDirectory, std::vector<HostDrive> drives,
                   HostListingReader::StoredAttribute storedAttribute, bool dosAttributesOnC,
                   unsigned readAheadJobs)
    : HostParts(std::move(commandTailRaw), keyboard), DriveTable(machine) {
  // The start directory is opened before anything else, as the user named it.
  const Descriptor start(startDirectory ? openStartDirectory(*startDirectory) : -1);
  bool mappedC = false;
  for (const HostDrive& drive : drives) {
    mappedC = mappedC || drive.letter == 'C' || drive.letter == 'c';
  }
  if (!mappedC) {
    // At the front, so that on a tie in the search below the default C: wins over another drive
    // rooted at "/".
    drives.insert(drives.begin(), HostDrive{'C', "/", nullptr});
  }
  for (HostDrive& drive : drives) {
    const bool isC = drive.letter == 'C' || drive.letter == 'c';
    if (drive.image != nullptr) {
      volumes.push_back(std::move(drive.image));
    } else {
      auto volume = std::make_unique<HostDirectoryVolume>(
          drive.directory,
          (!isC || dosAttributesOnC) ? storedAttribute : HostListingReader::StoredAttribute{});
      // A stop key or signal ends a reading that the server makes slow.
      volume->watch(&machine);
      // Image drives are not listed here, so they can never become the home of the start
      // directory.
      directories.emplace_back(drive.letter, volume.get());
      volumes.push_back(std::move(volume));
    }
    mount(drive.letter, *volumes.back());
  }
  setCurrentDrive('C');

  Descriptor root(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
  struct stat st {};
  if (root.get() < 0 || fstat(root.get(), &st) != 0) {
    throw startFailure(errno);
  }
  const DirKey rootKey{st.st_dev, st.st_ino};
  const std::vector<StartStep> steps = locateStart(root.get(), rootKey, start.get());

  // The drive whose root is the deepest directory on the way there.
  HostDirectoryVolume* home = nullptr;
  char homeLetter = 'C';
  std::size_t below = 0;  // the steps inside the home drive begin here
  // Step 0 is "/", step i the directory after i names. For a start of /srv/data/x with C: at "/"
  // and D: at /srv/data, C: matches at 0 and D: at 2, so D: wins and only "x" is left to enter. An
  // equal depth keeps the earlier drive.
  for (const auto& [letter, volume] : directories) {
    for (std::size_t i = 0; i <= steps.size(); ++i) {
      const DirKey& key = i == 0 ? rootKey : steps[i - 1].key;
      if (volume->rootKey() == key && (home == nullptr || i > below)) {
        home = volume;
        homeLetter = letter;
        below = i;
      }
    }
  }
  if (home == nullptr) {
    startReadingAhead(readAheadJobs);
    return;  // C: at its root
  }
  setCurrentDrive(homeLetter);
  std::vector<std::string> names;
  for (std::size_t i = below; i < steps.size(); ++i) {
    home->addWayThrough({steps[i].parent, steps[i].hostName});
    names.push_back(steps[i].hostName);
  }
  if (const int failure = enterExactNames(homeLetter, names); failure != 0) {
    throw startFailure(errnoOfFailure(failure));
  }
  // Entering went by name; comparing identities makes sure it arrived at the directory that was
  // located.
  if (!steps.empty() && below < steps.size() &&
      !home->is(currentDirectoryId(homeLetter), steps.back().key)) {
    throw startFailure(ENOENT);
  }
  startReadingAhead(readAheadJobs);
}

void PosixDos::startReadingAhead(unsigned jobs) {
  // Only once the start is placed: the way there is no walk.
  for (const auto& [letter, volume] : directories) {
    volume->startReadingAhead(jobs);
  }
}

PosixDos::~PosixDos() = default;

// Asks for C: even when another drive is current; empty when C: is an image.
std::string PosixDos::hostDirectory() {
  for (const auto& [letter, volume] : directories) {
    if (letter == 'C' || letter == 'c') {
      return volume->hostPath(currentDirectoryId('C'));
    }
  }
  return "";
}

}  // namespace vex::posix
