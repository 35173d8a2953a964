// The Linux host behind DosServices, on real trees that each test makes in a
// temporary directory and removes: drives, short names, search order,
// attributes, times, sizes, paths, error numbers and resumed searches.

#include "platform/posix/posix_dos.h"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "platform/dos_error.h"
#include "platform/posix/host_listing.h"
#include "platform/posix/outside_exchanges.h"
#include "support/host_run.h"

namespace vex::posix {
namespace {

namespace fs = std::filesystem;

std::string upperCase(std::string text) {
  for (char& ch : text) {
    if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
  }
  return text;
}

std::string currentHostDirectory() {
  char buffer[4096];
  return getcwd(buffer, sizeof buffer) != nullptr ? buffer : "";
}

struct Found {
  std::string name;
  int attribute = 0;
  std::uint64_t size = 0;
  bool operator==(const Found&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Found& found) {
  return out << found.name << "/" << std::hex << found.attribute << std::dec << "/" << found.size;
}

/// Every entry a search finds, in the order found.
std::vector<Found> search(DosServices& dos, const std::string& spec, int mask) {
  std::vector<Found> found;
  int status = 0;
  for (dos.findFirst(spec + '\0', mask, status); status == 0; dos.findNext(status)) {
    const DirEntry entry = dos.findRecord().entry();
    found.push_back({entry.name, entry.attribute, entry.size});
  }
  return found;
}

std::vector<std::string> names(const std::vector<Found>& found) {
  std::vector<std::string> out;
  for (const Found& item : found) out.push_back(item.name);
  return out;
}

int statusOf(DosServices& dos, const std::string& spec, int mask = 0x16) {
  int status = 99;
  dos.findFirst(spec, mask, status);
  return status;
}

// The status of the search, or the number of the error it raised.
int searchOutcome(DosServices& dos, const std::string& spec, int mask = 0x16) {
  try {
    return statusOf(dos, spec + '\0', mask);
  } catch (const DosError& error) {
    return error.number;
  }
}

int changeError(DosServices& dos, const std::string& path) {
  try {
    dos.changeDirectory(path);
  } catch (const DosError& error) {
    return error.number;
  }
  return 0;
}

/// A temporary directory that is the process's working directory for the test.
/// Its name is a valid 8.3 name, so its DOS path is known.
class HostTree : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_EQ(chdir(tree_.path().c_str()), 0);
    dosRoot_ = "\\TMP\\" + upperCase(tree_.path().filename().string());
  }
  // Out of the tree before it goes.
  void TearDown() override {
    if (saved_ >= 0) {
      EXPECT_EQ(fchdir(saved_), 0);
      close(saved_);
    }
  }

  std::unique_ptr<PosixDos> host(std::string tail = "") {
    return std::make_unique<PosixDos>(std::move(tail), nullptr);
  }

  vex::test::TempTree tree_;
  std::string dosRoot_;
  int saved_ = -1;
};

TEST_F(HostTree, DriveCIsTheRootAndStartsInTheWorkingDirectory) {
  auto dos = host();
  EXPECT_EQ(dos->getCurrentDrive(), "C:");
  for (const char* drive : {"C", "c:", "@", "C:\\X"}) {
    EXPECT_EQ(dos->getCurrentDirectory(drive), dosRoot_) << drive;
  }
  for (const char* drive : {"", "A", "D:", "z"}) {
    EXPECT_EQ(dos->getCurrentDirectory(drive), "") << drive;
  }
  dos->selectDrive("D");
  dos->selectDrive("@");
  dos->selectDrive("");
  EXPECT_EQ(dos->getCurrentDrive(), "C:");
  EXPECT_EQ(dos->hostDirectory(), tree_.path().string());

  dos->changeDirectory("\\");
  EXPECT_EQ(dos->getCurrentDirectory("C"), "\\");
  EXPECT_EQ(dos->hostDirectory(), "/");
  EXPECT_EQ(currentHostDirectory(), tree_.path().string()) << "the process never changes directory";
}

TEST_F(HostTree, DiskFiguresComeFromTheFileSystemOfTheCurrentDirectory) {
  auto dos = host();
  struct statvfs figures {};
  ASSERT_EQ(statvfs(tree_.path().c_str(), &figures), 0);

  std::int64_t total = -5, free = -5;
  int failed = 7;
  dos->getDiskSpace("D", total, free, failed);
  EXPECT_EQ(failed, -1);
  EXPECT_EQ(total, -5);
  EXPECT_EQ(free, -5);

  dos->getDiskSpace("C", total, free, failed);
  EXPECT_EQ(failed, 0);
  EXPECT_EQ(total, static_cast<std::int64_t>(figures.f_blocks * figures.f_frsize));
  EXPECT_GE(total, free);
  EXPECT_GE(free, 0);

  int sectors = 0, bytes = 0;
  dos->getAllocationInfo(sectors, bytes);
  EXPECT_GE(sectors, 1);
  EXPECT_LE(sectors, 255);
  EXPECT_EQ(static_cast<unsigned long>(sectors) * static_cast<unsigned long>(bytes),
            figures.f_frsize);

  EXPECT_EQ(dos->getMemorySize(), 640);
  EXPECT_EQ(dos->getFreeMemory(), 524288);
}

// Keys handed out one by one, and the waits asked of it.
class ScriptedKeyboard final : public Keyboard {
 public:
  int pollKey() override {
    if (keys.empty()) return 0;
    const int key = keys.front();
    keys.erase(keys.begin());
    return key;
  }
  void waitTicks(std::int64_t ticks) override { waits.push_back(ticks); }
  std::vector<int> keys;
  std::vector<std::int64_t> waits;
};

TEST_F(HostTree, KeyboardWaitsAndTheMachine) {
  ScriptedKeyboard keyboard;
  keyboard.keys = {27, 315};
  PosixDos withKeys("", &keyboard);
  EXPECT_TRUE(withKeys.hasKeyboard());
  EXPECT_EQ(withKeys.pollKey(), 27);
  EXPECT_EQ(withKeys.pollKey(), 315);
  EXPECT_EQ(withKeys.pollKey(), 0);
  withKeys.waitSecondsOrKey(1);
  withKeys.waitSecondsOrKey(0);
  EXPECT_EQ(keyboard.waits, (std::vector<std::int64_t>{18, 0}));

  auto none = host();
  EXPECT_FALSE(none->hasKeyboard());
  EXPECT_EQ(none->pollKey(), 0);
  const auto started = std::chrono::steady_clock::now();
  none->waitSecondsOrKey(0);
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(100))
      << "a wait without limit and without a keyboard would never end";

