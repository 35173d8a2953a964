// The real binary listing real trees: each case runs vex with TZ=UTC and
// LC_ALL=C in a temporary tree, standard output to a file, and compares what
// it wrote byte for byte. Only the disk figures, which belong to the machine,
// and the random name of the temporary directory are masked.

#include <gtest/gtest.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "support/host_run.h"

namespace {

namespace fs = std::filesystem;
using vex::test::RunResult;
using vex::test::Stdout;

std::string upperCase(std::string text) {
  for (char& ch : text) {
    if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
  }
  return text;
}

// 1234567 -> "1,234,567"
std::string withCommas(std::uint64_t number) {
  std::string digits = std::to_string(number);
  for (int at = static_cast<int>(digits.size()) - 3; at > 0; at -= 3) {
    digits.insert(static_cast<std::size_t>(at), ",");
  }
  return digits;
}

/// A tree under /tmp whose every time is 2024-03-05 14:07:00 UTC.
class HostListing : public ::testing::Test {
 protected:
  void SetUp() override {
    dosName_ = upperCase(tree_.path().filename().string());
    struct statvfs figures {};
    ASSERT_EQ(statvfs(tree_.path().c_str(), &figures), 0);
    cluster_ = figures.f_frsize;
  }

  // Every entry, deepest first so that setting a time does not disturb its parent's.
  void stampAll() {
    std::vector<fs::path> paths;
    for (const auto& entry : fs::recursive_directory_iterator(tree_.path())) {
      paths.push_back(entry.path().lexically_relative(tree_.path()));
    }
    std::sort(paths.begin(), paths.end(), [](const fs::path& a, const fs::path& b) {
      return std::distance(a.begin(), a.end()) > std::distance(b.begin(), b.end());
    });
    paths.push_back(".");
    struct tm when {};
    when.tm_year = 2024 - 1900;
    when.tm_mon = 2;
    when.tm_mday = 5;
    when.tm_hour = 14;
    when.tm_min = 7;
    for (const fs::path& path : paths) tree_.stamp(path, timegm(&when));
  }

  // The output to a file, with the machine's disk figures and the temporary
  // name masked, and with "\r\n" shown as "|\n" so a failure is readable.
  std::string listing(const std::string& where, const std::vector<std::string>& args,
                      bool asNobody = false) {
    const RunResult run = vex::test::runBinary({.args = args,
                                                .cwd = tree_.path() / where,
                                                .stdoutTo = Stdout::file,
                                                .asNobody = asNobody});
    std::string text = run.out;
    if (!run.exited || run.status != 0) text = vex::test::describe(run) + "\n" + text;
    text = std::regex_replace(text, std::regex(dosName_), "VXTEMP00");
    text = std::regex_replace(text, std::regex("Bytes +[0-9,]+ disk bytes"),
                              "Bytes <disk> disk bytes");
    text = std::regex_replace(text, std::regex("(Files?) +[0-9,]+ bytes free"),
                              "$1 <free> bytes free");
    text = std::regex_replace(text, std::regex("\r\n"), "|\n");
    return text;
  }

  // The standard tree: two files, a hidden one, a read-only one and a
  // subdirectory with a link back to its parent.
  void standardTree() {
    tree_.dir("t");
    tree_.file("t/a.txt", 1000);
    tree_.file("t/Long File Name.text");
    tree_.file("t/.bashrc", 20);
    tree_.file("t/ro.dat", 5, 0444);
    tree_.dir("t/sub");
    tree_.file("t/sub/f.c");
    tree_.link("..", "t/sub/loop");
    tree_.dir("t/sub/deep");
    stampAll();
  }

