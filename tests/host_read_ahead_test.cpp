// Directories read ahead by worker threads are the directories as the walk
// would read them itself, and the window, cancelling and taking out of turn
// never lose or mix them up.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/posix/read_ahead.h"
#include "support/host_run.h"

namespace vex::posix {
namespace {

using test::TempTree;

std::vector<std::string> shown(const Listing& listing) {
  std::vector<std::string> out;
  for (const ListingEntry& entry : listing.entries()) {
    out.push_back(std::string(entry.shortName.view()) + "/" + std::to_string(entry.attribute) +
                  "/" + std::to_string(entry.size) + "/" + std::string(listing.longName(entry)));
  }
  return out;
}

class HostReadAhead : public ::testing::Test {
 protected:
  void SetUp() override {
    for (int i = 0; i < kDirs; ++i) {
      const std::string dir = "d" + std::to_string(i);
      tree_.dir(dir);
      for (int j = 0; j <= i % 7; ++j) {
        tree_.file(dir + "/File number " + std::to_string(j) + ".txt", j);
      }
      tree_.dir(dir + "/.hidden");
    }
    root_ = Descriptor(::open(tree_.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    ASSERT_GE(root_.get(), 0);
  }

  // A parent's identity in the tests: any distinct ones do.
  static DirKey key(std::uint64_t number) { return DirKey{0, static_cast<ino_t>(number)}; }

  DirectoryFacts rootFacts() const {
    struct stat st {};
    EXPECT_EQ(fstat(root_.get(), &st), 0);
    return directoryFacts(st);
  }

  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (int i = 0; i < kDirs; ++i) out.push_back("d" + std::to_string(i));
    return out;
  }

  // What the walk reads itself.
  std::vector<std::string> direct(const std::string& name) {
    const Descriptor fd(openat(root_.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    HostListingReader reader;
    Listing listing;
    struct stat self {};
    struct stat parent {};
    EXPECT_EQ(fstat(fd.get(), &self), 0);
    EXPECT_EQ(fstat(root_.get(), &parent), 0);
    const DirectoryFacts selfFacts = directoryFacts(self);
    const DirectoryFacts parentFacts = directoryFacts(parent);
    EXPECT_EQ(reader.read(fd.get(), &selfFacts, &parentFacts, listing), 0);
    return shown(listing);
  }

  static constexpr int kDirs = 40;
  TempTree tree_;
  Descriptor root_;
};

TEST_F(HostReadAhead, WhatIsReadAheadIsWhatTheWalkWouldRead) {
  for (const unsigned jobs : {1U, 4U}) {
    for (const std::size_t window : {std::size_t{1}, std::size_t{3}, std::size_t{64}}) {
      SCOPED_TRACE("jobs " + std::to_string(jobs) + ", window " + std::to_string(window));
      ReadAhead ahead(jobs, window, {});
      ahead.schedule(key(7), root_.get(), rootFacts(), names());
      // Time for the workers to fill the window, as the walk gives them
      // while it shows the parent's entries.
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      int taken = 0;
      for (const std::string& name : names()) {
        std::unique_ptr<ReadAheadResult> result = ahead.take(key(7), name);
        if (result == nullptr) continue;  // not started yet: the walk reads it itself
        ++taken;
        EXPECT_EQ(shown(result->listing), direct(name)) << name;
        EXPECT_GE(result->fd.get(), 0);
      }
      // At least the window's first directories were read ahead.
      EXPECT_GE(taken, static_cast<int>(std::min<std::size_t>(window, kDirs)));
      EXPECT_EQ(ahead.take(key(7), "d0"), nullptr) << "taken once only";
    }
  }
}

TEST_F(HostReadAhead, OutOfTurnCancelledAndUnknownDirectoriesAreLeftToTheWalk) {
  ReadAhead ahead(2, 4, {});
  EXPECT_EQ(ahead.take(key(1), "d0"), nullptr) << "nothing scheduled";
  ahead.schedule(key(1), root_.get(), rootFacts(), names());
  EXPECT_EQ(ahead.take(key(2), "d0"), nullptr) << "another parent";
  EXPECT_EQ(ahead.take(key(1), "nosuch"), nullptr);
  // Taken from the far end: queued slots are given up, never waited for.
  const std::unique_ptr<ReadAheadResult> last = ahead.take(key(1), "d39");
  if (last != nullptr) {
    EXPECT_EQ(shown(last->listing), direct("d39"));
  }
  ahead.cancel(key(1));
  EXPECT_EQ(ahead.take(key(1), "d1"), nullptr);
  // Scheduled again, the parent reads its directories anew.
  ahead.schedule(key(1), root_.get(), rootFacts(), {"d5", "d6"});
  for (const char* name : {"d5", "d6"}) {
    const std::unique_ptr<ReadAheadResult> again = ahead.take(key(1), name);
    if (again != nullptr) {
      EXPECT_EQ(shown(again->listing), direct(name)) << name;
    }
  }
}

TEST_F(HostReadAhead, ADirectoryThatCannotBeReadIsLeftToTheWalk) {
  tree_.dir("locked", 0);
  tree_.file("plain.txt");
  // Root reads every directory; a name that is gone fails for everyone.
  const bool lockedFails = ::geteuid() != 0;
  ReadAhead ahead(2, 8, {});
  ahead.schedule(key(3), root_.get(), rootFacts(), {"locked", "gone", "plain.txt", "d1"});
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  if (lockedFails) {
    EXPECT_EQ(ahead.take(key(3), "locked"), nullptr);
  }
  EXPECT_EQ(ahead.take(key(3), "gone"), nullptr);
  EXPECT_EQ(ahead.take(key(3), "plain.txt"), nullptr) << "not a directory";
  const std::unique_ptr<ReadAheadResult> d1 = ahead.take(key(3), "d1");
  ASSERT_NE(d1, nullptr) << "the failures beside it cost it nothing";
  EXPECT_EQ(shown(d1->listing), direct("d1"));
}

std::size_t openDescriptors() {
  std::size_t count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    ++count;
  }
  return count;
}

TEST_F(HostReadAhead, FewDescriptorsWhateverIsScheduled) {
  const std::size_t before = openDescriptors();
  {
    ReadAhead ahead(1, 2, {});
    for (std::uint64_t parent = 100; parent < 140; ++parent) {
      ahead.schedule(key(parent), root_.get(), rootFacts(), names());
    }
    // The batches that may still start (16), the window (2), and what the
    // one worker reads at the moment.
    EXPECT_LE(openDescriptors(), before + 16 + 2 + 2);
    const std::unique_ptr<ReadAheadResult> newest = ahead.take(key(139), "d0");
    if (newest != nullptr) {
      EXPECT_EQ(shown(newest->listing), direct("d0"));
    }
  }
  EXPECT_EQ(openDescriptors(), before) << "everything closed with the read-ahead";
}

}  // namespace
}  // namespace vex::posix

namespace vex::posix {
namespace {

// The whole program: with directories read ahead the listing is byte for
// byte the one a single thread gives, on a tree with links, hidden entries
// and directories that may not be read.
TEST(HostReadAheadListing, ManyThreadsListWhatOneThreadLists) {
  test::TempTree tree;
  // Listed from top/, so that ".." is a directory nobody else writes to.
  tree.dir("top");
  for (int i = 0; i < 30; ++i) {
    const std::string dir = "top/dir" + std::to_string(i);
    tree.dir(dir);
    tree.dir(dir + "/Sub Directory " + std::to_string(i));
    tree.dir(dir + "/Sub Directory " + std::to_string(i) + "/deeper");
    tree.file(dir + "/Sub Directory " + std::to_string(i) + "/deeper/file.txt", i);
    tree.file(dir + "/.hidden file", 3);
    tree.dir(dir + "/.hidden dir");
    tree.file(dir + "/.hidden dir/inside.txt", 4);
    tree.link("..", dir + "/loop");
    tree.link("../dir0", dir + "/to dir0");
  }
  tree.dir("top/locked");
  tree.file("top/locked/secret.txt");
  ASSERT_EQ(::chmod((tree.path() / "top/locked").c_str(), 0), 0);
  for (const char* switches : {"/E", "/E +H +S", "/E /B", "/E /L"}) {
    std::vector<std::string> outputs;
    for (const char* jobs : {"--jobs=1", "--jobs=8", "--jobs=3"}) {
      test::RunOptions options;
      options.args = {jobs};
      for (std::string_view rest = switches; !rest.empty();) {
        const std::size_t blank = rest.find(' ');
        options.args.emplace_back(rest.substr(0, blank));
        rest = blank == std::string_view::npos ? std::string_view() : rest.substr(blank + 1);
      }
      options.cwd = tree.path() / "top";
      // As root every directory could be read.
      options.asNobody = ::geteuid() == 0 && test::whyNobodyCannotRun().empty();
      const test::RunResult r = test::runBinary(options);
      ASSERT_TRUE(r.exited) << test::describe(r);
      outputs.push_back(test::withoutFreeSpace(r.out) + "|" + std::to_string(r.status) + "|" +
                        r.err);
    }
    EXPECT_EQ(outputs[1], outputs[0]) << switches;
    EXPECT_EQ(outputs[2], outputs[0]) << switches;
  }
  ::chmod((tree.path() / "top/locked").c_str(), 0755);
}

}  // namespace
}  // namespace vex::posix
