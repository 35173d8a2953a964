// The real binary listing real trees: each case runs vex with TZ=UTC and
// LC_ALL=C in a temporary tree, standard output to a file, and compares what
// it wrote byte for byte. Only the disk figures, which belong to the machine,
// and the random name of the temporary directory are masked.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr const char* kSetpriv = "/usr/bin/setpriv";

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

/// Runs the binary in the directory with the arguments, standard output to a
/// file, no terminal; returns what it wrote.
std::string runVex(const fs::path& cwd, const std::vector<std::string>& args,
                   bool asNobody = false) {
  char outName[] = "/tmp/vxout-XXXXXX";
  const int out = mkstemp(outName);
  if (out < 0) return "mkstemp failed";
  std::vector<std::string> argv;
  if (asNobody) {
    argv = {kSetpriv, "--reuid=nobody", "--regid=nogroup", "--clear-groups"};
  }
  argv.push_back(VEX_BINARY);
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<char*> argp;
  for (std::string& arg : argv) argp.push_back(arg.data());
  argp.push_back(nullptr);
  std::string env[] = {"TZ=UTC", "LC_ALL=C", "TERM=xterm", "PATH=/usr/bin:/bin"};
  char* envp[] = {env[0].data(), env[1].data(), env[2].data(), env[3].data(), nullptr};

  const pid_t child = fork();
  if (child == 0) {
    setsid();
    const int in = open("/dev/null", O_RDONLY);
    dup2(in, 0);
    dup2(out, 1);
    if (chdir(cwd.c_str()) != 0) _exit(126);
    execve(argp[0], argp.data(), envp);
    _exit(127);
  }
  int status = 0;
  waitpid(child, &status, 0);
  close(out);
  std::ifstream file(outName, std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  unlink(outName);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    return "exit status " + std::to_string(status) + "\n" + text.str();
  }
  return text.str();
}

/// A tree under /tmp whose every time is 2024-03-05 14:07:00 UTC.
class HostListing : public ::testing::Test {
 protected:
  void SetUp() override {
    char name[] = "/tmp/vxXXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    base_ = name;
    chmod(name, 0755);
    dosName_ = upperCase(base_.filename().string());
    struct statvfs figures {};
    ASSERT_EQ(statvfs(name, &figures), 0);
    cluster_ = figures.f_frsize;
  }
  void TearDown() override {
    std::error_code ignored;
    for (auto it = fs::recursive_directory_iterator(base_, ignored);
         it != fs::recursive_directory_iterator(); it.increment(ignored)) {
      if (it->is_directory(ignored) && !it->is_symlink(ignored)) chmod(it->path().c_str(), 0755);
    }
    fs::remove_all(base_, ignored);
  }

  void file(const std::string& path, std::uint64_t size = 0, mode_t mode = 0644) {
    const int fd = open((base_ / path).c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
    ASSERT_GE(fd, 0) << path;
    ASSERT_EQ(ftruncate(fd, static_cast<off_t>(size)), 0);
    close(fd);
    chmod((base_ / path).c_str(), mode);
  }
  void dir(const std::string& path) { ASSERT_EQ(mkdir((base_ / path).c_str(), 0755), 0) << path; }
  void link(const std::string& target, const std::string& path) {
    ASSERT_EQ(symlink(target.c_str(), (base_ / path).c_str()), 0) << path;
  }
  // Every entry, deepest first so that setting a time does not disturb its parent's.
  void stampAll() {
    std::vector<fs::path> paths;
    for (const auto& entry : fs::recursive_directory_iterator(base_)) paths.push_back(entry.path());
    std::sort(paths.begin(), paths.end(), [](const fs::path& a, const fs::path& b) {
      return std::distance(a.begin(), a.end()) > std::distance(b.begin(), b.end());
    });
    paths.push_back(base_);
    struct tm when {};
    when.tm_year = 2024 - 1900;
    when.tm_mon = 2;
    when.tm_mday = 5;
    when.tm_hour = 14;
    when.tm_min = 7;
    const timespec times[2] = {{timegm(&when), 0}, {timegm(&when), 0}};
    for (const fs::path& path : paths) {
      utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW);
    }
  }

  // The output with the machine's disk figures and the temporary name masked,
  // and with "\r\n" shown as "|\n" so a failure is readable.
  std::string listing(const std::string& where, const std::vector<std::string>& args,
                      bool asNobody = false) {
    std::string text = runVex(base_ / where, args, asNobody);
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
    dir("t");
    file("t/a.txt", 1000);
    file("t/Long File Name.text");
    file("t/.bashrc", 20);
    file("t/ro.dat", 5, 0444);
    dir("t/sub");
    file("t/sub/f.c");
    link("..", "t/sub/loop");
    dir("t/sub/deep");
    stampAll();
  }

  fs::path base_;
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
            ".             {DIR}      3-05-24  2:07p\xB3..            {DIR}      3-05-24  2:07p|\n"
            "A        TXT     1,000   3-05-24  2:07p\xB3LONGFI~1 TEX         0   3-05-24  2:07p|\n"
            "RO       DAT         5R  3-05-24  2:07p\xB3SUB           {DIR}      3-05-24  2:07p|\n"
            "1,005 (" +
                used +
                ") Bytes <disk> disk bytes  640K total DOS memory|\n"
                "       6  Files <free> bytes free     596,212 bytes free |\n");
}

// Root may read anything: these run as nobody.
class UnprivilegedListing : public HostListing {
 protected:
  void SetUp() override {
    if (geteuid() == 0 && access(kSetpriv, X_OK) != 0) GTEST_SKIP() << "no setpriv";
    HostListing::SetUp();
  }
  std::string asUser(const std::string& where, const std::vector<std::string>& args) {
    return listing(where, args, geteuid() == 0);
  }
};

TEST_F(UnprivilegedListing, ADirectoryWithoutReadPermissionShowsNothing) {
  dir("u");
  dir("u/open");
  file("u/open/f");
  dir("u/xonly");
  file("u/xonly/secret");
  chmod((base_ / "u/xonly").c_str(), 0311);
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
  dir("u");
  dir("u/locked");
  dir("u/open");
  chmod((base_ / "u/locked").c_str(), 0);
  stampAll();
  EXPECT_EQ(asUser("u", {"/E"}),
            "                          Drive C: has no volume name                          |\n"
            "                         Directory of C:\\TMP\\VXTEMP00\\U                        |\n"
            ".             {DIR}      3-05-24  2:07p *     DIR         |\n"
            "..            {DIR}      3-05-24  2:07p *     DIR         |\n"
            "LOCKED        {DIR}      3-05-24  2:07p *     DIR         R-O|\n"
            "OPEN          {DIR}      3-05-24  2:07p *     DIR         |\n"
            "Disk Access Error\a|\n");
}

}  // namespace
