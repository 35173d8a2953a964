// Directories read ahead by worker threads are the directories as the walk
// would read them itself, and the window, cancelling and taking out of turn
// never lose or mix them up.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/posix/outside_exchanges.h"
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
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      // Every one is handed over, those beyond the window read when asked for.
      for (const std::string& name : names()) {
        std::unique_ptr<ReadAheadResult> result = ahead.take(key(7), name, root_.get());
        ASSERT_NE(result, nullptr) << name;
        EXPECT_EQ(shown(result->listing), direct(name)) << name;
        EXPECT_GE(result->fd.get(), 0);
      }
      EXPECT_EQ(ahead.take(key(7), "d0", root_.get()), nullptr) << "taken once only";
    }
  }
}

// A file rewritten in place leaves its directory's stamp as it was: what
// was read ahead before anything went out or came in is read again, as the
// walk itself would read it now, and so is all else read before that.
// Output written at once is no wait: nobody outside can be sure a change of
// theirs comes before the walk reads on. A wait (a key, a prompt, a reader
// that held the output back) makes all that was read ahead before it old.
TEST_F(HostReadAhead, WhatWasReadBeforeAWaitIsReadAgain) {
  ReadAhead ahead(4, 64, {});
  ahead.schedule(key(7), root_.get(), rootFacts(), names());
  std::this_thread::sleep_for(std::chrono::milliseconds(100));  // all of them read
  const auto rewrite = [&](const std::string& dir) {
    std::ofstream(tree_.path() / dir / "File number 0.txt") << "eleven byte";
  };
  rewrite("d3");
  rewrite("d20");
  noteOutsideExchange();
  EXPECT_NE(shown(ahead.take(key(7), "d3", root_.get())->listing), direct("d3"))
      << "no wait, and the test shows nothing unless it was read before";
  noteOutsideWait();
  for (const std::string name : {"d20", "d5"}) {
    const std::unique_ptr<ReadAheadResult> result = ahead.take(key(7), name, root_.get());
    ASSERT_NE(result, nullptr) << name;
    EXPECT_EQ(shown(result->listing), direct(name)) << name;
  }
}

TEST_F(HostReadAhead, RoomMadeInAFullWindowIsFilledBeforeTheWalkAsks) {
  // A directory moved away once it was read ahead is still handed over;
  // one the workers left for the walk is not there for it any more.
  const auto moveAway = [&](const std::string& name) {
    ASSERT_EQ(renameat(root_.get(), name.c_str(), root_.get(), ("gone-" + name).c_str()), 0);
  };
  const auto settleDown = [] { std::this_thread::sleep_for(std::chrono::milliseconds(100)); };
  {
    ReadAhead ahead(4, 2, {});
    ahead.schedule(key(1), root_.get(), rootFacts(), {"d0", "d1", "d2", "d3"});
    settleDown();  // the window holds d0 and d1
    ASSERT_NE(ahead.take(key(1), "d0", root_.get()), nullptr);
    settleDown();  // room for one: d2
    moveAway("d2");
    ASSERT_NE(ahead.take(key(1), "d1", root_.get()), nullptr);
    EXPECT_NE(ahead.take(key(1), "d2", root_.get()), nullptr) << "read when room was made";
  }
  ReadAhead ahead(4, 2, {});
  ahead.schedule(key(2), root_.get(), rootFacts(), {"d10", "d11"});
  ahead.schedule(key(3), root_.get(), rootFacts(), {"d20", "d21"});
  settleDown();  // the window is full, with one or both of key(3)'s
  ahead.cancel(key(3));
  settleDown();  // what it held makes room for the rest of key(2)'s
  moveAway("d10");
  moveAway("d11");
  for (const char* name : {"d10", "d11"}) {
    EXPECT_NE(ahead.take(key(2), name, root_.get()), nullptr) << name;
  }
}

