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
using vex::test::withCommas;

// Changes only a to z, whatever the locale; digits and other bytes stay as they are.
std::string upperCase(std::string text) {
  for (char& ch : text) {
    if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
  }
  return text;
}

/// A tree under /tmp whose every time is 2024-03-05 14:07:00 UTC.
class HostListing : public ::testing::Test {
 protected:
  void SetUp() override {
    // Listings show the path in upper case, so the name to mask is kept that way. The expected
    // headers are centred around the eight characters of VXTEMP00, so the real name must have
    // eight as well.
    dosName_ = upperCase(tree_.path().filename().string());
    struct statvfs figures {};
    ASSERT_EQ(statvfs(tree_.path().c_str(), &figures), 0);
    // The unit in which the file system counts its blocks; the tests round file sizes up to it to
    // work out the space used.
    cluster_ = figures.f_frsize;
  }

  // Every entry, deepest first so that setting a time does not disturb its parent's.
  void stampAll() {
    std::vector<fs::path> paths;
    // The iterator does not follow links to directories by default, so t/sub/loop is a single
    // entry and the walk ends. Paths are gathered before any time is set.
    for (const auto& entry : fs::recursive_directory_iterator(tree_.path())) {
      paths.push_back(entry.path().lexically_relative(tree_.path()));
    }
    // The distance is the number of path components: t/sub/deep has 3 and t/sub has 2, so deep is
    // stamped first.
    std::sort(paths.begin(), paths.end(), [](const fs::path& a, const fs::path& b) {
      return std::distance(a.begin(), a.end()) > std::distance(b.begin(), b.end());
    });
    // The iterator does not yield the directory it starts from, so the root is added by hand, at
    // the end.
    paths.push_back(".");
    struct tm when {};
    // tm_year counts from 1900 and tm_mon from 0, so month 2 is March.
    when.tm_year = 2024 - 1900;
    when.tm_mon = 2;
    when.tm_mday = 5;
    when.tm_hour = 14;
    when.tm_min = 7;
    // timegm reads the fields as UTC, which matches the TZ=UTC the program runs with; mktime would
    // shift them by the machine's own zone.
    for (const fs::path& path : paths) tree_.stamp(path, timegm(&when));
  }

  // The output to a file, with the machine's disk figures and the temporary
  // name masked, and with "\r\n" shown as "|\n" so a failure is readable.
  std::string listing(const std::string& where, const std::vector<std::string>& args,
                      bool asNobody = false) {
    const RunResult run = runIn(where, args, asNobody);
    // A run that did not exit with status 0 gets its description put in front, so the comparison
    // fails and says why, even if the listing itself is right.
    if (!run.exited || run.status != 0) return vex::test::describe(run) + "\n" + masked(run.out);
    return masked(run.out);
  }

  // Gives the raw result, for tests that also check the status or standard error. The directory is
  // relative to the temporary tree.
  RunResult runIn(const std::string& where, const std::vector<std::string>& args,
                  bool asNobody = false) {
    return vex::test::runBinary({.args = args,
                                 .cwd = tree_.path() / where,
                                 .stdoutTo = Stdout::file,
                                 .asNobody = asNobody});
  }

  std::string masked(std::string text) const {
    // The name is used as a pattern, so it must hold no characters with a special meaning in a
    // regular expression.
    text = std::regex_replace(text, std::regex(dosName_), "VXTEMP00");
    // The spaces before the figure are swallowed with it, so its width does not matter. The used
    // space in parentheses is not masked, because the tests can compute it.
    text = std::regex_replace(text, std::regex("Bytes +[0-9,]+ disk bytes"),
                              "Bytes <disk> disk bytes");
    // $1 keeps "File" or "Files" as printed, so the singular is still checked. The later "596,212
    // bytes free" has no such word right before it and stays as it is.
    text = std::regex_replace(text, std::regex("(Files?) +[0-9,]+ bytes free"),
                              "$1 <free> bytes free");
    // A line that ended in a bare "\n" would get no bar and so fail the comparison.
    text = std::regex_replace(text, std::regex("\r\n"), "|\n");
    return text;
  }

  // The standard tree: two files, a hidden one, a read-only one and a
  // subdirectory with a link back to its parent.
  void standardTree() {
    // The visible files hold 1000, 0 and 5 bytes, which gives the 1,005 in the summaries; the 20
    // bytes of .bashrc are left out there.
    tree_.dir("t");
    tree_.file("t/a.txt", 1000);
    tree_.file("t/Long File Name.text");
    tree_.file("t/.bashrc", 20);
    tree_.file("t/ro.dat", 5, 0444);
    tree_.dir("t/sub");
    tree_.file("t/sub/f.c");
    // The target is relative to t/sub, so the link leads back to t, and a walk that entered it
    // would go round for ever.
    tree_.link("..", "t/sub/loop");
    tree_.dir("t/sub/deep");
    // Must come last: creating an entry changes the time of the directory that holds it.
    stampAll();
  }

  vex::test::TempTree tree_;
  std::string dosName_;
  std::uint64_t cluster_ = 0;
};

