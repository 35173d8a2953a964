// vex.exe end to end, its output redirected into a pipe, on trees each test
// makes: the listing byte for byte as the Linux build writes it for the same
// tree (layout, totals, headers, CR LF), with the drive's real label and
// cluster size; the host options before the tail; the exit statuses.

#include <gtest/gtest.h>
#include <windows.h>

#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "win32_test_tree.h"

namespace vex::test {
namespace {

/// vex.exe as Windows names it: the build names it by its Unix path, which
/// Wine shows on Z:.
std::wstring binaryPath() {
  const std::string built = VEX_BINARY;
  std::wstring path = built.starts_with('/') ? L"Z:" : L"";
  for (const char ch : built) path += ch == '/' ? L'\\' : static_cast<wchar_t>(ch);
  return path;
}

struct VexRun {
  DWORD status = 0xFFFFFFFF;
  std::string out;
  std::string err;
};

std::string readAll(HANDLE pipe) {
  std::string bytes;
  char buffer[4096];
  DWORD got = 0;
  // A listing of these trees is a few hundred bytes: a run that goes on
  // writing is a failure, not a reason to fill the memory.
  while (bytes.size() < (1 << 20) && ReadFile(pipe, buffer, sizeof buffer, &got, nullptr) &&
         got > 0) {
    bytes.append(buffer, got);
  }
  return bytes;
}

/// Runs vex.exe with the rest of a command line typed after its name, in a
/// directory, standard output and error into pipes; `readerGone` closes the
/// reading end of standard output before the run starts.
VexRun runVex(const std::wstring& arguments, const std::wstring& directory = L"",
              bool readerGone = false) {
  VexRun run;
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE outRead = nullptr;
  HANDLE outWrite = nullptr;
  HANDLE errRead = nullptr;
  HANDLE errWrite = nullptr;
  if (!CreatePipe(&outRead, &outWrite, &inherit, 0) ||
      !CreatePipe(&errRead, &errWrite, &inherit, 0)) {
    ADD_FAILURE() << "no pipes";
    return run;
  }
  SetHandleInformation(outRead, HANDLE_FLAG_INHERIT, 0);
  SetHandleInformation(errRead, HANDLE_FLAG_INHERIT, 0);
  if (readerGone) {
    CloseHandle(outRead);
    outRead = nullptr;
  }
  HANDLE input = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                             OPEN_EXISTING, 0, nullptr);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = input;
  startup.hStdOutput = outWrite;
  startup.hStdError = errWrite;
  std::wstring line = L"\"" + binaryPath() + L"\" " + arguments;
  PROCESS_INFORMATION process{};
  const BOOL started =
      CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr,
                     directory.empty() ? nullptr : directory.c_str(), &startup, &process);
  CloseHandle(outWrite);
  CloseHandle(errWrite);
  CloseHandle(input);
  if (!started) {
    ADD_FAILURE() << "cannot start " << narrow(binaryPath()) << ": error " << GetLastError();
    if (outRead != nullptr) CloseHandle(outRead);
    CloseHandle(errRead);
    return run;
  }
  std::thread errors([&run, errRead] { run.err = readAll(errRead); });
  if (outRead != nullptr) run.out = readAll(outRead);
  if (WaitForSingleObject(process.hProcess, 60000) != WAIT_OBJECT_0) {
    ADD_FAILURE() << "vex.exe did not end";
    TerminateProcess(process.hProcess, 99);
    WaitForSingleObject(process.hProcess, INFINITE);
  }
  errors.join();
  GetExitCodeProcess(process.hProcess, &run.status);
  CloseHandle(process.hProcess);
  CloseHandle(process.hThread);
  if (outRead != nullptr) CloseHandle(outRead);
  CloseHandle(errRead);
  return run;
}

std::string withCommas(std::uint64_t number) {
  std::string digits = std::to_string(number);
  for (int at = static_cast<int>(digits.size()) - 3; at > 0; at -= 3) digits.insert(at, ",");
  return digits;
}

std::string padded(std::string text, std::size_t width) {
  if (text.size() < width) text.append(width - text.size(), ' ');
  return text;
}

std::string rightAligned(const std::string& text, std::size_t width) {
  return text.size() >= width ? text : std::string(width - text.size(), ' ') + text;
}

/// A header as the listing centres it in 79 columns.
std::string centred(const std::string& text) {
  return padded(std::string((80 - text.size()) / 2, ' ') + text, 79);
}

