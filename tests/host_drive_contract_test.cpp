// One contract for the drive table over every kind of volume: the same tree,
// described once, made in memory, as a host directory and as a FAT image,
// must answer the same searches, paths and drive codes the same way.

#include "support/host_drive_contract.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "platform/dos_error.h"
#include "platform/drives/drive_table.h"
#include "platform/drives/forwarding_volume.h"
#include "platform/find_record.h"

namespace vex::test {
namespace {

// Valid 8.3 names, written in the order of their short names, so that the
// order of a host directory (sorted) and of the others (as made) agree.
const std::vector<TreeEntry> kTree = {
    {"AUTOEXEC.BAT", kArchive, 120, 1994, 5, 31, 12, 30},
    {"COMMAND.COM", kArchive | kReadOnly, 54645, 1994, 5, 31, 6, 22},
    {"DOS", kDirectory, 0, 1994, 6, 1, 8, 0},
    {"DOS\\EDIT.COM", kArchive, 413, 1994, 5, 31, 6, 22},
    {"DOS\\HELP.HLP", kArchive, 11473, 1994, 5, 31, 6, 22},
    {"DOS\\UTIL", kDirectory, 0, 1995, 1, 2, 3, 4},
    {"DOS\\UTIL\\X.TXT", kArchive, 0, 2000, 2, 29, 23, 58},
    {"GAMES", kDirectory, 0, 1996, 7, 8, 9, 10},
};

// The Machine that a DriveTable has to be constructed with. Every answer is a constant, so no
// clock, keyboard or memory size of the computer running the tests can enter a result.
class NoMachine final : public Machine {
 public:
  std::string getCommandTail() override { return ""; }
  void getDate(int& month, int& day, int& year, int& dayOfWeek) override {
    month = day = dayOfWeek = 1;
    year = 1994;
  }
  std::string getTimeText() override { return "00:00:00"; }
  int getDeviceInfo(int) override { return 0; }
  int getMemorySize() override { return 640; }
  std::int64_t getFreeMemory() override { return 0; }
  int pollKey() override { return 0; }
  void waitSecondsOrKey(std::int64_t) override {}
  bool hasKeyboard() override { return false; }
};

// One search result, copied out of the table's find record because the next findNext writes its
// entry over the last. The defaulted comparison covers each field, so a single expected value
// checks name, attribute, size and time to the minute.
struct Found {
  std::string name;
  int attribute = 0;
  std::uint64_t size = 0;
  int year = 0, month = 0, day = 0, hour = 0, minute = 0;
  bool operator==(const Found&) const = default;
};

// Used by GoogleTest when a comparison fails. GAMES prints as "GAMES/10/0/1996-7-8 9:10": the
// attribute is in hex, and std::dec must follow it or the size and the date would come out in hex
// too.
std::ostream& operator<<(std::ostream& out, const Found& f) {
  return out << f.name << "/" << std::hex << f.attribute << std::dec << "/" << f.size << "/"
             << f.year << "-" << f.month << "-" << f.day << " " << f.hour << ":" << f.minute;
}

// Counts the listings a volume is asked for; every other call is the volume's.
class CountingVolume final : public ForwardingVolume {
 public:
  using ForwardingVolume::ForwardingVolume;
  // Counted before the call is passed on, so a listing that throws counts as well.
  void list(DirId dir, Listing& out) override {
    ++lists;
    ForwardingVolume::list(dir, out);
  }

  int lists = 0;
};

// Kind supplies what differs between volumes: make, skipReason and checkSpace, and the constants
// kDirectoryTimes and kHasLabel that tell a test what it may expect.
template <typename Kind>
class DriveContract : public ::testing::Test {
 protected:
  // A kind that cannot make its volume here returns null, and the skip must come before the
  // pointer is used. D: is mounted through the counter, not directly, so that listings are seen.
  // C: exists to give the table a second drive, and D: is made current so that specs without a
  // drive letter reach the volume under test.
  void SetUp() override {
    volume_ = kind_.make(kTree, "CONTRACT");
    if (volume_ == nullptr) {
      GTEST_SKIP() << kind_.skipReason();
    }
    table_.mount('C', placeholder_);
    counting_ = std::make_unique<CountingVolume>(*volume_);
    table_.mount('D', *counting_);
    table_.setCurrentDrive('D');
  }

