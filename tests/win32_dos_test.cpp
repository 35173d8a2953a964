// The Windows machine and the assembly of its drives: the command tail from
// the raw command line, the device of a handle, the clock, the DOS numbers of
// Windows errors, the output sink and its code pages, and the --drive
// directory and image drives over the native letters.

#include "platform/win32/win32_dos.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <array>
#include <cerrno>
#include <string>
#include <vector>

#include "platform/dos_error.h"
#include "platform/drives/drive_map.h"
#include "platform/win32/mapped_drives.h"
#include "platform/win32/wide_text.h"
#include "platform/win32/win32_errors.h"
#include "platform/win32/win32_machine.h"
#include "platform/win32/win32_output.h"
#include "win32_test_tree.h"

namespace vex::win32 {
namespace {

using test::narrow;
using test::searched;
using test::Win32TempTree;

// One command line and the tail expected from it. A null tail skips the exact comparison alone;
// the round trip through splitCommandLine still runs on that row, since it holds whichever way the
// system reads the quotes.
struct TailCase {
  const char* name;
  const wchar_t* line;
  std::size_t skipped;  // host arguments after the program name
  const char* tail;     // the raw tail, UTF-8; nullptr where the system's rules decide
};

std::ostream& operator<<(std::ostream& out, const TailCase& tail) { return out << tail.name; }

class CommandTail : public testing::TestWithParam<TailCase> {};

TEST_P(CommandTail, IsTheRestOfTheLineAsTyped) {
  if (GetParam().tail == nullptr) GTEST_SKIP() << "the system's rules decide";
  EXPECT_EQ(commandTailAfter(GetParam().line, GetParam().skipped), GetParam().tail);
}

TEST_P(CommandTail, LeavesTheArgumentsTheSystemSplitsAfterTheSkippedOnes) {
  const std::vector<std::string> all = splitCommandLine(GetParam().line);
  // Guards the iterator below: with fewer than 1 + skipped arguments, begin() + 1 + skipped would
  // lie past end().
  ASSERT_GE(all.size(), 1 + GetParam().skipped);
  // The tail split again gives the arguments after the skipped ones.
  const std::string tail = commandTailAfter(GetParam().line, GetParam().skipped);
  // The x takes the place of the program name, which the system splits by rules of its own, and is
  // erased again. The blank after it matters for a tail that starts without one: "/W" from the
  // line with the quoted name would otherwise join into x/W and vanish with the name.
  std::vector<std::string> again = splitCommandLine(L"x " + toWide(tail));
  again.erase(again.begin());
  const std::vector<std::string> expected(
      all.begin() + 1 + static_cast<std::ptrdiff_t>(GetParam().skipped), all.end());
  EXPECT_EQ(again, expected);
}

// Two rows turn on backslashes. In --drive="D:=a\"b" the quote after the backslash is a character
// of the value, so the argument runs on to the next quote. In a\\"b c" d the two backslashes count
// as one and the quote opens, so the blank after b does not end the argument and the tail is " d".
INSTANTIATE_TEST_SUITE_P(
    Lines, CommandTail,
    testing::Values(TailCase{"Plain", L"vex.exe /W", 0, " /W"},
                    TailCase{"NothingTyped", L"vex.exe", 0, ""},
                    TailCase{"BlanksKept", L"\"C:\\Program Files\\vex.exe\" /w   *.txt ", 0,
                             " /w   *.txt "},
                    TailCase{"RightAfterTheQuotedName", L"\"C:\\vex.exe\"/W", 0, "/W"},
                    TailCase{"AfterHostOptions", L"vex --jobs 4 /W", 2, " /W"},
                    TailCase{"QuotedHostValue", L"vex -C \"D:\\my dir\" \"a b\"", 2, " \"a b\""},
                    TailCase{"EscapedQuote", L"vex --drive=\"D:=a\\\"b\" /W", 1, " /W"},
                    // Versions of the splitting rules read two quotes inside quotes differently.
                    TailCase{"DoubledQuoteInQuotes", L"vex \"a\"\"b c\" d", 1, nullptr},
                    TailCase{"EvenBackslashesOpenQuotes", L"vex a\\\\\"b c\" d", 1, " d"},
                    TailCase{"TabsBetween", L"vex\t--\t/W", 1, "\t/W"},
                    TailCase{"NonAscii", L"vex \u00e9t\u00e9.txt", 0, " \xc3\xa9t\xc3\xa9.txt"}),
    [](const testing::TestParamInfo<TailCase>& info) { return std::string(info.param.name); });

TEST(Win32MachineTail, AsDosHandsItOver) {
  // Three changes at once: blanks before the first argument go, letters become capitals, and the
  // carriage return ends the tail, so " rest" is lost.
  Win32Machine machine(commandTailAfter(L"vex.exe   /w *.txt\r rest", 0), nullptr);
  EXPECT_EQ(machine.getCommandTail(), "/W *.TXT");
}

TEST(Win32MachineClock, LocalDateAndTime) {
  Win32Machine machine("", nullptr);
  SYSTEMTIME before{};
  GetLocalTime(&before);
  int month = 0;
  int day = 0;
  int year = 0;
  int dayOfWeek = 0;
  machine.getDate(month, day, year, dayOfWeek);
  const std::string time = machine.getTimeText();
  SYSTEMTIME after{};
  GetLocalTime(&after);
  // The machine's clock is read between two readings of the system's local time. Midnight changes
  // the hour too, so this one skip also covers the date checks below.
  if (before.wHour != after.wHour) GTEST_SKIP() << "the hour changed while it was read";
  EXPECT_EQ(year, after.wYear);
  EXPECT_EQ(month, after.wMonth);
  EXPECT_EQ(day, after.wDay);
  EXPECT_EQ(dayOfWeek, after.wDayOfWeek + 1);  // 1 is Sunday
  // The text is HH:MM:SS, and its length has to hold before characters 2 and 5 are indexed.
  // Minutes and seconds are not compared, as they may move on between the readings.
  ASSERT_EQ(time.size(), 8U);
  EXPECT_EQ(time[2], ':');
  EXPECT_EQ(time[5], ':');
  EXPECT_EQ(std::stoi(time.substr(0, 2)), after.wHour);
}

/// Puts standard input back as it was.
class StandardInput : public testing::Test {
 protected:
  StandardInput() : saved_(GetStdHandle(STD_INPUT_HANDLE)) {}
  // Runs also when an ASSERT leaves the test early, so later tests in the process do not inherit
  // this test's handle. The saved handle is borrowed and is not closed here.
  ~StandardInput() override { SetStdHandle(STD_INPUT_HANDLE, saved_); }
  HANDLE saved_;
};

TEST_F(StandardInput, DeviceInfoTellsCharacterDevicesFromFiles) {
  const Win32TempTree tree;
  HANDLE nul = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(nul, INVALID_HANDLE_VALUE);
  const std::wstring path = tree.file(L"IN.TXT", 10);
  HANDLE file =
      CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  // Built before either handle is installed: this one machine can give both answers only by
  // looking up standard input on each call.
  Win32Machine machine("", nullptr);
  // NUL is a character device, as /dev/null is on Linux.
  SetStdHandle(STD_INPUT_HANDLE, nul);
  EXPECT_EQ(machine.getDeviceInfo(0), 0x80);
  SetStdHandle(STD_INPUT_HANDLE, file);
  EXPECT_EQ(machine.getDeviceInfo(0), 0);
  EXPECT_EQ(machine.getDeviceInfo(7), 0);
  CloseHandle(file);
  CloseHandle(nul);
}

TEST(Win32Errors, DosNumbersOfWindowsErrors) {
  const std::array<std::pair<DWORD, int>, 8> cases = {{
      {ERROR_NOT_READY, 71},
      {ERROR_ACCESS_DENIED, 75},
      {ERROR_FILE_NOT_FOUND, 76},
      {ERROR_PATH_NOT_FOUND, 76},
      {ERROR_DIRECTORY, 76},
      {ERROR_CRC, 57},
      {ERROR_GEN_FAILURE, 57},
      {ERROR_SECTOR_NOT_FOUND, 57},
  }};
  for (const auto& [error, number] : cases) EXPECT_EQ(dosErrorOf(error), number) << error;
  // The text comes without its final full stop, since it ends longer messages such as "cannot
  // enter ...: ".
  EXPECT_EQ(systemMessage(ERROR_FILE_NOT_FOUND).back() != '.', true);
}

TEST(Win32Output, CodePagesChooseTheEncoding) {
  EXPECT_EQ(encodingOfCodePage(437), TextEncoding::cp437);
  EXPECT_EQ(encodingOfCodePage(65001), TextEncoding::utf8);
  EXPECT_EQ(encodingOfCodePage(850), TextEncoding::ascii);
  EXPECT_EQ(encodingOfCodePage(1252), TextEncoding::ascii);
}

TEST(Win32Output, BytesReachTheHandleOnFlush) {
  HANDLE read = nullptr;
  HANDLE write = nullptr;
  ASSERT_TRUE(CreatePipe(&read, &write, nullptr, 0));
  {
    // The block ends the Output before CloseHandle, so the object does not outlive the handle it
    // was given.
    Output output(write, 4);
    output.write("ab");
    output.write("cdef\r\n");  // past the capacity: written out
    output.flush();
  }
  // With the write end closed, ReadFile would fail instead of waiting forever if no bytes had
  // arrived.
  CloseHandle(write);
  char buffer[16] = {};
  DWORD got = 0;
  ASSERT_TRUE(ReadFile(read, buffer, sizeof buffer, &got, nullptr));
  EXPECT_EQ(std::string(buffer, got), "abcdef\r\n");
  CloseHandle(read);
}

TEST(Win32Output, PipeWithoutReaderIsClosedAsOnLinux) {
  HANDLE read = nullptr;
  HANDLE write = nullptr;
  ASSERT_TRUE(CreatePipe(&read, &write, nullptr, 0));
  CloseHandle(read);
  Output output(write);
  // Outside the try: the 4 bytes have to stay in the buffer at its default capacity, so that the
  // broken pipe shows at the flush.
  output.write("lost");
  try {
    output.flush();
    ADD_FAILURE() << "no failure";
  } catch (const OutputClosed& closed) {
    EXPECT_EQ(closed.hostError, EPIPE);
  }
  // Once closed, nothing more is tried.
  output.write("more");
  output.flush();
  CloseHandle(write);
  EXPECT_EQ(Output::errnoOfWriteError(ERROR_DISK_FULL), ENOSPC);
  EXPECT_EQ(Output::errnoOfWriteError(ERROR_GEN_FAILURE), EIO);
}

/// A 1.44 MB FAT12 floppy image labelled TESTDISK with one file, HELLO.TXT.
std::vector<std::uint8_t> floppyImage() {
  // 1,474,560 bytes, zero at first. What is not set below relies on that: zero FAT entries are
  // free clusters, and a zero first byte ends the root directory.
  std::vector<std::uint8_t> image(2880 * 512, 0);
  // FAT fields are little-endian: 2880 is 0B40h, so offset 19 gets 40h and offset 20 gets 0Bh.
  const auto put16 = [&image](std::size_t at, unsigned value) {
    image[at] = static_cast<std::uint8_t>(value);
    image[at + 1] = static_cast<std::uint8_t>(value >> 8);
  };
  const auto putText = [&image](std::size_t at, const char* text, std::size_t length) {
    for (std::size_t i = 0; i < length; ++i) image[at + i] = static_cast<std::uint8_t>(text[i]);
  };
  image[0] = 0xEB;
  image[1] = 0x3C;
  image[2] = 0x90;
  putText(3, "MSDOS5.0", 8);
  put16(11, 512);   // bytes per sector
  image[13] = 1;    // sectors per cluster
  put16(14, 1);     // reserved sectors
  image[16] = 2;    // FATs
  put16(17, 224);   // root entries
  put16(19, 2880);  // sectors
  image[21] = 0xF0;
  put16(22, 9);  // sectors per FAT
  put16(24, 18);
  put16(26, 2);
  // This signature tells a reader that the label and type fields at 43 and 54 are present.
  image[38] = 0x29;
  putText(43, "TESTDISK   ", 11);
  putText(54, "FAT12   ", 8);
  image[510] = 0x55;
  image[511] = 0xAA;
  // The FATs start at sector 1, after the boot sector, and at sector 10, 9 sectors on. Three bytes
  // hold the two reserved 12-bit entries, FF0h and FFFh; cluster numbers begin at 2.
  for (const std::size_t fat : {512U, 512U * 10}) {
    image[fat] = 0xF0;
    image[fat + 1] = 0xFF;
    image[fat + 2] = 0xFF;
  }
  // 1 reserved sector and 2 FATs of 9 sectors put the root directory at sector 19.
  const std::size_t root = 512 * 19;
  putText(root, "TESTDISK   ", 11);
  image[root + 11] = 0x08;
  putText(root + 32, "HELLO   TXT", 11);
  image[root + 32 + 11] = 0x20;
  // Years since 1980 from bit 9 up, month in bits 5 to 8, day below: 12, 1 and 1 give 1821h. Start
  // cluster and size stay zero, which is how FAT records an empty file.
  put16(root + 32 + 24, (12 << 9) | (1 << 5) | 1);  // 1992-01-01
  return image;
}

void writeFile(const std::wstring& path, const std::vector<std::uint8_t>& bytes) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  DWORD written = 0;
  EXPECT_TRUE(WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr));
  CloseHandle(file);
}