/// Each free figure (of the disk and of memory), with the blanks that align
/// it, as one '#': other programs write to the disk between two readings.
std::string withoutFreeFigures(std::string text) {
  for (std::size_t at = text.find(" bytes free"); at != std::string::npos;
       at = text.find(" bytes free", at + 1)) {
    std::size_t start = at;
    while (start > 0 &&
           ((text[start - 1] >= '0' && text[start - 1] <= '9') || text[start - 1] == ',')) {
      --start;
    }
    while (start > 0 && text[start - 1] == ' ') --start;
    text.replace(start, at - start, "#");
    at = start + 1;  // where " bytes free" now begins
  }
  return text;
}

/// The local time 2024-03-05 14:07:09 as a file time.
FILETIME tuesdayAfternoon() {
  SYSTEMTIME local{};
  local.wYear = 2024;
  local.wMonth = 3;
  local.wDay = 5;
  local.wHour = 14;
  local.wMinute = 7;
  local.wSecond = 9;
  SYSTEMTIME utc{};
  TzSpecificLocalTimeToSystemTime(nullptr, &local, &utc);
  FILETIME time{};
  SystemTimeToFileTime(&utc, &time);
  return time;
}

/// The figures of the disk a directory is on.
struct Disk {
  std::uint64_t total = 0;
  std::uint64_t cluster = 0;
};

Disk diskOf(const std::wstring& directory) {
  Disk disk;
  ULARGE_INTEGER free{};
  ULARGE_INTEGER total{};
  EXPECT_TRUE(GetDiskFreeSpaceExW((directory + L"\\").c_str(), &free, &total, nullptr));
  disk.total = total.QuadPart;
  wchar_t volume[MAX_PATH + 1] = {};
  EXPECT_TRUE(GetVolumePathNameW(directory.c_str(), volume, MAX_PATH + 1));
  DWORD sectors = 0;
  DWORD bytes = 0;
  DWORD freeClusters = 0;
  DWORD clusters = 0;
  EXPECT_TRUE(GetDiskFreeSpaceW(volume, &sectors, &bytes, &freeClusters, &clusters));
  disk.cluster = std::uint64_t{sectors} * bytes;
  return disk;
}

std::uint64_t allocated(std::uint64_t size, std::uint64_t cluster) {
  return (size + cluster - 1) / cluster * cluster;
}

/// The tree of the listings: two files and a directory, all written on the
/// Tuesday afternoon.
class Win32Main : public testing::Test {
 protected:
  Win32Main() {
    const FILETIME written = tuesdayAfternoon();
    tree_.file(L"DATA.BIN", 123456, 0, &written);
    tree_.file(L"readme.txt", 5, 0, &written);
    tree_.dir(L"SUB", &written);
  }

  /// The two summary lines of a listing of the tree's files.
  std::string summary(std::uint64_t bytes, std::uint64_t allocatedBytes, int files,
                      const Disk& disk) const {
    std::string first =
        padded(withCommas(bytes) + " (" + withCommas(allocatedBytes) + ") Bytes", 30);
    first += rightAligned(withCommas(disk.total), 15) + " disk bytes ";
    first = padded(first, 58) + "640K total DOS memory";
    const std::string second =
        rightAligned(std::to_string(files), 8) + "  Files# bytes free# bytes free ";
    return first + "\r\n" + second + "\r\n";
  }

  Win32TempTree tree_;
};

TEST_F(Win32Main, DirectoryDriveListsAsTheLinuxBuild) {
  const VexRun run = runVex(L"--drive \"D:=" + tree_.path() + L"\" D:");
  ASSERT_EQ(run.status, 0U) << run.err;
  const Disk disk = diskOf(tree_.path());
  const std::string expected =
      centred("Drive D: has no volume name") + "\r\n" + centred("Directory of D:\\") + "\r\n" +
      "DATA     BIN   123,456   3-05-24  2:07p   ARC             \r\n"
      "README   TXT         5   3-05-24  2:07p   ARC             \r\n"
      "SUB           {DIR}      3-05-24  2:07p *     DIR         \r\n" +
      summary(123461, allocated(123456, disk.cluster) + allocated(5, disk.cluster), 3, disk);
  EXPECT_EQ(withoutFreeFigures(run.out), expected);
}

