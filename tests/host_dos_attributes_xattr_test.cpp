// user.DOSATTRIB read from a real tree, through the directory's descriptor,
// and what the reading costs per entry.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/posix/dos_attributes_xattr.h"
#include "support/host_run.h"
#include "support/host_tmux_pane.h"

namespace vex::posix {
namespace {

using namespace std::string_literals;

constexpr const char* kName = "user.DOSATTRIB";

// The file system's type as stat -f names it ("ext2/ext3", "tmpfs").
std::string fileSystemOf(const std::filesystem::path& path) {
  std::string type =
      vex::test::commandOutput("stat -f -c %T " + vex::test::shellQuote(path.string()));
  while (!type.empty() && type.back() == '\n') type.pop_back();
  return type;
}

// A temporary tree on a file system that keeps user attributes: /tmp, else
// the working directory (a tmpfs /tmp may refuse them). Empty, with why in
// `whyNot`, when neither does.
std::unique_ptr<vex::test::TempTree> treeWithUserAttributes(std::string& whyNot) {
  for (const std::filesystem::path& under :
       {std::filesystem::path("/tmp"), std::filesystem::current_path()}) {
    auto tree = std::make_unique<vex::test::TempTree>(under);
    const std::string probe = (tree->path() / "probe").string();
    tree->file("probe");
    if (::setxattr(probe.c_str(), kName, "0x20", 4, 0) == 0) return tree;
    const int error = errno;
    whyNot += (whyNot.empty() ? "" : "; ") + under.string() + " (" + fileSystemOf(under) +
              "): " + std::strerror(error);
  }
  return nullptr;
}

class DosAttributesXattrTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string whyNot;
    tree_ = treeWithUserAttributes(whyNot);
    if (!tree_) GTEST_SKIP() << "no file system here keeps user extended attributes: " << whyNot;
    dirFd_ = ::open(tree_->path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(dirFd_, 0) << std::strerror(errno);
  }
  void TearDown() override {
    if (dirFd_ >= 0) ::close(dirFd_);
  }

  void store(const std::string& relative, const std::string& value) {
    const std::string path = (tree_->path() / relative).string();
    ASSERT_EQ(::setxattr(path.c_str(), kName, value.data(), value.size(), 0), 0)
        << relative << ": " << std::strerror(errno);
  }

  std::unique_ptr<vex::test::TempTree> tree_;
  int dirFd_ = -1;
};

TEST_F(DosAttributesXattrTest, TheStoredByteOfEachEntryOrNothing) {
  const std::string longName(255, 'n');
  // Samba's own value: the text, its NUL, then the binary blob.
  const std::string samba = "0x22\0\x04\0\x04\0\0\0\x22\0\0\0\x10\x27\0\0\0\0\0\0"s;
  struct Case {
    std::string name;
    std::optional<std::string> value;  // stored with setxattr; nothing: none
    std::optional<std::uint8_t> read;
  };
  const std::vector<Case> cases = {
      {"samba.txt", samba, 0x22},
      {"wine.txt", "0x2", 0x02},
      {"plain.txt", std::nullopt, std::nullopt},
      {"upper.txt", "0X22", std::nullopt},
      {"empty.txt", "", std::nullopt},
      // Longer than the first read's buffer: read whole.
      {"blob.txt", "0x21\0"s + std::string(3000, '\x01'), 0x21},
      {"digits.txt", "0x" + std::string(400, '0') + "23", 0x23},
      {longName, "0x1", 0x01},
      // A directory's byte as stored; applying it keeps the directory bit.
      {"sub", "0x12", 0x12},
  };
  tree_->dir("sub");
  for (const Case& c : cases) {
    if (c.name != "sub") tree_->file(c.name);
    if (c.value) store(c.name, *c.value);
  }
  // A link shows what it points to; a dangling one has nothing to show.
  tree_->link("wine.txt", "to-wine");
  tree_->link("nowhere", "dangling");
  std::vector<Case> read = cases;
  read.push_back({"to-wine", std::nullopt, 0x02});
  read.push_back({"dangling", std::nullopt, std::nullopt});
  read.push_back({"missing", std::nullopt, std::nullopt});
  for (const Case& c : read) {
    SCOPED_TRACE(c.name.substr(0, 20));
    EXPECT_EQ(readDosAttributes(dirFd_, c.name.c_str()), c.read);
  }
}

TEST_F(DosAttributesXattrTest, ADescriptorThatIsNotADirectoryGivesNothing) {
  tree_->file("a.txt");
  store("a.txt", "0x21");
  EXPECT_EQ(readDosAttributes(dirFd_, "a.txt"), std::optional<std::uint8_t>(0x21));
  EXPECT_EQ(readDosAttributes(-1, "a.txt"), std::nullopt);
  const int fileFd = ::openat(dirFd_, "a.txt", O_PATH | O_CLOEXEC);
  ASSERT_GE(fileFd, 0);
  EXPECT_EQ(readDosAttributes(fileFd, "a.txt"), std::nullopt);
  ::close(fileFd);
}

// The cost per entry, on this machine's file system, without and with the
// attribute: printed, not judged (the figures depend on the machine).
TEST_F(DosAttributesXattrTest, TenThousandEntriesWithoutAndWithTheAttribute) {
  constexpr int kFiles = 10000;
  std::vector<std::string> names;
  for (int i = 0; i < kFiles; ++i) {
    names.push_back("f" + std::to_string(i));
    tree_->file(names.back());
  }
  // Nanoseconds per entry of the fastest of three passes, and how many had a value.
  auto measure = [&](int& found) {
    double best = 1e18;
    for (int pass = 0; pass < 3; ++pass) {
      found = 0;
      const auto start = std::chrono::steady_clock::now();
      for (const std::string& name : names) {
        if (readDosAttributes(dirFd_, name.c_str())) ++found;
      }
      const std::chrono::duration<double, std::nano> took =
          std::chrono::steady_clock::now() - start;
      best = std::min(best, took.count() / kFiles);
    }
    return best;
  };
  int found = -1;
  const double without = measure(found);
  EXPECT_EQ(found, 0);
  for (const std::string& name : names) {
    ASSERT_NO_FATAL_FAILURE(store(name, "0x22\0"s + std::string(20, '\x04')));
  }
  const double with = measure(found);
  EXPECT_EQ(found, kFiles);
  std::printf("user.DOSATTRIB on %s: %.0f ns per entry without it, %.0f ns with it\n",
              fileSystemOf(tree_->path()).c_str(), without, with);
  RecordProperty("ns_per_entry_without", std::to_string(without));
  RecordProperty("ns_per_entry_with", std::to_string(with));
}

}  // namespace
}  // namespace vex::posix