// An empty error means success. A failure in the merge returns before mappedDrives runs, so its
// message is not overwritten.
std::vector<MappedDrive> drivesOf(const std::vector<std::string>& options, std::string& error) {
  const DriveMap map = mergeDriveMaps(options, std::nullopt);
  error = map.error;
  if (!error.empty()) return {};
  return mappedDrives(map, error);
}

TEST(Win32MappedDrives, DirectoryDriveHoldingTheStartIsCurrent) {
  const Win32TempTree tree;
  tree.dir(L"Games");
  tree.dir(L"Games\\Doom");
  tree.file(L"Games\\Doom\\DOOM.EXE", 100);
  std::string error;
  std::vector<MappedDrive> drives = drivesOf({"M:=" + tree.utf8Path() + "\\Games"}, error);
  ASSERT_EQ(error, "");
  ASSERT_EQ(drives.size(), 1U);
  EXPECT_FALSE(drives[0].directory.empty());
  // The start is typed in another case than the folders were made in, so matching it to M: must
  // ignore case.
  Win32Dos dos("", nullptr, tree.utf8Path() + "\\games\\DOOM", std::move(drives));
  // The mapped directory is deeper than the native drive's root.
  EXPECT_EQ(dos.getCurrentDrive(), "M:");
  EXPECT_EQ(dos.getCurrentDirectory("M"), "\\DOOM");
  // Attributes 16h ask for directories, hidden and system files besides the plain ones.
  EXPECT_EQ(searched(dos, "*.*", 0x16), (std::vector<std::string>{".", "..", "DOOM.EXE"}));
  // Its root has no dot entries, and nothing above it is reached.
  EXPECT_EQ(searched(dos, "M:\\..\\*.*", 0x16), (std::vector<std::string>{"DOOM"}));
  EXPECT_EQ(searched(dos, "M:\\*.*", 0x08), (std::vector<std::string>{}));
}

