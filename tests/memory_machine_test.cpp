#include "support/memory_machine.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "platform/dos_error.h"

namespace vex::test {
namespace {

// Drive C: with a small tree and \DOS current; drive D: empty.
class Machine : public ::testing::Test {
 protected:
  // The current directory is named before the table holds it, which addDrive accepts; the later
  // add call supplies \DOS itself.
  Machine() {
    DriveSetup c;
    c.currentDirectory = "\\DOS";
    machine.addDrive(c);
    DriveSetup d;
    d.letter = 'D';
    // 128 sectors of 512 bytes make the 65536 bytes of a cluster, so the drive holds 65,536,000
    // bytes with 16,384,000 free.
    d.sectorsPerCluster = 128;  // 64 KiB clusters
    d.totalClusters = 1000;
    d.freeClusters = 250;
    machine.addDrive(d);
    // Searches report entries in table order, so reordering these lines changes the expected lists
    // below. UTIL has no line of its own: it comes into being as the parent of LIST.COM, which
    // puts it between EDLIN.EXE and README. \DOS is listed after its children, so this line has to
    // give its time to a directory that already exists, without making a second entry.
    machine.add({
        {"C:\\WORKDISK.001", kVolumeLabel},
        {"C:\\COMMAND.COM", kArchive, 47845, "04-09-1991", "05:00"},
        {"C:\\IO.SYS", kHidden | kSystem | kReadOnly, 33430},
        {"C:\\DOS\\EDIT.COM", kArchive, 413},
        {"C:\\DOS\\EDLIN.EXE", kArchive, 12642, "12-31-2107", "13:45:58"},
        {"C:\\DOS\\UTIL\\LIST.COM"},
        {"C:\\DOS\\README"},
        {"C:\\DOS", kDirectory, 0, "02-03-1991", "10:11"},
    });
  }

  // Every name a search finds, in order, and the status that ended it.
  std::vector<std::string> search(const std::string& spec, int mask, int* ended = nullptr) {
    // The first name comes from findFirst and the rest from findNext, so the record is read before
    // each further call overwrites it. When findFirst itself fails the loop never runs, and the
    // caller gets an empty list with findFirst's own status.
    std::vector<std::string> names;
    int status = 0;
    // The specification goes in with a closing NUL, the way a DOS call takes it.
    machine.findFirst(spec + '\0', mask, status);
    while (status == 0) {
      names.push_back(machine.findRecord().entry().name);
      machine.findNext(status);
    }
    if (ended != nullptr) {
      *ended = status;
    }
    return names;
  }