TEST_F(Win32Main, NativeDriveWithItsLabelAndClusterSize) {
  // -D leaves the directories out, "." and ".." among them, whose times are
  // the folder's.
  const VexRun run = runVex(L"-D", tree_.path());
  ASSERT_EQ(run.status, 0U) << run.err;
  const Disk disk = diskOf(tree_.path());
  wchar_t label[MAX_PATH + 1] = {};
  const std::wstring root = tree_.path().substr(0, 3);
  GetVolumeInformationW(root.c_str(), label, MAX_PATH + 1, nullptr, nullptr, nullptr, nullptr, 0);
  const std::string drive = narrow(tree_.path().substr(0, 2));
  const std::string labelText = narrow(label).substr(0, 11);
  const std::string header = labelText.empty()
                                 ? "Drive " + drive + " has no volume name"
                                 : "Volume label of drive " + drive + " is : " + labelText;
  wchar_t shortPath[MAX_PATH + 1] = {};
  GetShortPathNameW(tree_.path().c_str(), shortPath, MAX_PATH + 1);
  std::string dosPath = narrow(shortPath);
  for (char& ch : dosPath) {
    if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
  }
  const std::string expected =
      centred(header) + "\r\n" + centred("Directory of " + dosPath) + "\r\n" +
      "DATA     BIN   123,456   3-05-24  2:07p   ARC             \r\n"
      "README   TXT         5   3-05-24  2:07p   ARC             \r\n" +
      summary(123461, allocated(123456, disk.cluster) + allocated(5, disk.cluster), 2, disk);
  EXPECT_EQ(withoutFreeFigures(run.out), expected);
}

TEST_F(Win32Main, HostOptionsComeFirstAndTheTailIsTheRest) {
  // -C and --jobs are the host's; the name after them, typed in small
  // letters, is the DOS tail's, upper-cased as DOS does.
  const VexRun run = runVex(L"--jobs 2 -C \"" + tree_.path() + L"\"   readme.txt");
  ASSERT_EQ(run.status, 0U) << run.err;
  EXPECT_NE(run.out.find("README   TXT         5"), std::string::npos) << run.out;
  EXPECT_EQ(run.out.find("DATA"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("1  File "), std::string::npos) << run.out;
}

struct Ending {
  const char* name;
  const wchar_t* arguments;
  DWORD status;
  const char* message;  // the start of standard error; "" for none
};

std::ostream& operator<<(std::ostream& out, const Ending& ending) { return out << ending.name; }

class Win32MainEnding : public testing::TestWithParam<Ending> {};

TEST_P(Win32MainEnding, StatusAndMessage) {
  const Win32TempTree tree;
  const VexRun run = runVex(GetParam().arguments, tree.path());
  EXPECT_EQ(run.status, GetParam().status) << run.err;
  const std::string message = GetParam().message;
  if (message.empty()) {
    EXPECT_EQ(run.err.find("vex:"), std::string::npos) << run.err;
  } else {
    EXPECT_NE(run.err.find(message), std::string::npos) << run.err;
    // A wrong option lists nothing.
    EXPECT_EQ(run.out, "");
  }
}

INSTANTIATE_TEST_SUITE_P(
    Runs, Win32MainEnding,
    testing::Values(
        Ending{"Listed", L"", 0, ""},
        Ending{"WrongOption", L"--bogus", 2, "vex: unknown option '--bogus'"},
        Ending{"WrongDrive", L"--drive Q:=C:\\nowhere\\at\\all", 2, "vex: --drive Q:=C:\\nowhere"},
        // Beside the files of the run's directory: no partition 0 will ever be there.
        Ending{"PartitionZero", L"--drive Q:=disk.img#0", 2,
               "vex: --drive Q:=disk.img#0: there is no partition 0"},
        Ending{"WrongStart", L"-C C:\\nowhere\\at\\all", 1, "vex: cannot enter C:\\nowhere"}),
    [](const testing::TestParamInfo<Ending>& info) { return std::string(info.param.name); });

TEST(Win32MainOutput, ReaderGoneEndsQuietly) {
  const Win32TempTree tree;
  const VexRun run = runVex(L"", tree.path(), true);
  EXPECT_EQ(run.status, 0U) << run.err;
  EXPECT_EQ(run.err.find("vex:"), std::string::npos) << run.err;
}

TEST(Win32MainOutput, VersionOnItsOwnLines) {
  const VexRun run = runVex(L"--version");
  EXPECT_EQ(run.status, 0U);
  EXPECT_TRUE(run.out.starts_with("vex 4.2\r\n")) << run.out;
}

}  // namespace
}  // namespace vex::test