TEST(Win32MappedDrives, ImageDriveListsTheImage) {
  const Win32TempTree tree;
  writeFile(tree.at(L"FLOPPY.IMG"), floppyImage());
  std::string error;
  // NOTYET.IMG is accepted at this point because its folder exists; the failure waits until B: is
  // searched.
  std::vector<MappedDrive> drives = drivesOf(
      {"A:=" + tree.utf8Path() + "\\FLOPPY.IMG", "B:=" + tree.utf8Path() + "\\NOTYET.IMG"}, error);
  ASSERT_EQ(error, "");
  Win32Dos dos("", nullptr, tree.utf8Path(), std::move(drives));
  EXPECT_EQ(searched(dos, "A:\\*.*", 0x16), (std::vector<std::string>{"HELLO.TXT"}));
  EXPECT_EQ(searched(dos, "A:\\*.*", 0x08), (std::vector<std::string>{"TESTDISK"}));
  // An image not there yet, in a folder that is: a drive not ready.
  try {
    searched(dos, "B:\\*.*", 0x16);
    ADD_FAILURE() << "no failure";
  } catch (const DosError& failure) {
    EXPECT_EQ(failure.number, 71);
  }
}

TEST(Win32MappedDrives, WrongPathIsTheMappingsMessage) {
  const Win32TempTree tree;
  std::string error;
  const std::vector<MappedDrive> drives =
      drivesOf({"Q:=" + tree.utf8Path() + "\\no\\such\\place"}, error);
  EXPECT_TRUE(drives.empty());
  EXPECT_TRUE(error.starts_with("--drive Q:=" + tree.utf8Path() + "\\no\\such\\place: ")) << error;
}