TEST_F(HostReadAhead, OutOfTurnCancelledAndUnknownDirectoriesAreLeftToTheWalk) {
  ReadAhead ahead(2, 4, {});
  EXPECT_EQ(ahead.take(key(1), "d0", root_.get()), nullptr) << "nothing scheduled";
  ahead.schedule(key(1), root_.get(), rootFacts(), names());
  EXPECT_EQ(ahead.take(key(2), "d0", root_.get()), nullptr) << "another parent";
  EXPECT_EQ(ahead.take(key(1), "nosuch", root_.get()), nullptr);
  // Taken from the far end, out of the walk's order: read before anything else.
  for (const char* name : {"d39", "d20", "d38"}) {
    const std::unique_ptr<ReadAheadResult> late = ahead.take(key(1), name, root_.get());
    ASSERT_NE(late, nullptr) << name;
    EXPECT_EQ(shown(late->listing), direct(name)) << name;
  }
  ahead.cancel(key(1));
  EXPECT_EQ(ahead.take(key(1), "d1", root_.get()), nullptr);
  // Scheduled again, the parent reads its directories anew.
  ahead.schedule(key(1), root_.get(), rootFacts(), {"d5", "d6"});
  for (const char* name : {"d5", "d6"}) {
    const std::unique_ptr<ReadAheadResult> again = ahead.take(key(1), name, root_.get());
    ASSERT_NE(again, nullptr) << name;
    EXPECT_EQ(shown(again->listing), direct(name)) << name;
  }
}

TEST_F(HostReadAhead, TheEntriesOfADirectorySlowToExamineAreShared) {
  tree_.dir("wide");
  for (int i = 0; i < 120; ++i) {
    tree_.file("wide/Long File Name " + std::to_string(i) + ".txt", i);
  }
  tree_.dir("wide/Sub Directory");
  tree_.link("../d1", "wide/link to d1");
  // Each entry costs a round trip, as on a network file system; the threads
  // that examine them are counted.
  std::mutex mutex;
  std::set<std::thread::id> examiners;
  const auto slow = [&](int, const char*, bool) {
    std::this_thread::sleep_for(std::chrono::microseconds(300));
    const std::lock_guard lock(mutex);
    examiners.insert(std::this_thread::get_id());
    return -1;
  };
  ReadAhead ahead(4, 8, slow);
  ahead.schedule(key(5), root_.get(), rootFacts(), {"wide", "d3"});
  const std::unique_ptr<ReadAheadResult> wide = ahead.take(key(5), "wide", root_.get());
  ASSERT_NE(wide, nullptr);
  EXPECT_EQ(shown(wide->listing), direct("wide"));
  const std::lock_guard lock(mutex);
  EXPECT_GE(examiners.size(), 3u) << "one directory, several workers";
}