  const std::time_t now = std::time(nullptr);
  struct tm local {};
  localtime_r(&now, &local);
  int month = 0, day = 0, year = 0, weekday = 0;
  none->getDate(month, day, year, weekday);
  EXPECT_EQ(year, local.tm_year + 1900);
  EXPECT_EQ(weekday, local.tm_wday + 1);
  const std::string time = none->getTimeText();
  ASSERT_EQ(time.size(), 8u);
  EXPECT_EQ(time[2], ':');
  EXPECT_EQ(time[5], ':');
}

TEST_F(HostTree, StandardOutputIsACharacterDeviceOnlyForDevices) {
  std::fflush(stdout);
  const int saved = dup(1);
  const std::pair<std::string, int> targets[] = {{"/dev/null", 0x80}, {"out.txt", 0}};
  for (const auto& [target, info] : targets) {
    const int fd = open(target.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    dup2(fd, 1);
    close(fd);
    auto dos = host();
    const int first = dos->getDeviceInfo(1);
    dup2(saved, 1);
    EXPECT_EQ(first, info) << target;
    EXPECT_EQ(dos->getDeviceInfo(1), info) << "asked once and kept";
  }
  close(saved);
}

TEST_F(HostTree, CommandTailFollowsTheDosRules) {
  const std::pair<std::string, std::string> cases[] = {
      {"  /p *.bat  ", "/P *.BAT  "}, {"abc\rdef", "ABC"}, {std::string("x\0y", 3), "X"},
      {"\t a\xE9z", "\t A\xE9Z"},     {"   ", ""},
  };
  for (const auto& [raw, tail] : cases) {
    EXPECT_EQ(host(raw)->getCommandTail(), tail) << raw;
  }
}

TEST_F(HostTree, SearchGivesDotsFirstThenShortNamesInOrder) {
  tree_.dir("list");
  for (const char* name :
       {"zeta", "b.txt", "Long File Name.text", "readme.md", "README.md", ".bashrc"}) {
    tree_.file(std::string("list/") + name);
  }
  tree_.dir("list/sub");
  auto dos = host();

  EXPECT_EQ(names(search(*dos, "list\\*.*", 0x16)),
            (std::vector<std::string>{".", "..", "B.TXT", "BASHRC~1", "LONGFI~1.TEX", "README.MD",
                                      "README~1.MD", "SUB", "ZETA"}));
  EXPECT_EQ(
      names(search(*dos, "LIST\\*.*", 0)),
      (std::vector<std::string>{"B.TXT", "LONGFI~1.TEX", "README.MD", "README~1.MD", "ZETA"}));
  EXPECT_EQ(names(search(*dos, "list\\*.md", 0)),
            (std::vector<std::string>{"README.MD", "README~1.MD"}));
  EXPECT_EQ(names(search(*dos, "list\\*", 0x16)),
            (std::vector<std::string>{".", "..", "BASHRC~1", "SUB", "ZETA"}));
  EXPECT_EQ(names(search(*dos, "list\\readme~?.*", 0)), (std::vector<std::string>{"README~1.MD"}));

  const auto atRoot = names(search(*dos, "C:\\*.*", 0x16));
  ASSERT_FALSE(atRoot.empty());
  EXPECT_EQ(std::count(atRoot.begin(), atRoot.end(), "."), 0);
  EXPECT_EQ(std::count(atRoot.begin(), atRoot.end(), ".."), 0);
  EXPECT_EQ(std::count(atRoot.begin(), atRoot.end(), "TMP"), 1);
}

TEST_F(HostTree, AttributesAndSizesFollowTheHostFile) {
  tree_.dir("a");
  tree_.file("a/plain", 10);
  tree_.file("a/locked", 123, 0444);
  tree_.file("a/.hidden", 5);
  tree_.dir("a/dir");
  tree_.dir("a/rodir", 0555);
  ASSERT_EQ(mkfifo((tree_.path() / "a/fifo").c_str(), 0644), 0);
  tree_.link("locked", "a/tofile");
  tree_.link("dir", "a/todir");
  tree_.link("nowhere", "a/dangle");
  tree_.link("..", "a/loop");
  tree_.link("dir", "a/.dirlink");
  auto dos = host();

  std::map<std::string, Found> byName;
  for (const Found& found : search(*dos, "a\\*.*", 0x16 | 0x04)) byName[found.name] = found;
  const std::vector<Found> expected = {
      {".", 0x10, 0},        {"..", 0x10, 0},    {"PLAIN", 0x20, 10}, {"LOCKED", 0x21, 123},
      {"HIDDEN~1", 0x22, 5}, {"DIR", 0x10, 0},   {"RODIR", 0x11, 0},  {"FIFO", 0x04, 0},
      {"TOFILE", 0x21, 123}, {"TODIR", 0x10, 0}, {"DANGLE", 0x20, 7}, {"LOOP", 0x10, 0},
      {"DIRLIN~1", 0x12, 0},
  };
  EXPECT_EQ(byName.size(), expected.size());
  for (const Found& want : expected) {
    EXPECT_EQ(byName[want.name], want) << want.name;
  }

  // Hidden, system and directory entries need their bit in the mask.
  EXPECT_EQ(names(search(*dos, "a\\*.*", 0)),
            (std::vector<std::string>{"DANGLE", "LOCKED", "PLAIN", "TOFILE"}));
  EXPECT_EQ(names(search(*dos, "a\\F*.*", 0x04)), (std::vector<std::string>{"FIFO"}));
  EXPECT_EQ(statusOf(*dos, std::string("a\\*.*") + '\0', 0x08), 2) << "no volume label";

  // Links to directories carry the host's mark beside the attribute byte.
  for (const auto& [name, linked] : {std::pair<const char*, bool>{"TODIR", true},
                                     {"LOOP", true},
                                     {"DIRLIN~1", true},
                                     {"DIR", false},
                                     {"TOFILE", false}}) {
    ASSERT_EQ(statusOf(*dos, std::string("a\\") + name + '\0', 0x16), 0) << name;
    EXPECT_EQ(dos->findRecord().linkedDirectory, linked) << name;
  }
}

TEST_F(HostTree, TimesAreLocalHeldToTheDosRangeWithEvenSeconds) {
  const char* saved = std::getenv("TZ");
  const std::string previous = saved ? saved : "";
  setenv("TZ", "UTC", 1);
  tzset();
  struct tm when {};
  auto utc = [&when](int year, int month, int day, int hour, int minute, int second) {
    when = {};
    when.tm_year = year - 1900;
    when.tm_mon = month - 1;
    when.tm_mday = day;
    when.tm_hour = hour;
    when.tm_min = minute;
    when.tm_sec = second;
    return timegm(&when);
  };
  tree_.dir("t");
  const std::pair<std::string, std::time_t> files[] = {
      {"epoch", 0},
      {"first", utc(1980, 1, 1, 0, 0, 1)},
      {"odd", utc(2000, 6, 15, 13, 45, 59)},
      {"last", utc(2107, 12, 31, 23, 59, 59)},
      {"future", utc(2200, 1, 1, 12, 0, 0)},
  };
  for (const auto& [name, time] : files) {
    tree_.file("t/" + name);
    tree_.stamp("t/" + name, time);
  }
  tree_.link("nowhere", "t/dangle");
  tree_.stamp("t/dangle", utc(1999, 12, 31, 23, 59, 31));
  auto dos = host();

  struct Want {
    std::string name;
    int year, month, day, hour, minute, second;
  };
  const Want wants[] = {
      {"EPOCH", 1980, 1, 1, 0, 0, 0},       {"FIRST", 1980, 1, 1, 0, 0, 0},
      {"ODD", 2000, 6, 15, 13, 45, 58},     {"LAST", 2107, 12, 31, 23, 59, 58},
      {"FUTURE", 2107, 12, 31, 23, 59, 58}, {"DANGLE", 1999, 12, 31, 23, 59, 30},
  };
  for (const Want& want : wants) {
    int status = 0;
    dos->findFirst("t\\" + want.name + '\0', 0, status);
    ASSERT_EQ(status, 0) << want.name;
    int hour = 0, minute = 0, second = 0, month = 0, day = 0, year = 0;
    dos->entryTime(hour, minute, second);
    dos->entryDate(month, day, year);
    EXPECT_EQ(
        (std::vector<int>{year, month, day, hour, minute, second}),
        (std::vector<int>{want.year, want.month, want.day, want.hour, want.minute, want.second}))
        << want.name;
  }
  if (saved) {
    setenv("TZ", previous.c_str(), 1);
  } else {
    unsetenv("TZ");
  }
  tzset();
}

// The cached conversion against localtime_r in zones of every kind: offsets
// of half and three quarters of an hour, a 30-minute summer time, St John's
// transitions at 00:01 local time (off the 15-minute grid of UTC, until
// 2011), leap seconds, and times in order as well as scattered.
TEST(DosTimeCache, AgreesWithLocaltimeInEveryZone) {
  const char* saved = std::getenv("TZ");
  const std::string previous = saved ? saved : "";
  const char* zones[] = {
      "America/St_Johns",   "Asia/Kathmandu", "Australia/Lord_Howe", "Europe/Berlin", "UTC",
      "right/Europe/Berlin"};
  auto packed = [](std::uint16_t time, std::uint16_t date) { return (date << 16) | time; };
  for (const char* zone : zones) {
    if (!fs::exists(fs::path("/usr/share/zoneinfo") / zone)) {
      ADD_FAILURE() << "no zone file for " << zone;
      continue;
    }
    setenv("TZ", zone, 1);
    tzset();
    // Times around every change of offset from 1979 to 2040, found hour by hour.
    std::vector<std::time_t> times;
    long lastOffset = 0;
    for (std::time_t hour = 283996800; hour < 2210000000; hour += 3600) {
      struct tm local {};
      localtime_r(&hour, &local);
      if (local.tm_gmtoff != lastOffset) {
        for (std::time_t at = hour - 3600 - 1; at <= hour + 3600; at += 7) times.push_back(at);
      }
      lastOffset = local.tm_gmtoff;
    }
    if (std::string(zone) != "UTC") {
      EXPECT_GT(times.size(), 0u) << zone;
    }
    // Every second around the ends of June and December, where leap seconds fall.
    for (int year = 1972; year <= 2017; ++year) {
      for (const int month : {0, 6}) {
        struct tm start {};
        start.tm_year = year - 1900;
        start.tm_mon = month;
        start.tm_mday = 1;
        const std::time_t midnight = timegm(&start);
        for (std::time_t at = midnight - 120; at <= midnight + 120; ++at) times.push_back(at);
      }
    }
    std::mt19937_64 random(42);
    std::uniform_int_distribution<std::time_t> anywhere(-100000, std::time_t{1} << 37);
    for (int i = 0; i < 200000; ++i) times.push_back(anywhere(random));
    for (std::time_t at = 0; at < 4200000000; at += 40009) times.push_back(at);
    // Times met again, and times that share a slot of the cache's memo of
    // seconds (256 seconds apart) around a change of offset.
    const std::size_t distinct = times.size();
    for (int i = 0; i < 20000; ++i) times.push_back(times[random() % distinct]);
    for (std::time_t at = 1711846800 - 7200; at < 1711846800 + 7200; at += 256) {
      times.push_back(at);
      times.push_back(at + 1);
      times.push_back(at);
    }

    DosTimeCache cache;
    int wrong = 0;
    for (const std::time_t when : times) {
      std::uint16_t wantTime = 0, wantDate = 0, time = 0, date = 0;
      dosTimeDate(when, wantTime, wantDate);
      cache.convert(when, time, date);
      if (packed(time, date) != packed(wantTime, wantDate) && ++wrong <= 5) {
        ADD_FAILURE() << zone << " at " << when << ": " << std::hex << packed(time, date)
                      << " instead of " << packed(wantTime, wantDate);
      }
    }
    EXPECT_EQ(wrong, 0) << zone << " of " << times.size();
  }
  if (saved) {
    setenv("TZ", previous.c_str(), 1);
  } else {
    unsetenv("TZ");
  }
  tzset();
}

TEST_F(HostTree, SizesAreCarriedInSixtyFourBits) {
  tree_.file("sparse.img", 5ull << 30);
  tree_.file("forty.k", 40000);
  auto dos = host();
  const auto found = search(*dos, "*.*", 0);
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0], (Found{"FORTY.K", 0x20, 40000}));
  EXPECT_EQ(found[1], (Found{"SPARSE.IMG", 0x20, 5368709120ull}));

  int low = 0;
  std::int64_t high = 0;
  int status = 0;
  dos->findFirst(std::string("forty.k") + '\0', 0, status);
  dos->entrySize(low, high);
  EXPECT_EQ(low, -25536);
  EXPECT_EQ(high, 0);
  dos->findFirst(std::string("sparse.img") + '\0', 0, status);
  dos->entrySize(low, high);
  EXPECT_EQ(low, 0);
  EXPECT_EQ(high, 5368709120ll >> 16);
}

