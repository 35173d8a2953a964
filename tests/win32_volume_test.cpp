// The Windows volume and drives on real directories that each test makes in
// the temporary folder and removes: short names as the file system keeps
// them, dot entries, the attribute bits as stored and the switches that pick
// by them, sizes beyond 4 GiB, a second drive letter, the inherited current
// directories of the drives, a missing and a not-ready drive, directory links.

#include "platform/win32/win32_volume.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "control/program_flow.h"
#include "platform/console.h"
#include "platform/dos_error.h"
#include "platform/win32/win32_dos.h"
#include "support/program_run.h"
#include "support/scripted_video.h"
#include "support/virtual_screen.h"
#include "win32_test_tree.h"

namespace vex::win32 {
namespace {

using test::narrow;
using test::searched;
using test::Win32TempTree;

std::string upperCase(std::string text) {
  for (char& ch : text) {
    if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
  }
  return text;
}

std::string lowerCase(std::string text) {
  for (char& ch : text) {
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
  }
  return text;
}

/// The short name the file system keeps for a path ("" for none).
std::string keptShortName(const std::wstring& path) {
  WIN32_FIND_DATAW found{};
  HANDLE search = FindFirstFileW(path.c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return "?";
  FindClose(search);
  return narrow(found.cAlternateFileName);
}

/// The entries of a listing by their long names.
std::map<std::string, ListingEntry> byLongName(const Listing& listing) {
  std::map<std::string, ListingEntry> entries;
  for (const ListingEntry& entry : listing.entries()) {
    entries[std::string(listing.longName(entry))] = entry;
  }
  return entries;
}

std::vector<std::string> shortNames(const Listing& listing) {
  std::vector<std::string> names;
  for (const ListingEntry& entry : listing.entries()) {
    names.emplace_back(entry.shortName.view());
  }
  return names;
}

/// The lines of a run of the whole program, in-process on the Windows
/// drives, started in `start` (none: the process's current directory).
std::vector<std::string> runLines(const std::string& tail,
                                  const std::optional<std::string>& start) {
  Win32Dos dos(tail, nullptr, start);
  test::VirtualScreen screen;
  Console console(screen);
  test::ScriptedVideo video = test::colourVga();
  std::vector<std::string> reports;
  runVex(dos, console, video, &reports);
  return screen.lines();
}

/// Keeps the process's current directory and the inherited one of Z: as
/// they were.
class KeepsCurrentDirectories : public testing::Test {
 protected:
  KeepsCurrentDirectories() {
    wchar_t directory[MAX_PATH + 1] = {};
    GetCurrentDirectoryW(MAX_PATH + 1, directory);
    directory_ = directory;
  }
  ~KeepsCurrentDirectories() override {
    SetCurrentDirectoryW(directory_.c_str());
    SetEnvironmentVariableW(L"=Z:", nullptr);
  }

  std::wstring directory_;
  Win32TempTree tree_;
  // A tree on the second drive letter, where there is one.
  std::unique_ptr<Win32TempTree> unix_ =
      test::unixTemporaryFolder().empty()
          ? nullptr
          : std::make_unique<Win32TempTree>(test::unixTemporaryFolder());
};

TEST(Win32VolumeNames, ShortNamesAreTheOnesTheFileSystemKeeps) {
  const Win32TempTree tree;
  const std::vector<std::wstring> names = {L"LongFileName.html", L"readme.txt", L"ABC.TXT",
                                           L"two words.txt",     L"a.b.c",      L"Mixed.Doc"};
  for (const std::wstring& name : names) tree.file(name);
  Win32Volume volume(tree.path(), false);
  Listing listing;
  volume.list(volume.root(), listing);
  ASSERT_EQ(listing.failure, 0);
  const std::map<std::string, ListingEntry> entries = byLongName(listing);
  ASSERT_EQ(entries.size(), names.size());
  for (const std::wstring& name : names) {
    const std::string kept = keptShortName(tree.at(name));
    // Where none is kept the name itself is an 8.3 name, in capitals.
    const std::string expected = kept.empty() ? upperCase(narrow(name)) : kept;
    EXPECT_EQ(entries.at(narrow(name)).shortName.view(), expected) << narrow(name);
  }
  // Each of them is found by its short name, in any case, as DOS finds them.
  for (const ListingEntry& entry : listing.entries()) {
    EXPECT_EQ(listing.lookup(lowerCase(std::string(entry.shortName.view()))), &entry)
        << entry.shortName.view();
  }
}

TEST(Win32VolumeNames, DotEntriesComeFirstBelowTheRootAndNeverAtIt) {
  const Win32TempTree tree;
  tree.dir(L"Sub");
  tree.file(L"Sub\\inner.txt");
  Win32Volume volume(tree.path(), false);
  Listing root;
  volume.list(volume.root(), root);
  EXPECT_EQ(shortNames(root), std::vector<std::string>{"SUB"});

  DirId sub;
  ASSERT_EQ(volume.enter(volume.root(), root, root.entries()[0], sub), 0);
  Listing inner;
  volume.list(sub, inner);
  EXPECT_EQ(shortNames(inner), (std::vector<std::string>{".", "..", "INNER.TXT"}));
  EXPECT_EQ(inner.entries()[0].attribute & 0x10, 0x10);
  EXPECT_EQ(inner.entries()[1].attribute & 0x10, 0x10);

  // A file is entered as nothing: path not found.
  DirId none;
  EXPECT_EQ(volume.enter(sub, inner, inner.entries()[2], none), 76);

  // The root of a native drive has no dot entries either.
  Win32Volume drive(std::wstring(tree.path().substr(0, 3)), true);
  Listing driveRoot;
  drive.list(drive.root(), driveRoot);
  ASSERT_EQ(driveRoot.failure, 0);
  for (const ListingEntry& entry : driveRoot.entries()) {
    EXPECT_NE(entry.shortName.view(), ".");
    EXPECT_NE(entry.shortName.view(), "..");
  }
}

TEST(Win32VolumeTimes, LastWriteTimeInLocalTimeAsDosPacksIt) {
  const Win32TempTree tree;
  const FILETIME written = test::fileTimeOf(2024, 3, 5, 14, 7, 9);
  tree.file(L"dated.txt", 5, 0, &written);
  const FILETIME early = test::fileTimeOf(1975, 6, 1, 12, 0, 0);
  tree.file(L"early.txt", 0, 0, &early);
  Win32Volume volume(tree.path(), false);
  Listing listing;
  volume.list(volume.root(), listing);
  const std::map<std::string, ListingEntry> entries = byLongName(listing);

  SYSTEMTIME utc{};
  SYSTEMTIME local{};
  FileTimeToSystemTime(&written, &utc);
  SystemTimeToTzSpecificLocalTime(nullptr, &utc, &local);
  const ListingEntry& dated = entries.at("dated.txt");
  // Seconds in steps of two.
  EXPECT_EQ(dated.time, (local.wHour << 11) | (local.wMinute << 5) | (local.wSecond / 2));
  EXPECT_EQ(dated.date, ((local.wYear - 1980) << 9) | (local.wMonth << 5) | local.wDay);
  EXPECT_EQ(dated.size, 5U);
  // Before 1980: the first day DOS knows.
  EXPECT_EQ(entries.at("early.txt").date, (1 << 5) | 1);
  EXPECT_EQ(entries.at("early.txt").time, 0);
}

TEST(Win32VolumeTimes, CachedConversionIsTheDirectOne) {
  constexpr std::uint64_t kSecond = 10000000;
  const auto ticksOf = [](const FILETIME& time) {
    return (std::uint64_t{time.dwHighDateTime} << 32) | time.dwLowDateTime;
  };
  std::vector<std::uint64_t> times;
  // Close together, as a directory's entries mostly are, across a block's ends.
  const std::uint64_t base = ticksOf(test::fileTimeOf(2024, 3, 31, 0, 44, 0));
  for (std::uint64_t step = 0; step < 200; ++step) times.push_back(base + step * 7 * kSecond);
  // Scattered over the years, and the ends of the ranges.
  for (int year = 1975; year <= 2110; year += 3) {
    times.push_back(ticksOf(test::fileTimeOf(year, 10, 27, 1, 30, 15)));
    times.push_back(ticksOf(test::fileTimeOf(year, 10, 27, 1, 30, 15)));
  }
  times.push_back(0);
  times.push_back(0);
  times.push_back(ticksOf(test::fileTimeOf(2107, 12, 31, 23, 59, 59)));
  times.push_back(~std::uint64_t{0});
  DosTimeCache cache;
  for (const std::uint64_t time : times) {
    std::uint16_t cachedTime = 0;
    std::uint16_t cachedDate = 0;
    std::uint16_t directTime = 0;
    std::uint16_t directDate = 0;
    cache.convert(time, cachedTime, cachedDate);
    dosTimeDate(time, directTime, directDate);
    EXPECT_EQ(cachedTime, directTime) << time;
    EXPECT_EQ(cachedDate, directDate) << time;
  }
}

// The attribute files of the selection tests.
class Win32Attributes : public testing::Test {
 protected:
  Win32Attributes() {
    tree_.file(L"NORMAL.TXT");
    tree_.file(L"HIDDEN.TXT", 0, FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE);
    tree_.file(L"SYSTEM.TXT", 0, FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE);
    tree_.file(L"READONLY.TXT", 0, FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE);
    tree_.file(L"HIDSYS.TXT", 0,
               FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_READONLY);
    // The archive bit cleared.
    tree_.file(L"NOARC.TXT", 0, FILE_ATTRIBUTE_NORMAL);
    tree_.dir(L"SUB");
  }

  /// Wine keeps the archive bit of every file: it cannot be cleared there.
  bool noArcKeepsArchive() const {
    return (GetFileAttributesW(tree_.at(L"NOARC.TXT").c_str()) & FILE_ATTRIBUTE_ARCHIVE) != 0;
  }

  Win32TempTree tree_;
};

TEST_F(Win32Attributes, TheLowSixBitsAsStored) {
  Win32Volume volume(tree_.path(), false);
  Listing listing;
  volume.list(volume.root(), listing);
  const std::map<std::string, ListingEntry> entries = byLongName(listing);
  for (const auto& [name, entry] : entries) {
    const DWORD stored = GetFileAttributesW(tree_.at(test::widen(name)).c_str());
    EXPECT_EQ(entry.attribute, stored & 0x3F) << name;
  }
  EXPECT_EQ(entries.at("HIDDEN.TXT").attribute, 0x22);
  EXPECT_EQ(entries.at("SYSTEM.TXT").attribute, 0x24);
  EXPECT_EQ(entries.at("READONLY.TXT").attribute, 0x21);
  EXPECT_EQ(entries.at("SUB").attribute, 0x10);
  EXPECT_EQ(entries.at("HIDSYS.TXT").attribute & 0x07, 0x07);
  if (!test::runningUnderWine()) {
    EXPECT_EQ(entries.at("NOARC.TXT").attribute, 0x00);
    EXPECT_EQ(entries.at("HIDSYS.TXT").attribute, 0x07);
  }
}

struct Selection {
  const char* name;
  const char* tail;
  std::vector<std::string> listed;
};

std::ostream& operator<<(std::ostream& out, const Selection& selection) {
  return out << '"' << selection.tail << '"';
}

class Win32AttributeSelection : public Win32Attributes,
                                public testing::WithParamInterface<Selection> {};

TEST_P(Win32AttributeSelection, SwitchesPickByTheStoredBits) {
  std::vector<std::string> expected = GetParam().listed;
  // Where the archive bit could not be cleared, NOARC.TXT is a file like the others.
  if (noArcKeepsArchive() && std::string(GetParam().tail) == "-A") {
    expected.erase(std::remove(expected.begin(), expected.end(), "NOARC.TXT"), expected.end());
  }
  std::vector<std::string> listed = test::listedNames(runLines(GetParam().tail, tree_.utf8Path()));
  std::sort(listed.begin(), listed.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(listed, expected);
}

INSTANTIATE_TEST_SUITE_P(
    Tails, Win32AttributeSelection,
    testing::Values(
        Selection{"Plain", "", {".", "..", "NORMAL.TXT", "READONLY.TXT", "NOARC.TXT", "SUB"}},
        Selection{"PlusH",
                  "+H",
                  {".", "..", "NORMAL.TXT", "READONLY.TXT", "NOARC.TXT", "SUB", "HIDDEN.TXT"}},
        // Hidden ones only with +H.
        Selection{"OnlySystem", "/S", {"SYSTEM.TXT"}},
        Selection{"OnlySystemWithHidden", "/S +H", {"SYSTEM.TXT", "HIDSYS.TXT"}},
        Selection{"OnlyReadOnly", "/R", {"READONLY.TXT"}},
        Selection{"NoArchive", "-A", {".", "..", "SUB", "NOARC.TXT"}}),
    [](const testing::TestParamInfo<Selection>& info) { return std::string(info.param.name); });

TEST(Win32VolumeSizes, SizesBeyondFourGiB) {
  const Win32TempTree tree;
  constexpr std::uint64_t kBig = (std::uint64_t{5} << 30) + 7;
  tree.file(L"BIG.BIN", kBig);
  Win32Volume volume(tree.path(), false);
  Listing listing;
  volume.list(volume.root(), listing);
  ASSERT_EQ(listing.entries().size(), 1U);
  EXPECT_EQ(listing.entries()[0].size, kBig);

  const std::vector<std::string> lines = runLines("", tree.utf8Path());
  const auto shows = [&lines](const std::string& text) {
    return std::any_of(lines.begin(), lines.end(), [&text](const std::string& line) {
      return line.find(text) != std::string::npos;
    });
  };
  // Too wide for its column: the whole figure, as DOS shows it.
  EXPECT_TRUE(shows("BIN5368709127")) << testing::PrintToString(lines);
}

TEST(Win32VolumeSpace, FiguresAndClusterSizeAreTheDrives) {
  const Win32TempTree tree;
  Win32Volume volume(tree.path().substr(0, 3), true);
  const Space space = volume.space(volume.root());
  ASSERT_TRUE(space.known);
  DWORD sectors = 0;
  DWORD bytes = 0;
  DWORD freeClusters = 0;
  DWORD clusters = 0;
  ASSERT_TRUE(GetDiskFreeSpaceW(tree.path().substr(0, 3).c_str(), &sectors, &bytes, &freeClusters,
                                &clusters));
  EXPECT_EQ(std::int64_t{space.sectorsPerCluster} * space.bytesPerSector,
            std::int64_t{sectors} * bytes);
  EXPECT_LE(space.sectorsPerCluster, 255);
  EXPECT_GT(space.totalBytes, 0);
  EXPECT_LE(space.freeBytes, space.totalBytes);
}

TEST_F(KeepsCurrentDirectories, SecondDriveLetterIsADriveOfItsOwn) {
  if (unix_ == nullptr) GTEST_SKIP() << "no second drive letter here (Wine's Z:)";
  unix_->file(L"LongFileName.html");
  unix_->file(L"readme.txt");
  Win32Dos dos("", nullptr, unix_->utf8Path());
  EXPECT_EQ(dos.getCurrentDrive(), "Z:");
  EXPECT_TRUE(dos.getCurrentDirectory("Z").starts_with("\\TMP\\VX"))
      << dos.getCurrentDirectory("Z");
  const std::vector<std::string> onZ = searched(dos, "*.*", 0x16);
  EXPECT_EQ(onZ.size(), 4U) << testing::PrintToString(onZ);  // ".", "..", and the two files
  EXPECT_EQ(std::count(onZ.begin(), onZ.end(), "README.TXT"), 1);
  // The other letter, from the same drive table.
  const std::vector<std::string> onC = searched(dos, "C:\\*.*", 0x10);
  EXPECT_EQ(std::count(onC.begin(), onC.end(), "WINDOWS"), 1) << testing::PrintToString(onC);
  // The second letter's own label and figures.
  std::int64_t total = 0;
  std::int64_t free = 0;
  int failed = 1;
  dos.getDiskSpace("Z", total, free, failed);
  EXPECT_EQ(failed, 0);
  EXPECT_GT(total, 0);
}

TEST_F(KeepsCurrentDirectories, EachDriveStartsAtTheDirectoryItInherited) {
  if (unix_ == nullptr) GTEST_SKIP() << "no second drive letter to keep a directory (Wine's Z:)";
  tree_.dir(L"Other");
  const std::wstring sub = unix_->dir(L"Sub");
  ASSERT_TRUE(SetCurrentDirectoryW(tree_.at(L"Other").c_str()));
  // As cmd hands a process the current directory of each drive.
  ASSERT_TRUE(SetEnvironmentVariableW(L"=Z:", sub.c_str()));

  {
    Win32Dos dos("", nullptr);
    EXPECT_EQ(dos.getCurrentDrive(), "C:");
    EXPECT_TRUE(dos.getCurrentDirectory("C").ends_with("\\OTHER")) << dos.getCurrentDirectory("C");
    EXPECT_TRUE(dos.getCurrentDirectory("Z").ends_with("\\SUB")) << dos.getCurrentDirectory("Z");
    EXPECT_EQ(CompareStringOrdinal(dos.hostDirectory('Z').c_str(), -1, sub.c_str(), -1, TRUE),
              CSTR_EQUAL)
        << narrow(dos.hostDirectory('Z'));
    // A search on Z: without a path is one in its current directory.
    EXPECT_EQ(searched(dos, "Z:*.*", 0x16), (std::vector<std::string>{".", ".."}));
    // Moving about the drives moves none of the process's own.
    dos.changeDirectory(std::string("Z:\\\0", 4));
    EXPECT_EQ(dos.getCurrentDirectory("Z"), "\\");
    dos.changeDirectory(std::string("..\0", 3));
    EXPECT_EQ(dos.getCurrentDirectory("C").ends_with("\\OTHER"), false);
    wchar_t now[MAX_PATH + 1] = {};
    GetCurrentDirectoryW(MAX_PATH + 1, now);
    EXPECT_EQ(std::wstring(now), tree_.at(L"Other"));
    EXPECT_EQ(GetEnvironmentVariableW(L"=Z:", now, MAX_PATH + 1), sub.size());
  }
  // A directory that is gone leaves its drive at the root, and the run goes on.
  ASSERT_TRUE(SetEnvironmentVariableW(L"=Z:", (unix_->path() + L"\\Gone").c_str()));
  Win32Dos dos("", nullptr);
  EXPECT_EQ(dos.getCurrentDirectory("Z"), "\\");
  EXPECT_EQ(dos.getCurrentDrive(), "C:");
}

/// A drive letter the system does not have; 0 when it has them all.
char missingLetter() {
  const DWORD letters = GetLogicalDrives();
  for (char letter = 'Y'; letter >= 'D'; --letter) {
    if ((letters & (1U << (letter - 'A'))) == 0) return letter;
  }
  return 0;
}

TEST(Win32Drives, MissingDriveIsTheInvalidDriveOfDos) {
  const char letter = missingLetter();
  if (letter == 0) GTEST_SKIP() << "every drive letter is in use";
  const Win32TempTree tree;
  const std::string tail = std::string(1, letter) + ":";
  // What the portable machine, without that drive, says of it.
  test::TypicalRun typical;
  typical.run(tail);
  const std::vector<std::string> lines = runLines(tail, tree.utf8Path());
  EXPECT_EQ(lines, typical.lines());
}

TEST(Win32Drives, RootThatCannotBeReachedIsADriveNotReady) {
  const char letter = missingLetter();
  if (letter == 0) GTEST_SKIP() << "every drive letter is in use";
  // As a card reader without its card: the letter is there, its root is not.
  Win32Volume volume(std::wstring{wchar_t(letter), L':', L'\\'}, true);
  try {
    volume.root();
    ADD_FAILURE() << "no failure";
  } catch (const DosError& error) {
    EXPECT_EQ(error.number, 71);
  }
}

TEST(Win32VolumeFailures, DirectoryGoneWhileHeldIsPathNotFound) {
  const Win32TempTree tree;
  tree.dir(L"Sub");
  Win32Volume volume(tree.path(), false);
  Listing root;
  volume.list(volume.root(), root);
  DirId sub;
  ASSERT_EQ(volume.enter(volume.root(), root, root.entries()[0], sub), 0);
  Listing inner;
  volume.list(sub, inner);
  EXPECT_TRUE(volume.unchangedSince(sub, inner.stamp));
  ASSERT_TRUE(RemoveDirectoryW(tree.at(L"Sub").c_str()));
  EXPECT_FALSE(volume.unchangedSince(sub, inner.stamp));
  volume.list(sub, inner);
  EXPECT_EQ(inner.failure, 76);
  EXPECT_EQ(volume.enter(volume.root(), root, root.entries()[0], sub), 76);
}

/// Runs a Unix program under Wine, which runs it as any program, and gives
/// it time: Wine does not wait for it (its handle is signalled at once).
bool runUnix(const wchar_t* program, std::wstring line, const std::function<bool()>& done) {
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(program, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                      &process)) {
    return false;
  }
  CloseHandle(process.hProcess);
  CloseHandle(process.hThread);
  for (int tries = 0; tries < 200 && !done(); ++tries) Sleep(25);
  return done();
}

std::wstring unixPathOf(std::wstring path) {
  path.erase(0, 2);  // "Z:"
  for (wchar_t& ch : path) ch = ch == L'\\' ? L'/' : ch;
  return path;
}

/// A symbolic link to a directory, made through the system where it makes
/// them, else on the Unix side with ln for a link on Wine's Z: (Wine 8
/// answers CreateSymbolicLinkW with success and makes nothing, and removes
/// no link to a directory: rm does). made() is false when neither could.
class DirectoryLink {
 public:
  DirectoryLink(std::wstring link, const std::wstring& target) : link_(std::move(link)) {
    // Unprivileged where developer mode allows it, else only as an administrator.
    CreateSymbolicLinkW(link_.c_str(), target.c_str(), SYMBOLIC_LINK_FLAG_DIRECTORY | 0x2);
    if (made() || !link_.starts_with(L"Z:\\")) return;
    unix_ = runUnix(L"Z:\\bin\\ln", L"ln -s " + unixPathOf(target) + L" " + unixPathOf(link_),
                    [this] { return made(); });
  }
  ~DirectoryLink() {
    if (!unix_) return;
    runUnix(L"Z:\\bin\\rm", L"rm " + unixPathOf(link_),
            [this] { return GetFileAttributesW(link_.c_str()) == INVALID_FILE_ATTRIBUTES; });
  }
  DirectoryLink(const DirectoryLink&) = delete;
  DirectoryLink& operator=(const DirectoryLink&) = delete;

  bool made() const {
    const DWORD attributes = GetFileAttributesW(link_.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES &&
           (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
  }

 private:
  std::wstring link_;
  bool unix_ = false;
};

TEST(Win32VolumeLinks, DirectoryLinkIsListedAndNeverWalked) {
  const std::wstring unix = test::unixTemporaryFolder();
  const Win32TempTree tree(unix.empty() ? test::temporaryFolder() : unix);
  tree.dir(L"Target");
  tree.file(L"Target\\INSIDE.TXT");
  const DirectoryLink link(tree.at(L"Link"), tree.at(L"Target"));
  if (!link.made()) GTEST_SKIP() << "no directory link can be made here";
  Win32Volume volume(tree.path(), false);
  Listing listing;
  volume.list(volume.root(), listing);
  const std::map<std::string, ListingEntry> entries = byLongName(listing);
  EXPECT_TRUE(entries.at("Link").linkedDirectory);
  EXPECT_EQ(entries.at("Link").attribute & 0x10, 0x10);
  EXPECT_FALSE(entries.at("Target").linkedDirectory);
  // Listed, and entered when named, but never walked into by /E.
  const std::vector<std::string> names = test::listedNames(runLines("/E", tree.utf8Path()));
  EXPECT_EQ(std::count(names.begin(), names.end(), "INSIDE.TXT"), 1)
      << testing::PrintToString(names);
  EXPECT_EQ(std::count(names.begin(), names.end(), "LINK"), 1) << testing::PrintToString(names);
  EXPECT_EQ(test::listedNames(runLines("LINK\\*.*", tree.utf8Path())),
            (std::vector<std::string>{".", "..", "INSIDE.TXT"}));
}

}  // namespace
}  // namespace vex::win32
