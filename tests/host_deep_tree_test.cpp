// The real binary on very deep trees: the walk must neither use the machine
// stack per level nor a copy of the path per level, and a low limit of open
// descriptors must never cut it short without saying so.

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cctype>
#include <string>
#include <string_view>

#include "support/host_run.h"

namespace {

using vex::test::countOf;
using vex::test::describe;
using vex::test::Limit;
using vex::test::runBinary;
using vex::test::RunResult;
using vex::test::TempTree;
using vex::test::withoutFreeSpace;

// Where two listings part, for the report of a test that finds them unequal.
std::string firstDifference(const std::string& a, const std::string& b) {
  std::size_t at = 0;
  while (at < a.size() && at < b.size() && a[at] == b[at]) ++at;
  const std::size_t line = a.rfind('\n', at == 0 ? 0 : at - 1);
  const std::size_t from = line == std::string::npos ? 0 : line + 1;
  return "at byte " + std::to_string(at) + ":\n" + a.substr(from, at - from + 160) + "\n---\n" +
         b.substr(from, at - from + 160);
}

TEST(HostDeepTree, HundredThousandLevelsWithASmallStackInLittleMemory) {
  // The sanitized build is ten times slower: there a depth that still lies far
  // beyond where a recursive walk overflowed (5,000 levels on this stack).
  constexpr int kLevels = vex::test::kSanitized ? 30000 : 100000;
  TempTree tree;
  ASSERT_NO_FATAL_FAILURE(tree.chain(".", "D", kLevels, "BOTTOM.TXT"));

  // ulimit -s 1024: a walk that recursed per level would overflow it long before the bottom.
  RunResult r = runBinary({.args = {"/L", "/E"},
                           .cwd = tree.path(),
                           .timeoutSeconds = 240,
                           .limits = {{RLIMIT_STACK, 1024 * 1024}}});
  ASSERT_TRUE(r.exited && r.status == 0) << describe(r);
  EXPECT_EQ(r.err, "");
  // Each level lists ".", ".." and its D, the bottom BOTTOM.TXT; /L shows no headers.
  EXPECT_EQ(countOf(r.out, "{DIR}"), 3u * kLevels + 2) << r.out.substr(0, 500);
  EXPECT_EQ(countOf(r.out, "BOTTOM"), 1u);
  if (!vex::test::kSanitized) {
    // Linear in the depth: a copy of the path per level would need gigabytes.
    EXPECT_LT(r.maxResidentKb, 160 * 1024) << "peak resident memory";
  }
}

TEST(HostDeepTree, FewDescriptorsListTheWholeTreeOrFailClearly) {
  constexpr int kLevels = 1500;
  TempTree tree;
  ASSERT_NO_FATAL_FAILURE(tree.chain(".", "D", kLevels, "BOTTOM.TXT"));

  const RunResult full = runBinary({.args = {"/E"}, .cwd = tree.path(), .timeoutSeconds = 120});
  ASSERT_TRUE(full.exited && full.status == 0) << describe(full);
  ASSERT_EQ(countOf(full.out, "Directory of"), static_cast<std::size_t>(kLevels) + 1);

  for (const rlim_t openFiles : {16, 17, 24, 32, 80}) {
    SCOPED_TRACE("ulimit -n " + std::to_string(openFiles));
    const RunResult r = runBinary({.args = {"/E"},
                                   .cwd = tree.path(),
                                   .timeoutSeconds = 120,
                                   .limits = {{RLIMIT_NOFILE, openFiles}}});
    ASSERT_TRUE(r.exited && r.status == 0) << describe(r);
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(withoutFreeSpace(r.out) == withoutFreeSpace(full.out))
        << countOf(r.out, "Directory of") << " headers, "
        << firstDifference(withoutFreeSpace(full.out), withoutFreeSpace(r.out));
  }
  // Below that the run may fail, but only as a failure: never a shorter listing.
  if (vex::test::kSanitized) GTEST_SKIP() << "the sanitizers' runtime fails without descriptors";
  for (const rlim_t openFiles : {5, 6, 8, 11}) {
    SCOPED_TRACE("ulimit -n " + std::to_string(openFiles));
    const RunResult r = runBinary({.args = {"/E"},
                                   .cwd = tree.path(),
                                   .timeoutSeconds = 120,
                                   .limits = {{RLIMIT_NOFILE, openFiles}}});
    ASSERT_TRUE(r.exited) << describe(r);
    if (r.status == 0) {
      EXPECT_TRUE(withoutFreeSpace(r.out) == withoutFreeSpace(full.out))
          << countOf(r.out, "Directory of") << " headers";
    } else {
      EXPECT_NE(r.err.find("vex: "), std::string::npos) << describe(r);
    }
  }
}

}  // namespace
