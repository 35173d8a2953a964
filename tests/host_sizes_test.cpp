// Sizes of 2^56 bytes and more, and totals beyond 64 bits, through the whole
// program: on the in-memory machine and on a real sparse file.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "support/host_run.h"
#include "support/program_run.h"

namespace vex::test {
namespace {

constexpr std::uint64_t kLargestSigned = std::numeric_limits<std::int64_t>::max();

std::string joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

TEST(Sizes, AFileShowsItsFullSize) {
  const struct {
    std::uint64_t size;
    const char* shown;
  } cases[] = {
      {5ULL << 30, "5368709120"},
      {1ULL << 56, "%72057594037927936"},
      {kLargestSigned, "%9223372036854775807"},
      // Beyond what a figure holds: shown as the largest.
      {std::numeric_limits<std::uint64_t>::max(), "%9223372036854775807"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    ProgramRun run;
    run.machine.addDrive(DriveSetup{});
    run.machine.add({"C:\\HUGE.DAT", kArchive, c.size});
    EXPECT_EQ(run.run(""), 0);
    const std::string text = joined(run.lines());
    EXPECT_NE(text.find(std::string("HUGE     DAT") + c.shown), std::string::npos) << text;
  }
}

TEST(Sizes, TotalsHoldAtTheLargestFigure) {
  const std::uint64_t justUnder56Bits = (1ULL << 56) - 1;
  const struct {
    int files;
    const char* summary;
  } cases[] = {
      // 128 * (2^56 - 1) = 2^63 - 128 fits; allocated in clusters of 2048 it is 2^63.
      {128, "%9223372036854775680 (%9223372036854775807) Bytes"},
      {129, "%9223372036854775807 (%9223372036854775807) Bytes"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.files);
    ProgramRun run;
    run.machine.addDrive(DriveSetup{});
    for (int i = 0; i < c.files; ++i) {
      run.machine.add({"C:\\F" + std::to_string(i) + ".DAT", kArchive, justUnder56Bits});
    }
    EXPECT_EQ(run.run("-L"), 0);
    const std::string text = joined(run.lines());
    EXPECT_NE(text.find(c.summary), std::string::npos) << text;
  }
}

// The file system decides how large a sparse file may be: ext4 stops at
// 16 TiB, tmpfs and btrfs take 2^63 - 1.
TEST(Sizes, ASparseFileOfTheLargestSize) {
  std::unique_ptr<TempTree> tree;
  for (const char* under : {"/tmp", "/dev/shm"}) {
    if (!std::filesystem::is_directory(under)) continue;
    auto candidate = std::make_unique<TempTree>(under);
    candidate->file("huge.dat");
    const auto file = candidate->path() / "huge.dat";
    if (::truncate(file.c_str(), static_cast<off_t>(kLargestSigned)) == 0) {
      tree = std::move(candidate);
      break;
    }
  }
  if (!tree) GTEST_SKIP() << "no file system here takes a file of 2^63 - 1 bytes";

  const RunResult run = runBinary({.args = {}, .cwd = tree->path()});
  ASSERT_TRUE(run.exited && run.status == 0) << describe(run);
  EXPECT_NE(run.out.find("HUGE     DAT%9223372036854775807"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("%9223372036854775807 ("), std::string::npos) << run.out;
}

}  // namespace
}  // namespace vex::test