TEST(Win32Start, DirectoryThatCannotBeEnteredIsTheWholeMessage) {
  const Win32TempTree tree;
  tree.file(L"FILE.TXT");
  for (const std::string& start : {tree.utf8Path() + "\\missing", tree.utf8Path() + "\\FILE.TXT"}) {
    try {
      Win32Dos dos("", nullptr, start);
      ADD_FAILURE() << "started in " << start;
    } catch (const std::runtime_error& failure) {
      EXPECT_TRUE(std::string(failure.what()).starts_with("cannot enter " + start + ": "))
          << failure.what();
    }
  }
}

TEST(Win32Start, DirectoryNoListingShowsIsAPathNotFound) {
  // Wine leaves its prefix out of every listing, also when it is reached
  // through Z:, the Unix root; no search finds it, so no drive reaches it.
  wchar_t prefix[MAX_PATH + 1] = {};
  // GetEnvironmentVariableW gives 0 for an unset variable, and a prefix that is not an absolute
  // Unix path has no counterpart on Z:.
  if (!test::runningUnderWine() || GetEnvironmentVariableW(L"WINEPREFIX", prefix, MAX_PATH) == 0 ||
      prefix[0] != L'/') {
    GTEST_SKIP() << "no directory that no listing shows (Wine's prefix)";
  }
  std::string start = "Z:" + narrow(prefix);
  for (char& ch : start) ch = ch == '/' ? '\\' : ch;
  try {
    Win32Dos dos("", nullptr, start);
    ADD_FAILURE() << "started in " << start;
  } catch (const std::runtime_error& failure) {
    EXPECT_EQ(std::string(failure.what()),
              "cannot enter " + start + ": " + systemMessage(ERROR_PATH_NOT_FOUND));
  }
}

