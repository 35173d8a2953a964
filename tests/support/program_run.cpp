/*
 * Runs the program inside the test process on the in-memory machine, and supplies a small
 * ready-made disk and a one-call way from command tail to output lines.
 */
#include "support/program_run.h"

#include <utility>

#include "control/program_flow.h"

namespace vex::test {

int ProgramRun::run(std::string tail) {
  // Nothing is reset first: a second run on the same object goes on with the machine's log,
  // counters and clock.
  machine.setCommandTail(std::move(tail));
  return vex::runVex(machine, console, video, &reports);
}

void addTypicalDisk(MemoryMachine& machine) {
  DriveSetup drive;
  drive.letter = 'C';
  drive.sectorsPerCluster = 4;
  drive.bytesPerSector = 512;
  drive.totalClusters = 20000;
  drive.freeClusters = 12000;
  // Must come before the entries, as add throws for an unknown drive. 20,000 clusters of 2,048
  // bytes make 40,960,000 bytes, 24,576,000 of them free.
  machine.addDrive(drive);
  machine.add({
      {"C:\\WORKDISK.001", kVolumeLabel, 0, "01-15-1992", "10:00"},
      {"C:\\COMMAND.COM", kArchive, 47845, "04-09-1991", "05:00"},
      {"C:\\AUTOEXEC.BAT", kArchive, 512, "03-01-1992", "14:30:10"},
      {"C:\\CONFIG.SYS", kArchive, 128, "03-01-1992", "14:31"},
      {"C:\\IO.SYS", kReadOnly | kHidden | kSystem, 33430, "04-09-1991", "05:00"},
      {"C:\\DOS", kDirectory, 0, "04-09-1991", "05:00"},
      {"C:\\DOS\\EDIT.COM", kArchive, 413, "04-09-1991", "05:00"},
      {"C:\\DOS\\EDLIN.EXE", kArchive, 12642, "04-09-1991", "05:00"},
      {"C:\\DOS\\FORMAT.COM", kArchive, 22916, "04-09-1991", "05:00"},
      {"C:\\DOS\\UTIL", kDirectory, 0, "02-02-1992", "09:15"},
      {"C:\\DOS\\UTIL\\LIST.COM", kArchive, 9000, "02-02-1992", "09:16"},
      {"C:\\TEMP", kDirectory, 0, "03-05-1992", "08:00"},
  });
}

std::vector<std::string> typicalListing(const std::string& tail) {
  // A new object per call keeps runs apart; the exit status is dropped.
  TypicalRun run;
  run.run(tail);
  return run.lines();
}

}  // namespace vex::test