  // GoogleTest builds a new fixture for each test, so poll counts, call counts, the log and
  // scripted faults start afresh and no test depends on another.
  MemoryMachine machine;
};

using Names = std::vector<std::string>;

TEST_F(Machine, SearchOrderDotsFirstThenTheTable) {
  EXPECT_EQ(search("*.*", kDirectory),
            (Names{".", "..", "EDIT.COM", "EDLIN.EXE", "UTIL", "README"}));
  // A root has no dot entries, and IO.SYS stays out because the mask lacks its hidden and system
  // bits.
  EXPECT_EQ(search("\\*.*", kDirectory), (Names{"COMMAND.COM", "DOS"}));
  EXPECT_EQ(search("\\*.*", kDirectory | kHidden | kSystem),
            (Names{"COMMAND.COM", "IO.SYS", "DOS"}));
  // Without the directory bit the dot entries vanish along with UTIL, since they carry that
  // attribute too.
  EXPECT_EQ(search("*.*", 0), (Names{"EDIT.COM", "EDLIN.EXE", "README"}));
  // A pattern without a dot matches names without an extension, so EDIT.COM and EDLIN.EXE drop
  // out.
  EXPECT_EQ(search("*", kDirectory), (Names{".", "..", "UTIL", "README"}));
}

TEST_F(Machine, DotEntriesAreDirectoriesWithTheDirectorysTime) {
  int status = 0;
  machine.findFirst("*.*", kDirectory, status);
  ASSERT_EQ(status, 0);
  // The record is copied out as a DirEntry. Its time is the one given to C:\DOS in the fixture,
  // 10:11 in February 1991, so "." takes its time from the directory it stands for.
  const DirEntry dot = machine.findRecord().entry();
  EXPECT_EQ(dot.name, ".");
  EXPECT_EQ(dot.attribute, kDirectory);
  EXPECT_EQ(dot.year, 1991);
  EXPECT_EQ(dot.month, 2);
  EXPECT_EQ(dot.minute, 11);
}

TEST_F(Machine, SpecificationsWithDrivesAndPaths) {
  // With D: current, a specification starting with C: must still resolve against \DOS, the
  // directory C: remembers for itself.
  machine.selectDrive("D:");
  EXPECT_EQ(search("C:*.EXE", 0), (Names{"EDLIN.EXE"}));  // C:'s own current directory
  EXPECT_EQ(search("C:\\DOS\\UTIL\\*.*", 0), (Names{"LIST.COM"}));
  EXPECT_EQ(search("C:UTIL\\*.COM", 0), (Names{"LIST.COM"}));
  // One step up from \DOS is the root, so the relative path reaches COMMAND.COM; drive letter and
  // pattern are in lower case to show that case is ignored.
  EXPECT_EQ(search("c:..\\*.com", 0), (Names{"COMMAND.COM"}));
  machine.selectDrive("C:");
  EXPECT_EQ(search("UTIL\\LIST.COM", 0), (Names{"LIST.COM"}));
  EXPECT_EQ(search("\\DOS\\ED*.*", 0), (Names{"EDIT.COM", "EDLIN.EXE"}));
  // A path without wildcards finds the directory's own entry, not what is inside it.
  EXPECT_EQ(search("\\dos\\util", kDirectory), (Names{"UTIL"}));
}

TEST_F(Machine, SearchStatuses) {
  int status = 99;
  machine.findFirst("", 0, status);
  EXPECT_EQ(status, -1);
  // The explicit length of 4 keeps the characters after the leading NUL in the string; built from
  // the literal alone it would be empty and repeat the case above.
  machine.findFirst(std::string("\0*.*", 4), 0, status);
  EXPECT_EQ(status, -1);  // read up to the first NUL

  // Three endings are told apart: 3 when the drive or directory does not exist, 2 when the
  // directory exists but nothing in it matches, and 18 when at least one entry was found and the
  // matches ran out.
  int ended = 0;
  EXPECT_TRUE(search("\\NOWHERE\\*.*", 0, &ended).empty());
  EXPECT_EQ(ended, 3);
  EXPECT_TRUE(search("README\\*.*", 0, &ended).empty());  // a file, not a directory
  EXPECT_EQ(ended, 3);
  EXPECT_TRUE(search("Q:*.*", 0, &ended).empty());
  EXPECT_EQ(ended, 3);
  EXPECT_TRUE(search("*.BAT", 0, &ended).empty());
  EXPECT_EQ(ended, 2);
  EXPECT_EQ(search("*.COM", 0, &ended).size(), 1u);
  EXPECT_EQ(ended, 18);
  EXPECT_TRUE(search("D:*.*", kDirectory, &ended).empty());  // an empty root
  EXPECT_EQ(ended, 2);
}

// The first search still had EDLIN.EXE and README to give. If the failed findFirst left it alive,
// findNext would return one of them with status 0 instead of 18.
TEST_F(Machine, ASearchThatFindsNothingEndsTheSearchBeforeIt) {
  int status = 0;
  machine.findFirst("*.*", 0, status);
  ASSERT_EQ(status, 0);
  machine.findFirst("\\NOWHERE\\*.*", 0, status);
  ASSERT_EQ(status, 3);
  machine.findNext(status);
  EXPECT_EQ(status, 18);
}

TEST_F(Machine, AMaskOfEightFindsTheVolumeLabelInTheRoot) {
  // The current directory is \DOS, yet the label is found: with this mask the search looks in the
  // drive's root.
  EXPECT_EQ(search("*.*", kVolumeLabel), (Names{"WORKDISK.001"}));
  EXPECT_EQ(search("C:\\*.*", kVolumeLabel), (Names{"WORKDISK.001"}));
  int ended = 0;
  EXPECT_TRUE(search("D:\\*.*", kVolumeLabel, &ended).empty());
  EXPECT_EQ(ended, 2);
  // Other masks pass the label by.
  EXPECT_EQ(search("\\*.*", 0x37), (Names{"COMMAND.COM", "IO.SYS", "DOS"}));
}

TEST_F(Machine, LargeSizesAndTableTimesReachTheRecord) {
  // 5 GiB does not fit in 32 bits; a size cut to that width would come back as 1 GiB.
  machine.add({"C:\\DOS\\HUGE.BIN", kArchive, 5ULL << 30});
  int status = 0;
  machine.findFirst("HUGE.BIN", 0, status);
  ASSERT_EQ(status, 0);
  EXPECT_EQ(machine.findRecord().entry().size, 5ULL << 30);
  machine.findFirst("EDLIN.EXE", 0, status);
  const DirEntry entry = machine.findRecord().entry();
  EXPECT_EQ(entry.year, 2107);
  EXPECT_EQ(entry.month, 12);
  EXPECT_EQ(entry.day, 31);
  EXPECT_EQ(entry.hour, 13);
  EXPECT_EQ(entry.second, 58);
}

// The tail loses its leading blanks, turns to upper case and stops at the first carriage return or
// NUL, while trailing blanks stay. The raw text is a std::string because one case holds a NUL
// inside its 7 characters.
TEST_F(Machine, CommandTail) {
  const struct {
    std::string raw;
    const char* tail;
  } cases[] = {
      {"  /p *.bat", "/P *.BAT"},
      {"  /p *.bat  ", "/P *.BAT  "},
      {"\\dos\\*.exe /2\rjunk", "\\DOS\\*.EXE /2"},
      {std::string("abc\0def", 7), "ABC"},
      {"\t/w", "\t/W"},  // only blanks are skipped
      {"   ", ""},
      {"", ""},
  };
  for (const auto& c : cases) {
    machine.setCommandTail(c.raw);
    EXPECT_EQ(machine.getCommandTail(), c.tail) << c.raw;
  }
}

// Only the first letter counts, in either case, and "@" stands for the current drive. An unknown
// drive or an empty argument gives an empty string, which cannot be confused with a root, reported
// as a single backslash.
TEST_F(Machine, CurrentDirectories) {
  EXPECT_EQ(machine.getCurrentDirectory("C:"), "\\DOS");
  EXPECT_EQ(machine.getCurrentDirectory("c"), "\\DOS");
  EXPECT_EQ(machine.getCurrentDirectory("@"), "\\DOS");
  EXPECT_EQ(machine.getCurrentDirectory("D:"), "\\");
  EXPECT_EQ(machine.getCurrentDirectory("Q:"), "");
  EXPECT_EQ(machine.getCurrentDirectory(""), "");
  machine.selectDrive("d");
  EXPECT_EQ(machine.getCurrentDirectory("@"), "\\");
}

TEST_F(Machine, SelectDrive) {
  const struct {
    const char* drive;
    const char* current;
  } cases[] = {
      {"D:", "D:"}, {"c", "C:"}, {"@", "C:"}, {"", "C:"}, {"Q:", "C:"}, {"d:\\X", "D:"},
  };
  for (const auto& c : cases) {
    // Back to C: before each case, so that a refused selection shows as C: and not as whatever the
    // case before it chose.
    machine.setCurrentDrive('C');
    machine.selectDrive(c.drive);
    EXPECT_EQ(machine.getCurrentDrive(), c.current) << "'" << c.drive << "'";
  }
}

// The path is upper-cased, "." and ".." are resolved, and ".." at the root stays there. The last
// path is 18 characters long: 9 up to the NUL and 8 after it, which must be ignored or the change
// would fail.
TEST_F(Machine, ChangeDirectory) {
  const struct {
    std::string path;
    const char* cDirectory;
  } cases[] = {
      {"\\", "\\"},
      {"UTIL", "\\DOS\\UTIL"},
      {"util\\..\\.", "\\DOS"},
      {"..", "\\"},
      {"\\dos\\util", "\\DOS\\UTIL"},
      {"\\DOS\\", "\\DOS"},
      {"\\..", "\\"},
      {"\\DOS\\UTIL\\..\\..\\..", "\\"},
      {"C:\\", "\\"},
      {"c:util", "\\DOS\\UTIL"},
      {std::string("\\DOS\\UTIL\0\\NOWHERE", 18), "\\DOS\\UTIL"},
  };
  for (const auto& c : cases) {
    // Relative paths such as UTIL need the same starting point each time.
    machine.changeDirectory("\\DOS");
    machine.changeDirectory(c.path);
    EXPECT_EQ(machine.currentDirectoryOf('C'), c.cDirectory) << c.path;
    EXPECT_EQ(machine.currentDrive(), "C:");
  }
}

TEST_F(Machine, ChangeDirectoryOfAnotherDriveKeepsTheCurrentDrive) {
  machine.add({"D:\\WORK\\A.TXT"});
  machine.changeDirectory("D:\\WORK");
  EXPECT_EQ(machine.currentDirectoryOf('D'), "\\WORK");
  EXPECT_EQ(machine.currentDirectoryOf('C'), "\\DOS");
  EXPECT_EQ(machine.currentDrive(), "C:");
}

// One trailing backslash is accepted in the test above, but a doubled one fails, as do an empty
// path and a bare drive. The directory is checked after each failure because a refused change must
// leave it alone.
TEST_F(Machine, ChangeDirectoryFailures) {
  const char* cases[] = {"NOWHERE", "\\DOS\\README", "EDIT.COM", "",
                         "C:",      "Q:\\",          "\\\\DOS",  "\\DOS\\\\"};
  for (const char* path : cases) {
    try {
      machine.changeDirectory(path);
      ADD_FAILURE() << path << " changed the directory";
    } catch (const DosError& error) {
      EXPECT_EQ(error.number, 76) << path;
    }
    EXPECT_EQ(machine.currentDirectoryOf('C'), "\\DOS") << path;
  }
}

TEST_F(Machine, DiskSpace) {
  // The starting values are ones no call would produce, so a result that was never written shows
  // up.
  std::int64_t total = -7;
  std::int64_t free = -7;
  int failed = 99;
  machine.getDiskSpace("C:", total, free, failed);
  EXPECT_EQ(failed, 0);
  // C: keeps the DriveSetup defaults: 4 sectors of 512 bytes in 10000 clusters make 20,480,000
  // bytes, with half of them free.
  EXPECT_EQ(total, 4LL * 512 * 10000);
  EXPECT_EQ(free, 4LL * 512 * 5000);
  // 64 KiB clusters give the true figures.
  machine.getDiskSpace("d", total, free, failed);
  EXPECT_EQ(failed, 0);
  EXPECT_EQ(total, 65536LL * 1000);
  EXPECT_EQ(free, 65536LL * 250);
  machine.selectDrive("D");
  machine.getDiskSpace("@", total, free, failed);
  EXPECT_EQ(total, 65536LL * 1000);

  // Reset so the unknown drive can be seen to set the failure number and leave both sizes
  // untouched.
  total = free = -7;
  machine.getDiskSpace("Q:", total, free, failed);
  EXPECT_EQ(failed, -1);
  EXPECT_EQ(total, -7);
  EXPECT_EQ(free, -7);
}

TEST_F(Machine, AllocationInfoOfTheCurrentDrive) {
  int sectors = 0;
  int bytes = 0;
  machine.getAllocationInfo(sectors, bytes);
  EXPECT_EQ(sectors, 4);
  EXPECT_EQ(bytes, 512);
  machine.selectDrive("D:");
  machine.getAllocationInfo(sectors, bytes);
  EXPECT_EQ(sectors, 128);
}

TEST_F(Machine, KeysArriveAtTheirPoll) {
  // A key becomes available at the given poll, and each poll hands out one key. Two keys are due
  // at poll 3, so 'A' slips to poll 4, and the extended key 256 + 59 = 315 still arrives at poll
  // 5.
  machine.keyAtPoll(3, kKeyEsc);
  machine.keyAtPoll(3, 'A');
  machine.keyAtPoll(5, 256 + 59);
  EXPECT_EQ(machine.pollKey(), 0);
  EXPECT_EQ(machine.pollKey(), 0);
  EXPECT_EQ(machine.pollKey(), kKeyEsc);
  EXPECT_EQ(machine.pollKey(), 'A');
  EXPECT_EQ(machine.pollKey(), 315);
  EXPECT_EQ(machine.pollKey(), 0);
  EXPECT_EQ(machine.pollCount(), 6);
}

TEST_F(Machine, AKeyDuringAWaitEndsItAndWaitsForThePoll) {
  // The number counts waits, not polls: the first wait runs its full second of 18 ticks, and the
  // second is cut short by the key. The wait does not consume the key, so the next poll returns
  // it.
  machine.keyDuringWait(2, kKeyCtrlC);
  machine.waitSecondsOrKey(1);
  EXPECT_EQ(machine.ticksWaited(), 18);
  machine.waitSecondsOrKey(1);
  EXPECT_EQ(machine.ticksWaited(), 18);  // ended early
  EXPECT_EQ(machine.pollKey(), kKeyCtrlC);
  EXPECT_EQ(machine.pollKey(), 0);
  EXPECT_EQ(machine.waitCount(), 2);
}

TEST_F(Machine, AKeyAlreadyWaitingEndsAWaitAtOnce) {
  machine.keyAtPoll(1, 'X');
  machine.keyAtPoll(1, 'Y');
  // This poll takes 'X' and leaves 'Y' pending. Both waits then return without a tick, even the
  // one of 0 seconds, which would otherwise have no limit.
  EXPECT_EQ(machine.pollKey(), 'X');
  machine.waitSecondsOrKey(5);
  machine.waitSecondsOrKey(0);
  EXPECT_EQ(machine.ticksWaited(), 0);
  EXPECT_EQ(machine.pollKey(), 'Y');
}

// A wait without limit would hang a test, so the machine brings the next scripted key forward,
// here from poll 100. With no key left it throws instead, and a wait of 131072 seconds gets the
// same exception.
TEST_F(Machine, AWaitWithoutLimitTakesTheNextScriptedKeyOrFails) {
  machine.keyAtPoll(100, 'K');
  machine.waitSecondsOrKey(0);
  EXPECT_EQ(machine.pollKey(), 'K');
  EXPECT_THROW(machine.waitSecondsOrKey(0), std::runtime_error);
  EXPECT_THROW(machine.waitSecondsOrKey(131072), std::runtime_error);
}

TEST_F(Machine, WaitsMoveTheClock) {
  // The clock stands half a second before midnight, and the text rounds to the nearest second,
  // hence 00:00:00. Five seconds later it is 00:00:04.50, shown as 00:00:05, and the day, month,
  // year and weekday have all rolled over.
  machine.setClock(1992, 12, 31, 5, 23, 59, 59, 50);
  EXPECT_EQ(machine.getTimeText(), "00:00:00");
  machine.waitSecondsOrKey(5);  // 91 ticks, 5.00 seconds
  EXPECT_EQ(machine.getTimeText(), "00:00:05");
  int month = 0, day = 0, year = 0, weekday = 0;
  machine.getDate(month, day, year, weekday);
  EXPECT_EQ(year, 1993);
  EXPECT_EQ(month, 1);
  EXPECT_EQ(day, 1);
  EXPECT_EQ(weekday, 6);
}

TEST_F(Machine, InjectedFaultsHitTheirCallsBeforeAnythingHappens) {
  // Error 71 starts at call 2 and lasts for 2 calls, so calls 2 and 3 throw while 1 and 4 go
  // through. Failed calls count too, which makes 4 in the end.
  machine.failOn(Operation::changeDirectory, 71, 2, 2);
  machine.changeDirectory("UTIL");
  for (int call = 2; call <= 3; ++call) {
    try {
      machine.changeDirectory("\\");
      ADD_FAILURE() << "call " << call << " did not fail";
    } catch (const DosError& error) {
      EXPECT_EQ(error.number, 71);
    }
    EXPECT_EQ(machine.currentDirectoryOf('C'), "\\DOS\\UTIL");
  }
  machine.changeDirectory("\\");
  EXPECT_EQ(machine.currentDirectoryOf('C'), "\\");
  EXPECT_EQ(machine.callCount(Operation::changeDirectory), 4);
}

TEST_F(Machine, AFailedFindNextLeavesTheSearchWhereItWas) {
  // Without a fourth argument the fault hits one call, so the retry succeeds. The record must
  // still hold EDIT.COM after the throw, or the retry would skip an entry.
  machine.failOn(Operation::findNext, 57, 1);
  int status = 0;
  machine.findFirst("*.*", 0, status);
  ASSERT_EQ(status, 0);
  EXPECT_THROW(machine.findNext(status), DosError);
  EXPECT_EQ(machine.findRecord().entry().name, "EDIT.COM");
  machine.findNext(status);  // the retry carries on
  EXPECT_EQ(machine.findRecord().entry().name, "EDLIN.EXE");
}

TEST_F(Machine, EachFailableOperationCanFail) {
  const Operation operations[] = {Operation::changeDirectory, Operation::getCurrentDirectory,
                                  Operation::getDiskSpace,    Operation::getAllocationInfo,
                                  Operation::findFirst,       Operation::findNext};
  for (const Operation operation : operations) {
    machine.failOn(operation, 72, 1);
  }
  std::int64_t total = 0;
  std::int64_t free = 0;
  int number = 0;
  // Operations that normally report through a status argument throw as well when a fault is
  // injected. findNext needs no running search for this, since the fault strikes first.
  EXPECT_THROW(machine.changeDirectory("\\"), DosError);
  EXPECT_THROW(machine.getCurrentDirectory("C"), DosError);
  EXPECT_THROW(machine.getDiskSpace("C", total, free, number), DosError);
  EXPECT_THROW(machine.getAllocationInfo(number, number), DosError);
  EXPECT_THROW(machine.findFirst("*.*", 0, number), DosError);
  EXPECT_THROW(machine.findNext(number), DosError);
  for (const Operation operation : operations) {
    EXPECT_EQ(machine.callCount(operation), 1);
  }
}

TEST_F(Machine, LogsEachOperationWithItsArgument) {
  int status = 0;
  machine.selectDrive("D:");
  machine.changeDirectory(std::string("C:UTIL\0", 7));
  machine.findFirst(std::string("*.*\0", 4), 16, status);
  machine.findNext(status);
  machine.pollKey();
  // Closing NULs are left out of the log, findFirst adds its mask, and neither the poll nor the
  // fixture's own setup calls appear.
  EXPECT_EQ(machine.log(),
            (Names{"selectDrive D:", "changeDirectory C:UTIL", "findFirst *.* 16", "findNext"}));
}

TEST_F(Machine, MachineFacts) {
  EXPECT_EQ(machine.getDeviceInfo(1), 0x80);
  machine.setDeviceInfo(0x42);
  EXPECT_EQ(machine.getDeviceInfo(1), 0x42);
  machine.setMemory(512, 1234);
  EXPECT_EQ(machine.getMemorySize(), 512);
  EXPECT_EQ(machine.getFreeMemory(), 1234);
  EXPECT_TRUE(machine.hasKeyboard());
  machine.setKeyboard(false);
  EXPECT_FALSE(machine.hasKeyboard());
}

// Uses its own machine, because the fixture's tree would add entries to the root.
TEST(MachineTable, ParentsAreMadeAsPlainDirectories) {
  MemoryMachine machine;
  machine.addDrive(DriveSetup{});
  machine.add({"C:\\A\\B\\C.TXT", kArchive, 3});
  int status = 0;
  machine.findFirst("\\A\\*.*", kDirectory, status);
  // The first two hits are "." and "..", so the third is B, which was never added by name. It must
  // carry the directory attribute alone, not the archive bit given to C.TXT.
  machine.findNext(status);
  machine.findNext(status);
  ASSERT_EQ(status, 0);
  const DirEntry b = machine.findRecord().entry();
  EXPECT_EQ(b.name, "B");
  EXPECT_EQ(b.attribute, kDirectory);
  EXPECT_THROW(machine.add({"Q:\\X"}), std::invalid_argument);
}

}  // namespace
}  // namespace vex::test