  // Runs a whole search and returns its entries in the order found. The loop goes on while the
  // status is 0; the status that stopped it goes to `ended`. An empty result can therefore come
  // from a findFirst that failed at once.
  std::vector<Found> search(const std::string& spec, int mask, int* ended = nullptr) {
    std::vector<Found> found;
    int status = 0;
    // The spec is passed with a closing NUL. It is added as a char, since appending the literal
    // "\0" would add nothing.
    for (table_.findFirst(spec + '\0', mask, status); status == 0; table_.findNext(status)) {
      const DirEntry entry = table_.findRecord().entry();
      found.push_back({entry.name, entry.attribute, entry.size, entry.year, entry.month, entry.day,
                       entry.hour, entry.minute});
    }
    if (ended != nullptr) {
      *ended = status;
    }
    return found;
  }

  std::vector<std::string> names(const std::string& spec, int mask) {
    std::vector<std::string> out;
    for (const Found& f : search(spec, mask)) {
      out.push_back(f.name);
    }
    return out;
  }

  // Turns the exception of a failed change into its number, with 0 for success, so that tests can
  // compare it. An exception of another type passes through and fails the test.
  int changeError(const std::string& path) {
    try {
      table_.changeDirectory(path);
    } catch (const DosError& error) {
      return error.number;
    }
    return 0;
  }