TEST_F(HostTree, PathComponentsByShortNameOrByHostNameInAnyCase) {
  tree_.dir("Long Directory Name");
  tree_.dir("Long Directory Name/inner");
  tree_.dir("src");
  tree_.dir("src/Deep");
  tree_.file("plain");
  auto dos = host();

  struct Step {
    std::string path;
    std::string after;  // relative to the temporary directory
  };
  const Step steps[] = {
      {"LONGDI~1", "\\LONGDI~1"},
      {"inner", "\\LONGDI~1\\INNER"},
      {"..\\..\\SRC\\deep", "\\SRC\\DEEP"},
      {"C:..\\.", "\\SRC"},
      {"C:" + dosRoot_ + "\\LONG DIRECTORY NAME\\.\\INNER", "\\LONGDI~1\\INNER"},
      {dosRoot_ + "\\src\\DEEP" + '\0' + "\\garbage", "\\SRC\\DEEP"},
      {"c:..", "\\SRC"},
      {"..\\SRC\\", "\\SRC"},
  };
  for (const Step& step : steps) {
    EXPECT_EQ(changeError(*dos, step.path), 0) << step.path;
    EXPECT_EQ(dos->getCurrentDirectory("C"), dosRoot_ + step.after) << step.path;
  }
  EXPECT_EQ(dos->hostDirectory(), (tree_.path() / "src").string());

  const std::pair<std::string, int> failures[] = {
      {"\\NOSUCH", 76},    {dosRoot_ + "\\PLAIN", 76}, {"D:\\", 76},       {"", 76},
      {"..\\SRC\\\\", 76}, {"..\\\\SRC", 76},          {"NOSUCH\\..", 76},
  };
  for (const auto& [path, number] : failures) {
    EXPECT_EQ(changeError(*dos, path), number) << path;
    EXPECT_EQ(dos->getCurrentDirectory("C"), dosRoot_ + "\\SRC") << "unchanged after " << path;
  }
  dos->changeDirectory("\\");
  // Nothing above the drive's root is reached: ".." stays there.
  EXPECT_EQ(changeError(*dos, ".."), 0);
  EXPECT_EQ(changeError(*dos, "C:\\..\\.."), 0);
  EXPECT_EQ(dos->getCurrentDirectory("C"), "\\");
  EXPECT_EQ(currentHostDirectory(), tree_.path().string());
}

