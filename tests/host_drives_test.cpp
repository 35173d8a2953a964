// The real binary with drive letters mapped to host directories: --drive,
// VEX_DRIVES, the current drive at start, the root of a mapped drive, the
// attributes Samba and Wine store, and the maps that are refused.

#include <gtest/gtest.h>
#include <sys/xattr.h>

#include <string>
#include <vector>

#include "support/host_run.h"

namespace {

using vex::test::describe;
using vex::test::runBinary;
using vex::test::RunOptions;
using vex::test::RunResult;
using vex::test::TempTree;

// Runs the binary on a small temporary tree and judges it by its exit status, its output and its
// error text. The fixture builds the tree anew for each test, and run supplies the arguments, the
// environment and the start directory. Which directory was listed shows in the file names:
// readme.txt lies only in dos, inner.txt only in dos/sub, second.txt only in other. has looks for
// a plain substring, case included, so the expected names are in the upper-case, padded form of
// the listing.
bool has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

class HostDrives : public ::testing::Test {
 protected:
  void SetUp() override {
    tree_.dir("dos");
    tree_.file("dos/readme.txt", 11);
    tree_.dir("dos/sub");
    tree_.file("dos/sub/inner.txt", 22);
    tree_.file("outside.txt", 33);  // beside the mapped directory, never on D:
    tree_.dir("other");
    tree_.file("other/second.txt", 44);
  }

  // Entries of env have the form NAME=VALUE. An empty cwd starts the binary at the top of the
  // tree, which is outside dos, so a test of the current drive has to name its start directory.
  RunResult run(std::vector<std::string> args, std::vector<std::string> env = {},
                std::string cwd = "") {
    RunOptions options;
    options.args = std::move(args);
    options.env = std::move(env);
    options.cwd = cwd.empty() ? tree_.path() : tree_.path() / cwd;
    return runBinary(options);
  }

  // Only joins the names and does not look at the disk, so a test may also ask for a path that
  // does not exist.
  std::string path(const std::string& relative) const { return (tree_.path() / relative).string(); }