  // The order of the members matters: machine_ must exist before table_ is built with it, and
  // counting_, which wraps *volume_, must be destroyed before it.
  Kind kind_;
  NoMachine machine_;
  DriveTable table_{machine_};
  std::unique_ptr<Volume> volume_;
  std::unique_ptr<CountingVolume> counting_;
  MemoryVolume placeholder_{DriveSetup{}};
};

using Kinds = ::testing::Types<MemoryKind, HostKind, FatKind>;

// GoogleTest asks this for the name of each instance, so reports show the kind's own name in place
// of an index.
class KindNames {
 public:
  template <typename T>
  static std::string GetName(int) {
    return T::name();
  }
};

TYPED_TEST_SUITE(DriveContract, Kinds, KindNames);

TYPED_TEST(DriveContract, SearchesGiveTheEntriesInOrderWithTheirDetails) {
  using Names = std::vector<std::string>;
  const std::vector<Found> root = {
      {"AUTOEXEC.BAT", kArchive, 120, 1994, 5, 31, 12, 30},
      {"COMMAND.COM", kArchive | kReadOnly, 54645, 1994, 5, 31, 6, 22},
      {"DOS", kDirectory, 0, 1994, 6, 1, 8, 0},
      {"GAMES", kDirectory, 0, 1996, 7, 8, 9, 10},
  };
  int ended = 0;
  // The mask 0x16 is hidden (0x02), system (0x04) and directory (0x10). Archive and read-only
  // entries need no bit, which is why COMMAND.COM is also found with mask 0 below.
  std::vector<Found> found = this->search("*.*", 0x16, &ended);
  if (!TypeParam::kDirectoryTimes) {
    // The tools give a directory the time it was made.
    for (std::size_t i = 0; i < found.size() && i < root.size(); ++i) {
      // Only the times of directories are replaced; their names, attributes and sizes are still
      // compared, and so are the times of files.
      if ((found[i].attribute & kDirectory) != 0) {
        found[i].year = root[i].year, found[i].month = root[i].month, found[i].day = root[i].day;
        found[i].hour = root[i].hour, found[i].minute = root[i].minute;
      }
    }
  }
  EXPECT_EQ(found, root);
  EXPECT_EQ(ended, 18);
  // Directories need their bit in the mask; "." and ".." only below the root.
  EXPECT_EQ(this->names("*.*", 0), (Names{"AUTOEXEC.BAT", "COMMAND.COM"}));
  EXPECT_EQ(this->names("D:\\DOS\\*.*", 0x10), (Names{".", "..", "EDIT.COM", "HELP.HLP", "UTIL"}));
  EXPECT_EQ(this->names("DOS\\*.COM", 0), (Names{"EDIT.COM"}));
  EXPECT_EQ(this->names("\\DOS\\UTIL\\X.TXT", 0), (Names{"X.TXT"}));
  EXPECT_EQ(this->names("dos\\util\\x.*", 0), (Names{"X.TXT"}));
  EXPECT_EQ(this->names("C*", 0), (Names{}));  // no extension: "COMMAND.COM" is not "C*"
  // A pattern keeps to the mask as "*.*" does: a directory needs its bit.
  EXPECT_EQ(this->names("?A*", 0), (Names{}));
  // The '*' fills the name with '?', and without a dot the extension must be blank. GAMES has its
  // A in second place and no extension, so it fits.
  EXPECT_EQ(this->names("?A*", 0x10), (Names{"GAMES"}));
  EXPECT_EQ(this->names("DOS\\??I*.*", 0), (Names{"EDIT.COM"}));
  EXPECT_EQ(this->names("DOS\\??I*.*", 0x10), (Names{"EDIT.COM", "UTIL"}));
  // One place short of all "?" is a pattern, not every name.
  EXPECT_EQ(this->names("????????.??M", 0), (Names{"COMMAND.COM"}));
  // AUTOEXEC has a C in eighth place; COMMAND has only seven letters, so nothing there can match
  // the C.
  EXPECT_EQ(this->names("???????C.???", 0), (Names{"AUTOEXEC.BAT"}));
  EXPECT_EQ(this->names("????????.???", 0), (Names{"AUTOEXEC.BAT", "COMMAND.COM"}));
  const std::vector<Found> deep = this->search("DOS\\UTIL\\X.TXT", 0);
  ASSERT_EQ(deep.size(), 1u);
  EXPECT_EQ(deep[0], (Found{"X.TXT", kArchive, 0, 2000, 2, 29, 23, 58}));
}

// The DOS error numbers: 2 is file not found, 3 path not found, 18 no more files. Starting from 7
// shows up a findFirst that leaves the status untouched.
TYPED_TEST(DriveContract, StatusesOfSearchesThatFindNothing) {
  int status = 7;
  DriveTable& table = this->table_;
  table.findFirst(std::string("NOSUCH.TXT") + '\0', 0x16, status);
  EXPECT_EQ(status, 2);
  table.findNext(status);
  EXPECT_EQ(status, 18) << "a findNext after a failed findFirst finds nothing";
  table.findFirst(std::string("NODIR\\*.*") + '\0', 0x16, status);
  EXPECT_EQ(status, 3);
  table.findFirst(std::string("AUTOEXEC.BAT\\*.*") + '\0', 0x16, status);
  EXPECT_EQ(status, 3) << "a file is no directory";
  table.findFirst(std::string("Q:\\*.*") + '\0', 0x16, status);
  EXPECT_EQ(status, 3) << "a drive that does not exist";
  // The length is given because std::string("\0") would be empty; this is a spec that holds its
  // closing NUL and nothing else.
  table.findFirst(std::string("\0", 1), 0x16, status);
  EXPECT_EQ(status, -1);

  // A failed findNext leaves the entry of the record as it was.
  table.findFirst(std::string("GAMES") + '\0', 0x10, status);
  ASSERT_EQ(status, 0);
  table.findNext(status);
  EXPECT_EQ(status, 18);
  EXPECT_EQ(table.findRecord().entryName(), "GAMES");
  // A copy of the record resumes its search.
  table.findFirst(std::string("*.*") + '\0', 0x16, status);
  // The copy is taken after AUTOEXEC.BAT was found in the root. The search in DOS then overwrites
  // the table's record; once the copy is put back, the next entry is the root's second,
  // COMMAND.COM.
  const FindRecord copy = table.findRecord();
  table.findFirst(std::string("DOS\\*.*") + '\0', 0x16, status);
  table.findRecord() = copy;
  table.findNext(status);
  ASSERT_EQ(status, 0);
  EXPECT_EQ(table.findRecord().entryName(), "COMMAND.COM");
}

TYPED_TEST(DriveContract, CurrentDirectoriesAndDriveCodes) {
  DriveTable& table = this->table_;
  EXPECT_EQ(table.getCurrentDrive(), "D:");
  // "@" stands for the current drive, so it answers as "D" does for as long as D: is current.
  EXPECT_EQ(table.getCurrentDirectory("@"), "\\");
  EXPECT_EQ(this->changeError("dos\\util"), 0);
  EXPECT_EQ(table.getCurrentDirectory("D"), "\\DOS\\UTIL");
  EXPECT_EQ(table.getCurrentDirectory("@"), "\\DOS\\UTIL");
  EXPECT_EQ(table.getCurrentDirectory("d:"), "\\DOS\\UTIL");
  EXPECT_EQ(table.getCurrentDirectory("C"), "\\") << "each drive keeps its own";
  EXPECT_EQ(table.getCurrentDirectory("Q"), "");
  EXPECT_EQ(table.getCurrentDirectory(""), "");
  EXPECT_EQ(this->names("*.*", 0), (std::vector<std::string>{"X.TXT"}));
  EXPECT_EQ(this->changeError(".."), 0);
  EXPECT_EQ(table.getCurrentDirectory("D"), "\\DOS");
  EXPECT_EQ(this->changeError("\\..\\..\\GAMES"), 0) << "nothing above the root";
  EXPECT_EQ(table.getCurrentDirectory("D"), "\\GAMES");
  // Each of these must fail with 76, path not found, and leave the current directory where it was.
  for (const char* path : {"NOSUCH", "\\AUTOEXEC.BAT", "\\\\DOS", "", "Q:\\"}) {
    EXPECT_EQ(this->changeError(path), 76) << path;
    EXPECT_EQ(table.getCurrentDirectory("D"), "\\GAMES") << path;
  }
  // Another drive's directory changes, the current drive stays.
  EXPECT_EQ(this->changeError("C:\\"), 0);
  EXPECT_EQ(table.getCurrentDrive(), "D:");
  table.selectDrive("c");
  EXPECT_EQ(table.getCurrentDrive(), "C:");
  // None of these three names another drive to go to, so C: stays current and nothing is thrown.
  table.selectDrive("@");
  table.selectDrive("");
  table.selectDrive("Q");
  EXPECT_EQ(table.getCurrentDrive(), "C:");
}

TYPED_TEST(DriveContract, LabelAndDiskSpace) {
  const std::vector<Found> label = this->search("D:*.*", kVolumeLabel);
  if (TypeParam::kHasLabel) {
    ASSERT_EQ(label.size(), 1u);
    EXPECT_EQ(label[0].name, "CONTRACT");
    EXPECT_EQ(label[0].attribute, kVolumeLabel);
  } else {
    EXPECT_TRUE(label.empty());
  }
  // The label is no entry of a search for files.
  for (const Found& f : this->search("*.*", 0x3F)) {
    EXPECT_NE(f.attribute & kVolumeLabel, kVolumeLabel) << f.name;
  }
  std::int64_t total = -1;
  std::int64_t free = -1;
  // 5 is neither of the expected results, 0 and -1, so a call that does not set it is noticed. It
  // is set again before the second call for the same reason.
  int failed = 5;
  this->table_.getDiskSpace("D", total, free, failed);
  EXPECT_EQ(failed, 0);
  EXPECT_GT(total, 0);
  EXPECT_GE(free, 0);
  EXPECT_LE(free, total);
  failed = 5;
  this->table_.getDiskSpace("Q", total, free, failed);
  EXPECT_EQ(failed, -1);
  int sectors = 0;
  int bytes = 0;
  this->table_.getAllocationInfo(sectors, bytes);
  EXPECT_GE(sectors, 1);
  EXPECT_GE(bytes, 512);
  // The right figures depend on the kind of volume, so beyond the general limits above each kind
  // checks them itself.
  this->kind_.checkSpace(total, free, sectors, bytes);
}

TYPED_TEST(DriveContract, AnUnchangedDirectoryIsReadOnceWhileItIsHeld) {
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(this->names("DOS\\*.*", 0).size(), 2u);
  }
  EXPECT_EQ(this->changeError("DOS"), 0);
  for (int i = 0; i < 3; ++i) {
    // Five with "." and "..", then EDIT.COM, HELP.HLP and UTIL; the root has four entries and no
    // dot entries.
    EXPECT_EQ(this->names("*.*", 0x10).size(), 5u);
    EXPECT_EQ(this->names("\\*.*", 0x10).size(), 4u);
  }
  // Nine searches and one change of directory came before this. The count starts at 0 because
  // GoogleTest makes a new fixture for each test.
  EXPECT_EQ(this->counting_->lists, 2) << "the root and DOS, each once";
}

}  // namespace
}  // namespace vex::test