TEST_F(HostTree, SearchStatuses) {
  tree_.dir("src");
  tree_.file("src/main.cpp");
  tree_.file("plain");
  auto dos = host();
  const std::pair<std::string, int> cases[] = {
      {std::string(), -1},
      {std::string(1, '\0'), -1},
      {"nosuch\\*.*", 3},
      {"plain\\*.*", 3},
      {"D:*.*", 3},
      {"D:\\*.*", 3},
      {"*.XYZ", 2},
      {"C:*.*", 0},
      {"src\\*.CPP", 0},
      {"C:" + dosRoot_ + "\\SRC\\MAIN.CPP", 0},
      {std::string("src\\main.cpp") + '\0' + "garbage", 0},
      {"\\*.*", 0},
  };
  for (const auto& [spec, status] : cases) {
    EXPECT_EQ(statusOf(*dos, spec), status) << spec;
  }
  int status = 0;
  dos->findFirst(std::string("*.XYZ") + '\0', 0x16, status);
  dos->findNext(status);
  EXPECT_EQ(status, 18);
}

TEST_F(HostTree, ANameWithoutWildcardsAlsoSelectsTheEntryOfThatHostName) {
  for (const char* name : {"foo.tar.gz", "foo.tar", "Makefile", ".bashrc", "README", "readme",
                           "Long File Name.text", "directory_snapshot.cpp"}) {
    tree_.file(name);
  }
  tree_.dir("sub");
  tree_.file("sub/Deep.Name.txt");
  auto dos = host();
  struct Case {
    std::string spec;
    int mask;
    std::vector<std::string> found;
  };
  const Case cases[] = {
      // The short name the DOS rules match comes first, then the host name.
      {"FOO.TAR.GZ", 0, {"FOO.TAR", "FOOTAR~1.GZ"}},
      {"foo.tar.gz", 0, {"FOO.TAR", "FOOTAR~1.GZ"}},
      {"FOO.TAR", 0, {"FOO.TAR"}},
      {"FOOTAR~1.GZ", 0, {"FOOTAR~1.GZ"}},
      // A host name that is also the short name is found once.
      {"MAKEFILE", 0, {"MAKEFILE"}},
      // Every entry whose host name it is, in another case too.
      {"README", 0, {"README", "README~1"}},
      {"LONG FILE NAME.TEXT", 0, {"LONGFI~1.TEX"}},
      {"DIRECTORY_SNAPSHOT.CPP", 0, {"DIRECT~1.CPP"}},
      {"SUB\\DEEP.NAME.TXT", 0, {"DEEPNA~1.TXT"}},
      // The attribute mask still decides.
      {".BASHRC", 0x16, {"BASHRC~1"}},
      {".BASHRC", 0, {}},
      {"SUB", 0, {}},
      {"SUB", 0x10, {"SUB"}},
      // With wildcards, the DOS rules on short names only.
      {"FOO.TAR.G?", 0, {"FOO.TAR"}},
      {"FOO.T*", 0, {"FOO.TAR"}},
      {"*.GZ", 0, {"FOOTAR~1.GZ"}},
      {"LONG FILE NAME.TEX?", 0, {}},
      {"NOSUCH.TXT", 0, {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(names(search(*dos, c.spec, c.mask)), c.found) << c.spec;
  }
  EXPECT_EQ(statusOf(*dos, std::string("NOSUCH.TXT") + '\0'), 2);

  // The search by host name resumes from a copy of the record, as every search does.
  int status = 0;
  dos->findFirst(std::string("FOO.TAR.GZ") + '\0', 0, status);
  ASSERT_EQ(dos->findRecord().entry().name, "FOO.TAR");
  const FindRecord saved = dos->findRecord();
  EXPECT_EQ(names(search(*dos, "SUB\\*.*", 0)), (std::vector<std::string>{"DEEPNA~1.TXT"}));
  dos->findRecord() = saved;
  dos->findNext(status);
  ASSERT_EQ(status, 0);
  EXPECT_EQ(dos->findRecord().entry().name, "FOOTAR~1.GZ");
  dos->findNext(status);
  EXPECT_EQ(status, 18);
  EXPECT_EQ(dos->findRecord().entry().name, "FOOTAR~1.GZ");
}

TEST_F(HostTree, AFailedFindNextLeavesTheLastEntry) {
  tree_.file("one");
  tree_.file("two");
  auto dos = host();
  int status = 0;
  dos->findFirst(std::string("*.*") + '\0', 0, status);
  dos->findNext(status);
  ASSERT_EQ(status, 0);
  const FindRecord last = dos->findRecord();
  dos->findNext(status);
  EXPECT_EQ(status, 18);
  EXPECT_TRUE(std::equal(last.bytes.begin() + FindRecord::kAttribute, last.bytes.end(),
                         dos->findRecord().bytes.begin() + FindRecord::kAttribute));
  EXPECT_EQ(dos->findRecord().entry().name, "TWO");
}

TEST_F(HostTree, ACopyOfTheRecordResumesItsSearch) {
  tree_.dir("many");
  for (const char* name : {"f1", "f2", "f3", "f4", "f5"}) tree_.file(std::string("many/") + name);
  tree_.dir("many/below");
  tree_.file("other");
  auto dos = host();

  int status = 0;
  dos->changeDirectory("many");
  dos->findFirst(std::string("F*") + '\0', 0, status);
  dos->findNext(status);
  ASSERT_EQ(dos->findRecord().entry().name, "F2");
  const FindRecord saved = dos->findRecord();

  EXPECT_EQ(names(search(*dos, "..\\*.*", 0)), (std::vector<std::string>{"OTHER"}));
  dos->findRecord() = saved;
  std::vector<std::string> rest;
  for (dos->findNext(status); status == 0; dos->findNext(status)) {
    rest.push_back(dos->findRecord().entry().name);
  }
  EXPECT_EQ(rest, (std::vector<std::string>{"F3", "F4", "F5"}));
  dos->changeDirectory("..");

  // A directory off the current path is held only until the next search elsewhere.
  dos->findFirst(std::string("many\\F*") + '\0', 0, status);
  const FindRecord offPath = dos->findRecord();
  EXPECT_EQ(names(search(*dos, "*.*", 0)), (std::vector<std::string>{"OTHER"}));
  dos->findRecord() = offPath;
  dos->findNext(status);
  EXPECT_EQ(status, 18);

  // The walk's way: the parent's place survives a visit to a child.
  dos->changeDirectory("many");
  dos->findFirst(std::string("*.*") + '\0', 0x10, status);
  dos->findNext(status);
  ASSERT_EQ(dos->findRecord().entry().name, "..");
  const FindRecord parentPlace = dos->findRecord();
  dos->changeDirectory("below");
  EXPECT_EQ(names(search(*dos, "*.*", 0x10)), (std::vector<std::string>{".", ".."}));
  const FindRecord childPlace = dos->findRecord();
  dos->changeDirectory("..");
  dos->findRecord() = parentPlace;
  dos->findNext(status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(dos->findRecord().entry().name, "BELOW");

  // The child's snapshot went when the child left the current path: its search is over.
  dos->findRecord() = childPlace;
  dos->findNext(status);
  EXPECT_EQ(status, 18);
}

TEST_F(HostTree, SnapshotsFollowTheCurrentPathOnly) {
  // Three levels of three directories, walked depth first the way the listing does.
  for (const char* a : {"a1", "a2", "a3"}) {
    tree_.dir(a);
    for (const char* b : {"b1", "b2", "b3"}) tree_.dir(std::string(a) + "/" + b);
  }
  auto dos = host();
  std::size_t most = 0;
  int visited = 0;
  std::function<void(int)> walk = [&](int depth) {
    int status = 0;
    dos->findFirst(std::string("*.*") + '\0', 0x16, status);
    for (; status == 0; dos->findNext(status)) {
    }
    dos->findFirst(std::string("*.*") + '\0', 63, status);
    for (; status == 0; dos->findNext(status)) {
      const DirEntry entry = dos->findRecord().entry();
      if (!(entry.attribute & 0x10) || entry.name == "." || entry.name == "..") continue;
      const FindRecord place = dos->findRecord();
      const std::string parent = dos->getCurrentDirectory("C");
      dos->changeDirectory(parent + "\\" + entry.name);
      ++visited;
      walk(depth + 1);
      most = std::max(most, dos->snapshotCount());
      dos->changeDirectory("C:" + parent);
      dos->findRecord() = place;
    }
  };
  walk(0);
  EXPECT_EQ(visited, 12);
  // The path from the root down to the deepest directory, and nothing else.
  const std::size_t depth =
      static_cast<std::size_t>(std::count(dosRoot_.begin(), dosRoot_.end(), '\\'));
  EXPECT_LE(most, depth + 3);
  EXPECT_EQ(dos->snapshotCount(), depth + 1);
}

int openDescriptors() {
  int count = 0;
  for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
    (void)entry;
    ++count;
  }
  return count;
}

TEST_F(HostTree, ADeepPathKeepsFewDescriptorsOpenAndFindsItsWayBack) {
  constexpr int kDepth = 300;
  std::string path;
  for (int level = 0; level < kDepth; ++level) {
    path += level == 0 ? "d" : "/d";
    tree_.dir(path);
  }
  tree_.file(path + "/bottom");
  auto dos = host();
  const int before = openDescriptors();
  for (int level = 0; level < kDepth; ++level) dos->changeDirectory("D");
  EXPECT_LT(openDescriptors() - before, 100) << "one descriptor per level would be 300";
  EXPECT_EQ(names(search(*dos, "*.*", 0)), (std::vector<std::string>{"BOTTOM"}));
  for (int level = kDepth - 1; level >= 0; --level) {
    dos->changeDirectory("..");
    ASSERT_EQ(names(search(*dos, "*.*", 0x10)), (std::vector<std::string>{".", "..", "D"}))
        << "level " << level;
  }
  EXPECT_EQ(dos->getCurrentDirectory("C"), dosRoot_);
  // An absolute path from the top reaches the bottom again.
  std::string deep = dosRoot_;
  for (int level = 0; level < kDepth; ++level) deep += "\\D";
  dos->changeDirectory(deep);
  EXPECT_EQ(names(search(*dos, "*.*", 0)), (std::vector<std::string>{"BOTTOM"}));
}

// Someone outside changes a directory only after the program has shown
// something or taken a key (the exchanges noted here): a search after one
// reads the directory again once it changed. With nothing gone out and
// nothing come in since the reading, no one outside can have acted on it:
// the search takes the listing as read, without asking the file system.
TEST_F(HostTree, ADirectoryChangedIsReadAgainOnceAnythingWentOutOrCameIn) {
  tree_.dir("w");
  tree_.file("w/first");
  tree_.stamp("w", 1000000000);
  auto dos = host();
  dos->changeDirectory("w");
  EXPECT_EQ(names(search(*dos, "*.*", 0)), (std::vector<std::string>{"FIRST"}));
  posix::noteOutsideExchange();
  EXPECT_EQ(names(search(*dos, "*.*", 0)), (std::vector<std::string>{"FIRST"}));
  tree_.file("w/second");
  tree_.stamp("w", 1000000002);  // a time of its own, whatever the clock's grain
  EXPECT_EQ(names(search(*dos, "*.*", 0)), (std::vector<std::string>{"FIRST"}))
      << "nothing exchanged since the last search";
  posix::noteOutsideExchange();
  EXPECT_EQ(names(search(*dos, "*.*", 0)), (std::vector<std::string>{"FIRST", "SECOND"}));
  tree_.file("w/third");
  tree_.stamp("w", 1000000004);
  posix::noteOutsideExchange();
  EXPECT_EQ(names(search(*dos, "*.*", 0)), (std::vector<std::string>{"FIRST", "SECOND", "THIRD"}))
      << "the stat of the last search is the one the next compares with";
}

// Entering a directory takes what its parent's reading saw of it (its times
// for "."), without a stat, while nothing went out and nothing came in since
// that reading; after an exchange, a stat shows it as it is now.
TEST_F(HostTree, EnteringTakesTheParentsViewUntilAnythingIsExchanged) {
  tree_.dir("w");
  tree_.stamp("w", 1000000000);
  auto dos = host();
  ASSERT_EQ(names(search(*dos, "*.*", 0x10)), (std::vector<std::string>{".", "..", "W"}));
  const auto dotYear = [&dos] {
    int status = 0;
    dos->findFirst(std::string(".") + '\0', 0x10, status);
    return status == 0 ? dos->findRecord().entry().year : -1;
  };
  tree_.stamp("w", 1500000000);
  dos->changeDirectory("w");
  EXPECT_EQ(dotYear(), 2001) << "nothing exchanged since the parent was read";
  dos->changeDirectory("..");
  posix::noteOutsideExchange();
  dos->changeDirectory("w");
  EXPECT_EQ(dotYear(), 2017);
}

// A directory put in the place of another between its parent's reading and
// the entering is known as itself once it is read: a link in it back to the
// one it replaced leads to a directory of its own, not to a loop.
TEST_F(HostTree, ADirectoryPutInPlaceOfAnotherIsKnownAsItself) {
  tree_.dir("w");
  auto dos = host();
  ASSERT_EQ(names(search(*dos, "*.*", 0x10)), (std::vector<std::string>{".", "..", "W"}));
  fs::rename(tree_.path() / "w", tree_.path() / "old");
  tree_.dir("w");
  tree_.file("w/new");
  tree_.link("../old", "w/back");
  dos->changeDirectory("w");
  EXPECT_EQ(names(search(*dos, "*.*", 0x10)), (std::vector<std::string>{".", "..", "BACK", "NEW"}));
  EXPECT_EQ(changeError(*dos, "back"), 0);
  EXPECT_EQ(dos->getCurrentDirectory("C"), dosRoot_ + "\\W\\BACK");
}

TEST_F(HostTree, ADirectoryRemovedWhileCurrentEndsQuietly) {
  tree_.dir("gone");
  tree_.file("gone/file");
  auto dos = host();
  dos->changeDirectory("gone");
  EXPECT_EQ(names(search(*dos, "*.*", 0)), (std::vector<std::string>{"FILE"}));
  fs::remove_all(tree_.path() / "gone");
  posix::noteOutsideExchange();
  int status = 0;
  EXPECT_NO_THROW(dos->findFirst(std::string("*.*") + '\0', 0, status));
  EXPECT_NE(status, 0);
  EXPECT_EQ(changeError(*dos, ".."), 0);
  EXPECT_EQ(changeError(*dos, "gone"), 76);
}

// Runs the checks as the user nobody in a child process (root may read
// anything); returns what failed. When the child cannot become nobody (a user
// namespace without that user) or nobody cannot reach the working directory,
// nothing is checked and unableWhy says why.
std::string asNobody(std::string& unableWhy, const std::function<std::string()>& checks) {
  constexpr char kRan = 'R';
  constexpr char kUnable = 'U';
  int pipeFds[2];
  if (pipe(pipeFds) != 0) return "pipe failed";
  const pid_t child = fork();
  if (child == 0) {
    close(pipeFds[0]);
    std::string report(1, kRan);
    char* cwd = nullptr;
    if (geteuid() == 0 &&
        (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0)) {
      report = std::string(1, kUnable) + "cannot become nobody";
    } else if ((cwd = getcwd(nullptr, 0)) == nullptr || access(cwd, X_OK) != 0) {
      report = std::string(1, kUnable) + "nobody cannot reach the working directory";
    } else {
      report += checks();
    }
    free(cwd);
    const ssize_t written = write(pipeFds[1], report.data(), report.size());
    _exit(written == static_cast<ssize_t>(report.size()) ? 0 : 1);
  }
  close(pipeFds[1]);
  std::string report;
  char buffer[4096];
  for (ssize_t got; (got = read(pipeFds[0], buffer, sizeof buffer)) > 0;)
    report.append(buffer, got);
  close(pipeFds[0]);
  int wstatus = 0;
  waitpid(child, &wstatus, 0);
  if (!report.empty() && report[0] == kUnable) {
    unableWhy = report.substr(1);
    return "";
  }
  std::string failures = report.empty() ? "" : report.substr(1);
  if (!WIFEXITED(wstatus) || WEXITSTATUS(wstatus) != 0) failures += " child failed";
  return failures;
}

TEST_F(HostTree, DirectoriesWeMayNotReadOrEnter) {
  tree_.dir("xonly");
  tree_.dir("xonly/inside");
  tree_.file("xonly/inside/file");
  tree_.dir("ronly");
  tree_.dir("none");
  chmod((tree_.path() / "xonly").c_str(), 0311);
  chmod((tree_.path() / "ronly").c_str(), 0444);
  chmod((tree_.path() / "none").c_str(), 0000);

  std::string unableWhy;
  const std::string failures = asNobody(unableWhy, [this]() {
    std::string failed;
    auto check = [&failed](bool ok, const std::string& what) {
      if (!ok) failed += what + "; ";
    };
    auto dos = host();
    const auto listed = search(*dos, "*.*", 0x16);
    check(listed.size() == 5, "the parent lists all three");
    // Search permission alone: the directory can be entered, but a search of
    // it is refused (75), not answered as if it were empty.
    check(searchOutcome(*dos, "xonly\\*.*") == 75, "xonly search");
    check(changeError(*dos, "xonly") == 0, "enter xonly");
    check(searchOutcome(*dos, "*.*") == 75, "search inside xonly");
    check(searchOutcome(*dos, "SECRET") == 75, "a name inside xonly");
    check(searchOutcome(*dos, "*.*", kVolumeLabel) == 2, "no volume label, nothing read");
    check(changeError(*dos, "inside") == 76, "a name in xonly is not visible");
    check(changeError(*dos, "..") == 0, "back from xonly");
    check(searchOutcome(*dos, "*.*") == 0, "the parent is searched again");
    // Read permission without search permission, or neither: it cannot be entered.
    check(changeError(*dos, "ronly") == 75, "enter ronly");
    check(searchOutcome(*dos, "ronly\\*.*") == 75, "ronly search");
    check(changeError(*dos, "none") == 75, "enter none");
    check(searchOutcome(*dos, "none\\*.*") == 75, "none search");
    check(searchOutcome(*dos, "nosuch\\*.*") == 3, "a path that is not there");
    check(dos->getCurrentDirectory("C") == dosRoot_, "still where it started");

    // Started below a directory it may not read: the way back is still known.
    if (chdir((tree_.path() / "xonly/inside").c_str()) != 0) return failed + "chdir";
    auto below = host();
    const std::string start = below->getCurrentDirectory("C");
    check(start == dosRoot_ + "\\XONLY\\INSIDE", "start text " + start);
    check(names(search(*below, "*.*", 0)) == std::vector<std::string>{"FILE"}, "list inside");
    below->changeDirectory("\\");
    check(changeError(*below, start) == 0, "back to the start");
    check(below->getCurrentDirectory("C") == start, "at the start again");
    return failed;
  });
  if (!unableWhy.empty()) GTEST_SKIP() << unableWhy;
  EXPECT_EQ(failures, "");
}

TEST_F(HostTree, TwentyThousandSubdirectoriesAreWalkedReadingEachDirectoryOnce) {
  constexpr int kCount = 20000;
  tree_.dir("big");
  for (int i = 0; i < kCount; ++i) {
    ASSERT_EQ(mkdir((tree_.path() / "big" / ("d" + std::to_string(i))).c_str(), 0755), 0);
  }
  auto dos = host();
  dos->changeDirectory("big");

  const auto started = std::chrono::steady_clock::now();
  // The walk of the listing: the entries, then every subdirectory found by a
  // scan resumed from a kept copy of the record, entered and left again.
  int status = 0;
  int listed = 0;
  for (dos->findFirst(std::string("*.*") + '\0', 0x10, status); status == 0;
       dos->findNext(status)) {
    ++listed;
  }
  int walked = 0;
  std::size_t most = 0;
  const std::string parent = dos->getCurrentDirectory("C");
  FindRecord place;
  bool resumable = false;
  for (;;) {
    if (resumable) {
      dos->findRecord() = place;
      dos->findNext(status);
    } else {
      dos->findFirst(std::string("*.*") + '\0', 63, status);
    }
    std::string name;
    for (; status == 0; dos->findNext(status)) {
      name = dos->findRecord().entry().name;
      if (name != "." && name != "..") break;
    }
    if (status != 0) break;
    place = dos->findRecord();
    resumable = true;
    dos->changeDirectory(dos->getCurrentDirectory("C") + "\\" + name);
    for (dos->findFirst(std::string("*.*") + '\0', 0x10, status); status == 0;
         dos->findNext(status)) {
    }
    for (dos->findFirst(std::string("*.*") + '\0', 63, status); status == 0;
         dos->findNext(status)) {
    }
    most = std::max(most, dos->snapshotCount());
    dos->changeDirectory("C:" + parent);
    ++walked;
  }
  const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now() - started);

  EXPECT_EQ(listed, kCount + 2);
  EXPECT_EQ(walked, kCount);
  const std::size_t depth =
      static_cast<std::size_t>(std::count(parent.begin(), parent.end(), '\\'));
  EXPECT_LE(most, depth + 2) << "one snapshot per directory of the current path";
  RecordProperty("walk_ms", static_cast<int>(elapsed.count()));
  std::fprintf(stderr, "walk of %d subdirectories: %lld ms\n", kCount,
               static_cast<long long>(elapsed.count()));
  // A rescan of the big directory per subdirectory would take minutes.
  EXPECT_LT(elapsed.count(), 20000);
}

}  // namespace
}  // namespace vex::posix