TEST_F(HostListing, StandardListing) {
  standardTree();
  // The 1000 bytes of a.txt are rounded up to whole clusters, ro.dat takes one more and the empty
  // file none. With clusters of 4,096 bytes, 5,095 / 4,096 is 1, plus 1 makes 2, so 8,192 bytes
  // are used.
  const std::string used = withCommas(((1000 + cluster_ - 1) / cluster_ + 1) * cluster_);
  // The count of 6 takes in ".", ".." and SUB beside the three visible files.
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
  // The same sum as for the single directory, since the one file below, f.c, is empty.
  const std::string used = withCommas(((1000 + cluster_ - 1) / cluster_ + 1) * cluster_);
  // LOOP stands as an entry of SUB, but no header for it follows. The count is 4 here, the three
  // files of T and F.C: unlike in the plain listing, directories are not counted.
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
  // No headers and no summary in this form, and SUB gets no line. Names are padded to twelve
  // characters, the length of a full 8.3 name.
  EXPECT_EQ(listing("t", {"/B"}),
            "C:\\TMP\\VXTEMP00\\T\\A.TXT       |\n"
            "C:\\TMP\\VXTEMP00\\T\\LONGFI~1.TEX|\n"
            "C:\\TMP\\VXTEMP00\\T\\RO.DAT      |\n");
  // +H brings in .bashrc under its short name, sorted among the others as BASHRC~1.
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
  // Entries run across, so "." and ".." share the first row. The attribute columns are gone, and a
  // read-only file is marked by an R right after its size, as in "5R".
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

// A file typed with its host name, as a shell completes it, is listed.
TEST_F(HostListing, AFileByItsHostName) {
  tree_.dir("n");
  tree_.file("n/foo.tar.gz", 300);
  tree_.file("n/.bashrc", 20);
  tree_.file("n/Makefile", 10);
  tree_.file("n/a_rather_long_name.conf", 5);
  tree_.file("n/other.txt", 1);
  stampAll();
  // One file of 300 bytes takes one cluster, given clusters of at least that size.
  const std::string used = withCommas(cluster_);
  // The inner dot is dropped and the stem cut to six letters before ~1, so foo.tar.gz becomes
  // FOOTAR~1 with the extension GZ.
  EXPECT_EQ(listing("n", {"foo.tar.gz"}),
            "                          Drive C: has no volume name                          |\n"
            "                         Directory of C:\\TMP\\VXTEMP00\\N                        |\n"
            "FOOTAR~1 GZ        300   3-05-24  2:07p   ARC             |\n"
            "300 (" +
                used +
                ") Bytes <disk> disk bytes  640K total DOS memory|\n"
                "       1  File <free> bytes free     596,212 bytes free |\n");
  struct Case {
    std::vector<std::string> args;
    std::string entry;  // the one line between the headers and the summary
  };
  // The long name appears in lower and in upper case with the same result: the case typed does not
  // matter.
  const Case cases[] = {
      {{".bashrc", "+H"}, "BASHRC~1            20   3-05-24  2:07p * ARC         HID |"},
      {{"Makefile"}, "MAKEFILE            10   3-05-24  2:07p   ARC             |"},
      {{"a_rather_long_name.conf"}, "A_RATH~1 CON         5   3-05-24  2:07p   ARC             |"},
      {{"A_RATHER_LONG_NAME.CONF"}, "A_RATH~1 CON         5   3-05-24  2:07p   ARC             |"},
      // Hidden without +H, as every hidden file.
      {{".bashrc"},
       "                            No Matching Files Found                            |"},
  };
  for (const Case& c : cases) {
    const std::string text = listing("n", c.args);
    std::vector<std::string> lines;
    // Cuts the text at each "\n" and leaves that character out; anything after the last one would
    // be dropped.
    for (std::size_t at = 0, end; (end = text.find('\n', at)) != std::string::npos; at = end + 1) {
      lines.push_back(text.substr(at, end - at));
    }
    // Two headers, one entry or message and two summary lines make five. This must stop the test,
    // because lines[2] is read next.
    ASSERT_EQ(lines.size(), 5u) << c.args[0] << "\n" << text;
    EXPECT_EQ(lines[2], c.entry) << c.args[0];
  }
}

// Root may read anything: these run as nobody.
class UnprivilegedListing : public HostListing {
 protected:
  void SetUp() override {
    const std::string why = vex::test::whyNobodyCannotRun();
    // Skipping returns from here, so the base set-up is not run, and the framework then leaves out
    // the test body.
    if (!why.empty()) GTEST_SKIP() << why;
    // An override replaces the base version, so it has to be called for dosName_ and cluster_ to
    // be filled in.
    HostListing::SetUp();
  }
  std::string asUser(const std::string& where, const std::vector<std::string>& args) {
    return listing(where, args, true);
  }
};

TEST_F(UnprivilegedListing, DirectoriesThatMayNotBeReadAreReportedAndTheWalkGoesOn) {
  tree_.dir("u");
  // Parents stand before their children: u/xonly is made before u/xonly/inside.
  for (const char* name : {"u/a", "u/locked", "u/m", "u/xonly", "u/xonly/inside", "u/z"}) {
    tree_.dir(name);
  }
  for (const char* name : {"u/a/f", "u/locked/secret", "u/m/g", "u/xonly/inside/h", "u/z/i"}) {
    tree_.file(name);
  }
  // Root's own directory shut to others, as /proc/1/fd is; one that others may
  // enter but not read. Run by another user, the first is shut to its owner too.
  const bool root = geteuid() == 0;
  // With mode 0 the owner has no write permission, and the entry expected for LOCKED then bears
  // R-O; with 0700 it does not.
  chmod((tree_.path() / "u/locked").c_str(), root ? 0700 : 0);
  // Execute without read: a path through the directory can be followed, but its names cannot be
  // listed.
  chmod((tree_.path() / "u/xonly").c_str(), 0311);
  stampAll();
  const RunResult run = runIn("u", {"/E"}, true);
  // 126 is the status a shell gives for a program that it may not execute, so the listing never
  // ran and there is nothing to judge.
  if (run.exited && run.status == 126) GTEST_SKIP() << "nobody cannot run the binary here";
  // The walk is finished, yet a directory that could not be read still makes the status 1.
  EXPECT_TRUE(run.exited && run.status == 1) << vex::test::describe(run);
  // Standard error names each directory as its header does.
  EXPECT_EQ(masked(run.err),
            "vex: Disk Access Error: C:\\TMP\\VXTEMP00\\U\\LOCKED\n"
            "vex: Disk Access Error: C:\\TMP\\VXTEMP00\\U\\XONLY\n");
  // LOCKED and XONLY each get a header and the error in place of their entries, and the walk goes
  // on to M and Z. The count of 3 is F, G and I: secret and h are not reached, as the names
  // leading to them cannot be read.
  EXPECT_EQ(
      masked(run.out),
      "                          Drive C: has no volume name                          |\n"
      "                         Directory of C:\\TMP\\VXTEMP00\\U                        |\n"
      ".             {DIR}      3-05-24  2:07p *     DIR         |\n"
      "..            {DIR}      3-05-24  2:07p *     DIR         |\n"
      "A             {DIR}      3-05-24  2:07p *     DIR         |\n"
      "LOCKED        {DIR}      3-05-24  2:07p *     DIR         " +
          std::string(root ? "" : "R-O") +
          "|\n"
          "M             {DIR}      3-05-24  2:07p *     DIR         |\n"
          "XONLY         {DIR}      3-05-24  2:07p *     DIR         |\n"
          "Z             {DIR}      3-05-24  2:07p *     DIR         |\n"
          "                        Directory of C:\\TMP\\VXTEMP00\\U\\A                       |\n"
          ".             {DIR}      3-05-24  2:07p *     DIR         |\n"
          "..            {DIR}      3-05-24  2:07p *     DIR         |\n"
          "F                    0   3-05-24  2:07p   ARC             |\n"
          "                     Directory of C:\\TMP\\VXTEMP00\\U\\LOCKED                     |\n"
          "Disk Access Error\a|\n"
          "                        Directory of C:\\TMP\\VXTEMP00\\U\\M                       |\n"
          ".             {DIR}      3-05-24  2:07p *     DIR         |\n"
          "..            {DIR}      3-05-24  2:07p *     DIR         |\n"
          "G                    0   3-05-24  2:07p   ARC             |\n"
          "                      Directory of C:\\TMP\\VXTEMP00\\U\\XONLY                     |\n"
          "Disk Access Error\a|\n"
          "                        Directory of C:\\TMP\\VXTEMP00\\U\\Z                       |\n"
          ".             {DIR}      3-05-24  2:07p *     DIR         |\n"
          "..            {DIR}      3-05-24  2:07p *     DIR         |\n"
          "I                    0   3-05-24  2:07p   ARC             |\n"
          "0 (0) Bytes <disk> disk bytes  640K total DOS memory|\n"
          "       3  Files <free> bytes free     596,212 bytes free |\n");
}

TEST_F(UnprivilegedListing, TheListedDirectoryThatMayNotBeReadEndsTheRun) {
  tree_.dir("u");
  tree_.dir("u/xonly");
  tree_.dir("u/xonly/inside");
  // The program is started inside this directory, which needs only the execute permission, so the
  // run begins and fails when it reads the entries.
  chmod((tree_.path() / "u/xonly").c_str(), 0311);
  stampAll();
  const RunResult run = runIn("u/xonly", {"/E"}, true);
  if (run.exited && run.status == 126) GTEST_SKIP() << "nobody cannot run the binary here";
  // The report ends the run with status 1, and is repeated on standard error.
  EXPECT_TRUE(run.exited && run.status == 1) << vex::test::describe(run);
  // No path follows the message here, unlike for a directory met further down, so there is no
  // temporary name to mask.
  EXPECT_EQ(run.err, "vex: Disk Access Error\n");
  // The output stops at the error: no summary is printed, whereas the walk in the test above goes
  // on to its totals.
  EXPECT_EQ(masked(run.out),
            "                          Drive C: has no volume name                          |\n"
            "                      Directory of C:\\TMP\\VXTEMP00\\U\\XONLY                     |\n"
            "Disk Access Error\a|\n");
}

}  // namespace
