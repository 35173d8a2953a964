// The real binary started in working directories that cannot be found again
// by name from the root: it must list the directory it was started in, or,
// where that cannot be placed, say so and list nothing at all.

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "support/host_run.h"

namespace {

using vex::test::describe;
using vex::test::kSetupRefused;
using vex::test::runBinary;
using vex::test::RunResult;
using vex::test::TempTree;

// The relative path of `levels` directories called `name`, in steps that each
// fit a system call, made before the fork so the child only calls chdir.
std::vector<std::string> stepsDown(const std::string& name, int levels) {
  std::vector<std::string> steps;
  for (int level = 0; level < levels; level += 50) {
    std::string step;
    for (int i = level; i < std::min(levels, level + 50); ++i) step += name + "/";
    steps.push_back(step);
  }
  return steps;
}

bool changeDown(const std::vector<std::string>& steps) {
  for (const std::string& step : steps) {
    if (::chdir(step.c_str()) != 0) return false;
  }
  return true;
}

bool contains(const std::string& text, std::string_view part) {
  return text.find(part) != std::string::npos;
}

// Ended through a failure: a line on standard error, and not one entry of any
// directory listed (the root's, an ancestor's) in its stead.
void expectPlacedNothing(const RunResult& r) {
  EXPECT_TRUE(r.exited && r.status != 0) << describe(r);
  EXPECT_TRUE(contains(r.err, "vex: cannot find the working directory")) << describe(r);
  EXPECT_FALSE(contains(r.out, "Directory of")) << r.out.substr(0, 500);
  EXPECT_FALSE(contains(r.out, "{DIR}")) << r.out.substr(0, 500);
}

TEST(HostStartDirectory, ADeletedWorkingDirectoryIsNotListed) {
  TempTree tree;
  tree.dir("gone");
  tree.file("KEEP.TXT");
  const std::string gone = (tree.path() / "gone").string();
  const RunResult r =
      runBinary({.args = {"/E"}, .cwd = tree.path() / "gone", .beforeExec = [&gone] {
                   return ::rmdir(gone.c_str()) == 0;
                 }});
  ASSERT_NE(r.status, kSetupRefused) << describe(r);
  expectPlacedNothing(r);
}

TEST(HostStartDirectory, ADirectoryOnADetachedFileSystemIsNotListed) {
  TempTree tree;
  tree.dir("mnt");
  const std::string mountPoint = (tree.path() / "mnt").string();
  const std::string inside = mountPoint + "/inside";
  // In a mount namespace of the child's own, so nothing is left mounted here.
  const RunResult r =
      runBinary({.args = {"/E"}, .cwd = tree.path(), .beforeExec = [&] {
                   return ::unshare(CLONE_NEWNS) == 0 &&
                          ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
                          ::mount("vex", mountPoint.c_str(), "tmpfs", 0, nullptr) == 0 &&
                          ::mkdir(inside.c_str(), 0755) == 0 && ::chdir(inside.c_str()) == 0 &&
                          ::umount2(mountPoint.c_str(), MNT_DETACH) == 0;
                 }});
  if (r.exited && r.status == kSetupRefused) {
    GTEST_SKIP() << "no right to mount a file system here";
  }
  expectPlacedNothing(r);
}

TEST(HostStartDirectory, TooFewDescriptorsToPlaceItListNothing) {
  if (vex::test::kSanitized) GTEST_SKIP() << "the sanitizers' runtime fails without descriptors";
  TempTree tree;
  tree.dir("sub");
  const RunResult r =
      runBinary({.args = {"/E"}, .cwd = tree.path() / "sub", .limits = {{RLIMIT_NOFILE, 4}}});
  expectPlacedNothing(r);
  EXPECT_TRUE(contains(r.err, "Too many open files")) << r.err;
}

TEST(HostStartDirectory, BelowAnUnreadableAncestorBeyondPathMaxNothingIsListed) {
  if (::geteuid() != 0 || ::access(vex::test::kSetpriv, X_OK) != 0) {
    GTEST_SKIP() << "needs root and setpriv to run as nobody";
  }
  TempTree tree;
  tree.dir("locked", 0711);  // nobody may pass through, not read it
  // 250 levels of 20 characters: longer than PATH_MAX, so the kernel cannot
  // name the directory and only reading the parents could.
  const std::string name(20, 'n');
  ASSERT_NO_FATAL_FAILURE(tree.chain("locked", name, 250));
  const std::vector<std::string> steps = stepsDown(name, 250);
  const RunResult r = runBinary(
      {.args = {"/E"}, .cwd = tree.path() / "locked", .asNobody = true, .beforeExec = [&steps] {
         return changeDown(steps);
       }});
  ASSERT_NE(r.status, kSetupRefused) << describe(r);
  if (r.exited && r.status == 126) {
    GTEST_SKIP() << "nobody cannot run the binary here";
  }
  expectPlacedNothing(r);
  EXPECT_TRUE(contains(r.err, "Permission denied")) << r.err;
}

TEST(HostStartDirectory, AReadableDeepDirectoryIsPlacedExactly) {
  TempTree tree;
  // Longer than PATH_MAX too, but every parent may be read.
  const std::string name(20, 'q');
  ASSERT_NO_FATAL_FAILURE(tree.chain(".", name, 250, "HERE.TXT"));
  const std::vector<std::string> steps = stepsDown(name, 250);
  const RunResult r = runBinary(
      {.args = {"/L"}, .cwd = tree.path(), .beforeExec = [&steps] { return changeDown(steps); }});
  ASSERT_TRUE(r.exited && r.status == 0) << describe(r);
  EXPECT_TRUE(contains(r.out, "HERE")) << r.out.substr(0, 500);
  EXPECT_EQ(r.err, "");
}

}  // namespace