TEST(Win32Start, StartFoundThroughShortNamesAndAnyCase) {
  const Win32TempTree tree;
  const std::wstring deep = tree.dir(L"A Long Folder Name");
  tree.file(L"A Long Folder Name\\INSIDE.TXT");
  wchar_t shortPath[MAX_PATH + 1] = {};
  // On a volume without short names this gives the long path back; the test then still covers the
  // change of case.
  ASSERT_NE(GetShortPathNameW(deep.c_str(), shortPath, MAX_PATH + 1), 0U);
  std::string typed = narrow(shortPath);
  for (char& ch : typed) {
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
  }
  Win32Dos dos("", nullptr, typed);
  // deep is the long path, so a match shows that the short names were resolved to long ones. TRUE
  // ignores case, and -1 marks both strings as null-terminated.
  EXPECT_EQ(CompareStringOrdinal(dos.hostDirectory(dos.getCurrentDrive()[0]).c_str(), -1,
                                 deep.c_str(), -1, TRUE),
            CSTR_EQUAL)
      << narrow(dos.hostDirectory(dos.getCurrentDrive()[0]));
  EXPECT_EQ(searched(dos, "*.TXT", 0x16), (std::vector<std::string>{"INSIDE.TXT"}));
}

}  // namespace
}  // namespace vex::win32