  TempTree tree_;
};

TEST_F(HostDrives, AMappedDirectoryIsADriveOfItsOwn) {
  const RunResult r = run({"--drive", "D:=" + path("dos"), "D:", "/E"});
  ASSERT_TRUE(r.exited && r.status == 0) << describe(r);
  EXPECT_TRUE(has(r.out, "Directory of D:\\")) << r.out;
  EXPECT_TRUE(has(r.out, "Directory of D:\\SUB")) << r.out;
  // The name is padded to eight columns, then come a blank and the extension: README takes six, so
  // three blanks stand before TXT.
  EXPECT_TRUE(has(r.out, "README   TXT")) << r.out;
  EXPECT_TRUE(has(r.out, "INNER    TXT")) << r.out;
  EXPECT_FALSE(has(r.out, "OUTSIDE")) << r.out;
  EXPECT_EQ(r.err, "");

  // Nothing above the drive's root is reached: ".." there stays at the root.
  const RunResult up = run({"--drive=D:=" + path("dos"), "D:\\..\\..\\*.*"});
  ASSERT_TRUE(up.exited && up.status == 0) << describe(up);
  // README shows that the pattern was applied to dos itself, although it climbs two levels from
  // the root of D:.
  EXPECT_TRUE(has(up.out, "README   TXT")) << up.out;
  EXPECT_FALSE(has(up.out, "OUTSIDE")) << up.out;
}

TEST_F(HostDrives, StartedInsideAMappedDirectoryThatDriveIsCurrent) {
  // No drive or path is given, so the listing is of the current directory: dos/sub on the host has
  // to be turned back into D:\SUB.
  const RunResult r = run({"--drive", "D:=" + path("dos")}, {}, "dos/sub");
  ASSERT_TRUE(r.exited && r.status == 0) << describe(r);
  EXPECT_TRUE(has(r.out, "Directory of D:\\SUB")) << r.out;
  EXPECT_TRUE(has(r.out, "INNER    TXT")) << r.out;

  // The deepest mapped directory that holds the start directory wins.
  const RunResult deeper =
      run({"--drive", "D:=" + path("dos"), "--drive", "E:=" + path("dos/sub")}, {}, "dos/sub");
  // The start directory is both D:\SUB and the root of E: here; E: is expected because dos/sub is
  // the longer match.
  ASSERT_TRUE(deeper.exited && deeper.status == 0) << describe(deeper);
  EXPECT_TRUE(has(deeper.out, "Directory of E:\\")) << deeper.out;

  // Outside every mapped directory C: is current, with the host's whole tree.
  const RunResult outside = run({"--drive", "D:=" + path("dos")}, {}, "other");
  ASSERT_TRUE(outside.exited && outside.status == 0) << describe(outside);
  EXPECT_TRUE(has(outside.out, "Directory of C:\\")) << outside.out;
  EXPECT_TRUE(has(outside.out, "SECOND   TXT")) << outside.out;
}

TEST_F(HostDrives, TheVariableMapsLettersAndAnOptionWinsOverIt) {
  // Mappings are separated by semicolons, and the one at the end must not count as an empty
  // mapping.
  const std::string variable = "VEX_DRIVES=D:=" + path("other") + ";E:=" + path("dos") + ";";
  const RunResult e = run({"E:"}, {variable});
  ASSERT_TRUE(e.exited && e.status == 0) << describe(e);
  EXPECT_TRUE(has(e.out, "README   TXT")) << e.out;

  // D: is other in the variable and dos in the option. The same letter in both places is no error,
  // unlike the same letter in two options.
  const RunResult d = run({"--drive", "D:=" + path("dos"), "D:"}, {variable});
  ASSERT_TRUE(d.exited && d.status == 0) << describe(d);
  EXPECT_TRUE(has(d.out, "README   TXT")) << d.out;
  EXPECT_FALSE(has(d.out, "SECOND")) << d.out;
}

TEST_F(HostDrives, AWrongMapListsNothing) {
  const std::string dos = path("dos");
  // The image has to exist, so that the refusal of disk.img#0 comes from its partition number and
  // not from a missing file. later.img is never made, and its #00 must still be refused as
  // partition 0.
  tree_.file("disk.img", 1024);
  // The message is the whole of the error output, newline included. It names where the mapping
  // came from, the option or the variable, and quotes it as typed: d:= stays lower case although
  // the drive is then called D:.
  const struct {
    std::vector<std::string> args;
    std::vector<std::string> env;
    std::string message;
  } cases[] = {
      {{"--drive", "1:=" + dos},
       {},
       "vex: --drive 1:=" + dos + ": the drive letter must be A to Z\n"},
      {{"--drive", "D:" + dos}, {}, "vex: --drive D:" + dos + ": expected L:=PATH\n"},
      {{"--drive", "D:=" + path("no/such/dir")},
       {},
       "vex: --drive D:=" + path("no/such/dir") + ": No such file or directory\n"},
      {{"--drive", "D:=" + dos, "--drive", "d:=" + dos},
       {},
       "vex: --drive d:=" + dos + ": drive D: is mapped twice\n"},
      {{}, {"VEX_DRIVES=D:="}, "vex: VEX_DRIVES: D:=: the path is empty\n"},
      // Never a drive that is not ready yet: no partition 0 will ever come.
      {{"--drive", "D:=" + path("disk.img#0"), "D:"},
       {},
       "vex: --drive D:=" + path("disk.img#0") +
           ": there is no partition 0: partitions are numbered from 1\n"},
      {{},
       {"VEX_DRIVES=D:=" + path("later.img#00")},
       "vex: VEX_DRIVES: D:=" + path("later.img#00") +
           ": there is no partition 0: partitions are numbered from 1\n"},
  };
  for (const auto& c : cases) {
    const RunResult r = run(c.args, c.env);
    // A refused map ends the run with status 2, and the empty output shows that nothing was listed
    // before the refusal.
    EXPECT_TRUE(r.exited && r.status == 2) << describe(r) << " " << c.message;
    EXPECT_EQ(r.out, "") << c.message;
    EXPECT_EQ(r.err, c.message);
  }
}

TEST_F(HostDrives, StoredDosAttributesReplaceTheGuessedOnes) {
  tree_.file("dos/secret.txt", 5);
  tree_.file("dos/system.sys", 6);
  // Samba's form: the text, its NUL, binary data after it; Wine's: the text alone.
  const std::string samba("0x22\0\x01\x02\x03", 8);
  // The size is passed because the value holds a NUL: four characters, the NUL and three more
  // bytes make 8. 0x22 is hidden (0x02) plus archive (0x20). This first call also finds out
  // whether the file system takes such attributes at all.
  if (::setxattr(path("dos/secret.txt").c_str(), "user.DOSATTRIB", samba.data(), samba.size(), 0) !=
      0) {
    GTEST_SKIP() << "this file system keeps no user extended attributes";
  }
  // A failure here is a real one, since the call before it succeeded. The length 3 leaves out the
  // NUL, and 0x5 is read-only (0x01) plus system (0x04).
  ASSERT_EQ(::setxattr(path("dos/system.sys").c_str(), "user.DOSATTRIB", "0x5", 3, 0), 0);

  const RunResult plain = run({"--drive", "D:=" + path("dos"), "D:"});
  ASSERT_TRUE(plain.exited && plain.status == 0) << describe(plain);
  EXPECT_FALSE(has(plain.out, "SECRET")) << "hidden by its stored bits: " << plain.out;
  EXPECT_FALSE(has(plain.out, "SYSTEM")) << "system by its stored bits: " << plain.out;
  EXPECT_TRUE(has(plain.out, "README   TXT")) << plain.out;

  // The same files with hidden and system entries asked for: this shows that they were filtered
  // out above, not lost.
  const RunResult shown = run({"--drive", "D:=" + path("dos"), "D:", "+H", "+S"});
  ASSERT_TRUE(shown.exited && shown.status == 0) << describe(shown);
  EXPECT_TRUE(has(shown.out, "SECRET   TXT")) << shown.out;
  EXPECT_TRUE(has(shown.out, "SYSTEM   SYS")) << shown.out;

  // On C: they are read only when asked for.
  const RunResult onC = run({}, {}, "dos");
  ASSERT_TRUE(onC.exited && onC.status == 0) << describe(onC);
  // The same file that D: hides is listed here, so its stored bits were not applied.
  EXPECT_TRUE(has(onC.out, "SECRET   TXT")) << onC.out;
  const RunResult asked = run({"--dos-attributes"}, {}, "dos");
  ASSERT_TRUE(asked.exited && asked.status == 0) << describe(asked);
  EXPECT_FALSE(has(asked.out, "SECRET")) << asked.out;
  EXPECT_TRUE(has(asked.out, "README   TXT")) << asked.out;
}

}  // namespace
