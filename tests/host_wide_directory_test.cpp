// The real binary on one very wide directory: what it keeps per entry bounds
// its memory, so half a million entries must fit in 40 MiB.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <string>

#include "support/host_run.h"

namespace {

using vex::test::describe;
using vex::test::runBinary;
using vex::test::RunResult;
using vex::test::TempTree;

// Names of the benchmark's mix: 8.3 names, long names with blanks that
// collide in their first six characters, camel-cased ones, dot files.
std::string wideName(int index) {
  static const char* const kStems[] = {"main", "util", "data", "note", "read"};
  static const char* const kWords[] = {"Quarterly Report", "Meeting Minutes", "Final Draft"};
  static const char* const kCamel[] = {"MyLongSourceFile", "WidgetFactoryHelper"};
  const std::string number = std::to_string(index);
  switch (index % 10) {
    case 0:
    case 1:
    case 2:
    case 3:
    case 4:
    case 5:
      return std::string(kStems[index % 5]) + number + ".txt";
    case 6:
    case 7:
      return std::string(kWords[index % 3]) + " " + number + ".docx";
    case 8:
      return std::string(kCamel[index % 2]) + number + ".Java";
    default:
      return ".conf" + number + "rc";
  }
}

#ifdef NDEBUG
constexpr bool kOptimised = true;
#else
constexpr bool kOptimised = false;
#endif

TEST(HostWideDirectory, HalfAMillionEntriesIn40MiB) {
  if (!kOptimised || vex::test::kSanitized) {
    GTEST_SKIP() << "the peak is that of the optimised build";
  }
  constexpr int kEntries = 500000;
  TempTree tree;
  const int dirFd = open(tree.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(dirFd, 0);
  for (int i = 0; i < kEntries; ++i) {
    const int fd =
        openat(dirFd, wideName(i).c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0) << wideName(i);
    close(fd);
  }
  close(dirFd);

  RunResult r = runBinary({.args = {"+H", "/L"}, .cwd = tree.path(), .timeoutSeconds = 120});
  ASSERT_TRUE(r.exited && r.status == 0) << describe(r);
  EXPECT_EQ(r.err, "");
  // /L: a line for each entry, "." and ".." and nothing else.
  EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), kEntries + 2);
  EXPECT_LT(r.maxResidentKb, 40 * 1024) << "peak resident memory";
}

}  // namespace