TEST_F(HostReadAhead, DotNamedDirectoriesAreReadAheadOnceTheWalkEntersThem) {
  tree_.dir("d2/.another");
  tree_.dir("d2/Visible");
  tree_.link("Visible", "d2/link to Visible");
  const Descriptor fd(openat(root_.get(), "d2", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  const DirectoryFacts facts = rootFacts();
  HostListingReader reader;
  Listing listing;
  ASSERT_EQ(reader.read(fd.get(), &facts, &facts, listing), 0);
  const auto sorted = [](std::vector<std::string> names) {
    std::sort(names.begin(), names.end());
    return names;
  };
  // Never ".", "..", a link or a file.
  EXPECT_EQ(sorted(subdirectoriesToReadAhead(listing)), (std::vector<std::string>{"Visible"}));
  EXPECT_EQ(sorted(subdirectoriesToReadAhead(listing, 0, true)),
            (std::vector<std::string>{".another", ".hidden", "Visible"}));
}

// The reader names the entries in byte order through links lent by the
// entries; the namer on its own takes any order and keeps its own links. Both
// must give the same short names, and the links among many names (a bit each)
// must be followed whichever byte of bits they fall in.
TEST(HostListingNames, TheReaderNamesAsTheNamerDoesAndFollowsEveryLink) {
  TempTree tree;
  std::vector<std::string> names = {
      "readme.txt",       "README.TXT",       "ReadMe.txt", "LONGNA~1.TXT",
      "longname one.txt", "longname two.txt", "target",     "Dir"};
  tree.dir("Dir");
  tree.file("target", 7);
  for (const std::string& name : names) {
    if (name != "Dir" && name != "target") tree.file(name, 1);
  }
  // Stems that share their first five characters meet at ~10 and above.
  for (int i = 0; i < 12; ++i) {
    for (const char* stem : {"abcdefgh", "abcdexyz"}) {
      names.push_back(stem + std::to_string(i) + ".dat");
      tree.file(names.back(), 2);
    }
  }
  // Names the order of host names finds hard: prefixes of one another, the
  // same first four bytes, bytes above 0x7F; and enough of them that the
  // wide directory's order skips the bytes all names share. The namer takes
  // the reader's order as byte order, so a wrong one shows in the short names.
  for (const char* name :
       {"shared", "shared.x", "shared~", "shared\xe9", "sharedA", "a", "ab", "a!", "\xe9t\xe9",
        "\x80", "sharedsharedshared1", "sharedsharedshared"}) {
    names.push_back(name);
    tree.file(name, 3);
  }
  for (int i = 0; i < 40; ++i) {
    names.push_back("shared" + std::to_string(i * 37 % 100) + (i % 3 == 0 ? ".txt" : ""));
    tree.file(names.back(), 4);
  }
  // Links at every place of a byte of bits.
  for (int i = 0; i < 17; ++i) {
    names.push_back("link " + std::to_string(i));
    tree.link(i % 3 == 0 ? "Dir" : i % 3 == 1 ? "target" : "nowhere", names.back());
  }
  const Descriptor fd(::open(tree.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  ASSERT_GE(fd.get(), 0);
  struct stat st {};
  ASSERT_EQ(fstat(fd.get(), &st), 0);
  const DirectoryFacts facts = directoryFacts(st);
  HostListingReader reader;
  Listing listing;
  ASSERT_EQ(reader.read(fd.get(), &facts, &facts, listing), 0);
  ASSERT_EQ(listing.entries().size(), names.size() + 2);

  std::vector<std::string_view> reversed(names.begin(), names.end());
  std::sort(reversed.begin(), reversed.end(), std::greater<>());
  std::vector<ShortName> expected(reversed.size());
  ShortNamer().assign(reversed, expected);
  for (std::size_t i = 0; i < reversed.size(); ++i) {
    SCOPED_TRACE(std::string(reversed[i]));
    const ListingEntry* entry = listing.findExactName(reversed[i]);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->shortName.view(), expected[i].view());
    // The namer gave its links back; a subdirectory's reference is its note.
    if (reversed[i] == "Dir") {
      ASSERT_NE(entry->ref, 0u);
      struct stat dir {};
      ASSERT_EQ(::stat((tree.path() / "Dir").c_str(), &dir), 0);
      EXPECT_EQ(listing.notes[entry->ref - 1].identity[1], dir.st_ino);
    } else {
      EXPECT_EQ(entry->ref, 0u);
    }
    if (reversed[i].starts_with("link ")) {
      const int number = std::stoi(std::string(reversed[i].substr(5)));
      EXPECT_EQ(entry->linkedDirectory, number % 3 == 0);
      // A link shows its target; one that leads nowhere is the small file it is.
      const std::uint64_t size = number % 3 == 0   ? 0
                                 : number % 3 == 1 ? 7
                                                   : std::string("nowhere").size();
      EXPECT_EQ(entry->size, size);
    }
  }
  EXPECT_EQ(listing.lookup("README.TXT")->shortName.view(), "README.TXT");
  EXPECT_EQ(listing.lookup("LONGNA~1.TXT")->shortName.view(), "LONGNA~1.TXT");
}

// Short names that are prefixes of others, differ only past their eighth
// byte, fill all twelve bytes or hold bytes above 7Fh (made names then):
// the entries come in the byte order of their short names all the same,
// also in a directory wide enough that its host names are sorted past the
// bytes they all share, and in one whose short names stand in another order
// than its host names.
TEST(HostListingNames, EntriesComeInTheByteOrderOfTheirShortNames) {
  std::vector<std::string> wide = {"shared", "shared.x", "shared~", "shared\xe9", "sharedA"};
  for (int i = 0; i < 80; ++i) {
    wide.push_back("shared" + std::to_string(i * 37 % 100) + (i % 3 == 0 ? ".txt" : ""));
  }
  // In byte order every upper-case host name stands before every lower-case
  // one; upper-cased, the lower-case ones belong first: far too many out of
  // place to move one at a time.
  std::vector<std::string> mixedCase;
  for (int i = 0; i < 40; ++i) {
    mixedCase.push_back("Zone" + std::to_string(i));
    mixedCase.push_back("apple" + std::to_string(i));
  }
  const std::vector<std::vector<std::string>> directories = {{"b",
                                                              "ba",
                                                              "ab",
                                                              "a",
                                                              "abc",
                                                              "abcd",
                                                              "abcde",
                                                              "abcd~",
                                                              "a!",
                                                              "a.b",
                                                              "abcdefgh.txt",
                                                              "abcdefgh.tx",
                                                              "abcdefgh.t",
                                                              "abcdefgh",
                                                              "abcdefg1.txt",
                                                              "abcdefgh.tzz",
                                                              "\xe9t\xe9",
                                                              "\xe9t\xe8",
                                                              "zz",
                                                              "Z1",
                                                              "same prefix 1",
                                                              "same prefix 2",
                                                              "same prefix 10",
                                                              "~a"},
                                                             wide,
                                                             mixedCase};
  for (const std::vector<std::string>& names : directories) {
    TempTree tree;
    for (const std::string& name : names) tree.file(name, 1);
    const Descriptor fd(::open(tree.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    ASSERT_GE(fd.get(), 0);
    HostListingReader reader;
    Listing listing;
    ASSERT_EQ(reader.read(fd.get(), nullptr, nullptr, listing), 0);
    const auto entries = listing.entries();
    ASSERT_EQ(entries.size(), names.size());
    for (std::size_t i = 1; i < entries.size(); ++i) {
      SCOPED_TRACE(std::string(entries[i].shortName.view()));
      EXPECT_LT(entries[i - 1].shortName.view(), entries[i].shortName.view());
    }
    for (const std::string& name : names) {
      const ListingEntry* entry = listing.findExactName(name);
      ASSERT_NE(entry, nullptr) << name;
      EXPECT_EQ(entry->ref, 0u) << name;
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
    EXPECT_EQ(ahead.take(key(3), "locked", root_.get()), nullptr);
  }
  EXPECT_EQ(ahead.take(key(3), "gone", root_.get()), nullptr);
  EXPECT_EQ(ahead.take(key(3), "plain.txt", root_.get()), nullptr) << "not a directory";
  const std::unique_ptr<ReadAheadResult> d1 = ahead.take(key(3), "d1", root_.get());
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
    // The first and the last scheduled are still read for the walk, the
    // first (let go for those scheduled after it) through the walk's descriptor.
    for (const std::uint64_t parent : {139, 100}) {
      const std::unique_ptr<ReadAheadResult> taken = ahead.take(key(parent), "d0", root_.get());
      ASSERT_NE(taken, nullptr) << parent;
      EXPECT_EQ(shown(taken->listing), direct("d0"));
    }
    EXPECT_LE(openDescriptors(), before + 16 + 2 + 2);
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
  // Wide enough for its entries to be shared between workers.
  tree.dir("top/wide");
  for (int i = 0; i < 300; ++i) {
    tree.file("top/wide/Long File Name " + std::to_string(i) + ".txt", i);
  }
  tree.dir("top/wide/Below Wide");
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

// A directory changed after the workers read it, before the walk gets
// there, is shown as it is when the walk gets there, as one thread shows it:
// a file added (which moves the directory's stamp) or one rewritten in place
// (which does not) while the walk waits for its output to be read.
TEST(HostReadAheadListing, ADirectoryChangedBeforeTheWalkGetsThereIsShownAsItIsThen) {
  test::TempTree tree;
  tree.dir("top");
  // Its listing fills the pipe and the output buffer: the walk stops there
  // until the output is read, while the directories after it are read ahead.
  tree.dir("top/a first");
  for (int i = 0; i < 12000; ++i) {
    tree.file("top/a first/File " + std::to_string(i) + ".txt");
  }
  for (int i = 0; i < 6; ++i) {
    tree.dir("top/b" + std::to_string(i));
    tree.file("top/b" + std::to_string(i) + "/old.txt", 3);
  }
  const std::filesystem::path b3 = tree.path() / "top/b3";
  // The same times in every run, whatever minute each ran in; the change
  // of the directory still shows in its change time.
  const struct timespec fixed[2] = {{1700000000, 0}, {1700000000, 0}};
  const struct Change {
    const char* what;
    const char* file;
    const char* bytes;
    const char* shows;  // in b3's listing once changed
    bool inDirectory;   // the directory itself changes (its times are set again)
  } changes[] = {
      {"a file added", "NEW.TXT", "new", "NEW      TXT         3 ", true},
      {"a file rewritten", "old.txt", "eleven byte", "OLD      TXT        11 ", false},
  };
  for (const Change& change : changes) {
    std::vector<std::string> outputs;
    for (const char* jobs : {"--jobs=1", "--jobs=4"}) {
      SCOPED_TRACE(std::string(change.what) + ", " + jobs);
      std::filesystem::remove(b3 / "NEW.TXT");
      { std::ofstream(b3 / "old.txt") << "old"; }
      ASSERT_EQ(::utimensat(AT_FDCWD, (b3 / "old.txt").c_str(), fixed, 0), 0);
      ASSERT_EQ(::utimensat(AT_FDCWD, b3.c_str(), fixed, 0), 0);
      const std::string command = "cd '" + (tree.path() / "top").string() +
                                  "' && TZ=UTC LC_ALL=C exec '" VEX_BINARY "' " + jobs + " /E";
      FILE* pipe = ::popen(command.c_str(), "r");
      ASSERT_NE(pipe, nullptr);
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
      { std::ofstream(b3 / change.file) << change.bytes; }
      ASSERT_EQ(::utimensat(AT_FDCWD, (b3 / change.file).c_str(), fixed, 0), 0);
      if (change.inDirectory) {
        ASSERT_EQ(::utimensat(AT_FDCWD, b3.c_str(), fixed, 0), 0);
      }
      std::string out;
      char block[65536];
      for (std::size_t got = 0; (got = std::fread(block, 1, sizeof block, pipe)) > 0;) {
        out.append(block, got);
      }
      EXPECT_EQ(::pclose(pipe), 0);
      const std::size_t header = out.find("\\B3");
      ASSERT_NE(header, std::string::npos);
      const std::string listed = out.substr(header, out.find("Directory of", header) - header);
      EXPECT_NE(listed.find(change.shows), std::string::npos) << listed;
      outputs.push_back(test::withoutFreeSpace(out));
    }
    EXPECT_EQ(outputs[1], outputs[0]) << change.what;
  }
}

// Threads reading ahead never make a run fail or crawl that one thread
// completes: under a limit of the address space (where glibc would reserve
// an arena for each thread), the same bytes as one thread, in a time like
// its own.
TEST(HostReadAheadListing, UnderAnAddressSpaceLimitThreadsListWhatOneThreadLists) {
  if (test::kSanitized) {
    GTEST_SKIP() << "address space limits do not work under ASan";
  }
  test::TempTree tree;
  for (int i = 0; i < 400; ++i) {
    const std::string dir = "dir" + std::to_string(i);
    tree.dir(dir);
    tree.dir(dir + "/below");
    for (int j = 0; j < 30; ++j) {
      tree.file(dir + "/Long File Name " + std::to_string(j) + ".txt", j);
    }
  }
  for (const rlim_t megabytes : {100, 10}) {
    std::string outputs[2];
    std::chrono::duration<double> took[2];
    const char* const jobs[] = {"--jobs=1", "--jobs=8"};
    for (int run = 0; run < 2; ++run) {
      SCOPED_TRACE(std::to_string(megabytes) + " MiB, " + jobs[run]);
      test::RunOptions options;
      options.args = {jobs[run], "/E"};
      options.cwd = tree.path();
      options.limits = {{RLIMIT_AS, megabytes << 20}};
      const auto began = std::chrono::steady_clock::now();
      const test::RunResult r = test::runBinary(options);
      took[run] = std::chrono::steady_clock::now() - began;
      ASSERT_TRUE(r.exited) << test::describe(r);
      EXPECT_EQ(r.status, 0) << r.err;
      outputs[run] = test::withoutFreeSpace(r.out);
    }
    EXPECT_EQ(outputs[1], outputs[0]) << megabytes << " MiB";
    EXPECT_LT(took[1].count(), 3 * took[0].count() + 0.25) << megabytes << " MiB";
  }
}

}  // namespace
}  // namespace vex::posix