  vex::test::TempTree tree_;
  std::string dosName_;
  std::uint64_t cluster_ = 0;
};

TEST_F(HostListing, StandardListing) {
  standardTree();
  const std::string used = withCommas(((1000 + cluster_ - 1) / cluster_ + 1) * cluster_);
  EXPECT_EQ(listing("t", {}),
            "                          Drive C: has no volume name                          |\n"
            "                         Directory of C:\\TMP\\VXTEMP00\\T                        |\n"
            ".             {DIR}      3-05-24  2:07p *     DIR         |\n"
            "..            {DIR}      3-05-24  2:07p *     DIR         |\n"
            "A        TXT     1,000   3-05-24  2:07p   ARC             |\n"
            "LONGFI~1 TEX         0   3-05-24  2:07p   ARC             |\n"
            "RO       DAT         5   3-05-24  2:07p * ARC             R-O|\n"
            "SUB           {DIR}      3-05-24  2:07p *     DIR         |\n"
            "1,005 (" +
                used +
                ") Bytes <disk> disk bytes  640K total DOS memory|\n"
                "       6  Files <free> bytes free     596,212 bytes free |\n");
}

TEST_F(HostListing, EveryDirectoryBelowWithALinkLoopThatIsListedNotEntered) {
  standardTree();
  const std::string used = withCommas(((1000 + cluster_ - 1) / cluster_ + 1) * cluster_);
  EXPECT_EQ(
      listing("t", {"/E"}),
      "                          Drive C: has no volume name                          |\n"
      "                         Directory of C:\\TMP\\VXTEMP00\\T                        |\n"
      ".             {DIR}      3-05-24  2:07p *     DIR         |\n"
      "..            {DIR}      3-05-24  2:07p *     DIR         |\n"
      "A        TXT     1,000   3-05-24  2:07p   ARC             |\n"
      "LONGFI~1 TEX         0   3-05-24  2:07p   ARC             |\n"
      "RO       DAT         5   3-05-24  2:07p * ARC             R-O|\n"
      "SUB           {DIR}      3-05-24  2:07p *     DIR         |\n"
      "                       Directory of C:\\TMP\\VXTEMP00\\T\\SUB                      |\n"
      ".             {DIR}      3-05-24  2:07p *     DIR         |\n"
      "..            {DIR}      3-05-24  2:07p *     DIR         |\n"
      "DEEP          {DIR}      3-05-24  2:07p *     DIR         |\n"
      "F        C           0   3-05-24  2:07p   ARC             |\n"
      "LOOP          {DIR}      3-05-24  2:07p *     DIR         |\n"
      "                    Directory of C:\\TMP\\VXTEMP00\\T\\SUB\\DEEP                    |\n"
      ".             {DIR}      3-05-24  2:07p *     DIR         |\n"
      "..            {DIR}      3-05-24  2:07p *     DIR         |\n"
      "1,005 (" +
          used +
          ") Bytes <disk> disk bytes  640K total DOS memory|\n"
          "       4  Files <free> bytes free     596,212 bytes free |\n");
}

TEST_F(HostListing, BarePathsWithHiddenFilesAndTheTree) {
  standardTree();
  EXPECT_EQ(listing("t", {"/B"}),
            "C:\\TMP\\VXTEMP00\\T\\A.TXT       |\n"
            "C:\\TMP\\VXTEMP00\\T\\LONGFI~1.TEX|\n"
            "C:\\TMP\\VXTEMP00\\T\\RO.DAT      |\n");
  EXPECT_EQ(listing("t", {"/E", "/B", "+H"}),
            "C:\\TMP\\VXTEMP00\\T\\A.TXT       |\n"
            "C:\\TMP\\VXTEMP00\\T\\BASHRC~1    |\n"
            "C:\\TMP\\VXTEMP00\\T\\LONGFI~1.TEX|\n"
            "C:\\TMP\\VXTEMP00\\T\\RO.DAT      |\n"
            "C:\\TMP\\VXTEMP00\\T\\SUB\\F.C         |\n"
            "|\n");
}

TEST_F(HostListing, TwoColumns) {
  standardTree();
  const std::string used = withCommas(((1000 + cluster_ - 1) / cluster_ + 1) * cluster_);
  EXPECT_EQ(listing("t", {"/2"}),
            "                          Drive C: has no volume name                          |\n"
            "                         Directory of C:\\TMP\\VXTEMP00\\T                        |\n"
            ".             {DIR}      3-05-24  2:07p|..            {DIR}      3-05-24  2:07p|\n"
            "A        TXT     1,000   3-05-24  2:07p|LONGFI~1 TEX         0   3-05-24  2:07p|\n"
            "RO       DAT         5R  3-05-24  2:07p|SUB           {DIR}      3-05-24  2:07p|\n"
            "1,005 (" +
                used +
                ") Bytes <disk> disk bytes  640K total DOS memory|\n"
                "       6  Files <free> bytes free     596,212 bytes free |\n");
}

// Root may read anything: these run as nobody.
class UnprivilegedListing : public HostListing {
 protected:
  void SetUp() override {
    if (geteuid() == 0 && access(vex::test::kSetpriv, X_OK) != 0) GTEST_SKIP() << "no setpriv";
    HostListing::SetUp();
  }
  std::string asUser(const std::string& where, const std::vector<std::string>& args) {
    return listing(where, args, true);
  }
};

TEST_F(UnprivilegedListing, ADirectoryWithoutReadPermissionShowsNothing) {
  tree_.dir("u");
  tree_.dir("u/open");
  tree_.file("u/open/f");
  tree_.dir("u/xonly");
  tree_.file("u/xonly/secret");
  chmod((tree_.path() / "u/xonly").c_str(), 0311);
  stampAll();
  EXPECT_EQ(asUser("u", {"/E"}),
            "                          Drive C: has no volume name                          |\n"
            "                         Directory of C:\\TMP\\VXTEMP00\\U                        |\n"
            ".             {DIR}      3-05-24  2:07p *     DIR         |\n"
            "..            {DIR}      3-05-24  2:07p *     DIR         |\n"
            "OPEN          {DIR}      3-05-24  2:07p *     DIR         |\n"
            "XONLY         {DIR}      3-05-24  2:07p *     DIR         |\n"
            "                      Directory of C:\\TMP\\VXTEMP00\\U\\OPEN                      |\n"
            ".             {DIR}      3-05-24  2:07p *     DIR         |\n"
            "..            {DIR}      3-05-24  2:07p *     DIR         |\n"
            "F                    0   3-05-24  2:07p   ARC             |\n"
            "                      Directory of C:\\TMP\\VXTEMP00\\U\\XONLY                     |\n"
            "0 (0) Bytes <disk> disk bytes  640K total DOS memory|\n"
            "       1  File <free> bytes free     596,212 bytes free |\n");
}

TEST_F(UnprivilegedListing, ADirectoryThatMayNotBeEnteredEndsTheWalk) {
  tree_.dir("u");
  tree_.dir("u/locked");
  tree_.dir("u/open");
  chmod((tree_.path() / "u/locked").c_str(), 0);
  stampAll();
  // The report ends the run with status 1, and is repeated on standard error.
  EXPECT_EQ(asUser("u", {"/E"}),
            "exit 1; stderr: vex: Disk Access Error\n\n"
            "                          Drive C: has no volume name                          |\n"
            "                         Directory of C:\\TMP\\VXTEMP00\\U                        |\n"
            ".             {DIR}      3-05-24  2:07p *     DIR         |\n"
            "..            {DIR}      3-05-24  2:07p *     DIR         |\n"
            "LOCKED        {DIR}      3-05-24  2:07p *     DIR         R-O|\n"
            "OPEN          {DIR}      3-05-24  2:07p *     DIR         |\n"
            "Disk Access Error\a|\n");
}

}  // namespace
