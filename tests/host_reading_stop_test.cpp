// Stopping the host's waits on a file system: a reading asked to stop gives
// up at its next entry, the walk's wait for a directory read ahead ends on a
// stop, and the end of reading ahead gives its workers only a moment. The
// slow server here is the hook of stored attributes, which a reading calls
// for every entry it examines and which the tests make as slow as they like.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "platform/dos_error.h"
#include "platform/posix/background_thread.h"
#include "platform/posix/host_directory_volume.h"
#include "platform/posix/read_ahead.h"
#include "support/host_run.h"

namespace vex::posix {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Says stop at its at-th look, and counts the looks.
struct StopAt final : StopCheck {
  explicit StopAt(int at) : at(at) {}
  bool stopAsked() override { return ++looks >= at; }
  int at;
  int looks = 0;
};

// A call that does not come back until the gate opens, as a hung server's.
class Gate {
 public:
  void pass() {
    std::unique_lock lock(mutex_);
    ++arrived_;
    changed_.notify_all();
    changed_.wait(lock, [this] { return open_; });
  }
  bool arrived(milliseconds within) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, within, [this] { return arrived_ > 0; });
  }
  void open() {
    {
      const std::lock_guard lock(mutex_);
      open_ = true;
    }
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int arrived_ = 0;
  bool open_ = false;
};

milliseconds since(Clock::time_point start) {
  return std::chrono::duration_cast<milliseconds>(Clock::now() - start);
}

class HostReadingStop : public ::testing::Test {
 protected:
  void SetUp() override {
    for (int i = 0; i < kFiles; ++i) tree_.file("f" + std::to_string(i));
    tree_.dir("sub");
    for (int i = 0; i < kFiles; ++i) tree_.file("sub/g" + std::to_string(i));
    root_ = Descriptor(::open(tree_.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    ASSERT_GE(root_.get(), 0);
  }

  DirectoryFacts rootFacts() const {
    struct stat st {};
    EXPECT_EQ(fstat(root_.get(), &st), 0);
    return directoryFacts(st);
  }
  static DirKey key() { return DirKey{0, 1}; }

  static constexpr int kFiles = 10;
  test::TempTree tree_;
  Descriptor root_;
};

TEST_F(HostReadingStop, AReadingGivesUpAtTheLookThatSaysStop) {
  int examined = 0;
  HostListingReader reader([&examined](int, const char*, bool) {
    ++examined;
    return -1;
  });
  Listing listing;
  // Never told to stop, it looks at least once an entry.
  StopAt never(INT_MAX);
  reader.watch(&never);
  ASSERT_EQ(reader.read(root_.get(), nullptr, nullptr, listing), 0);
  EXPECT_EQ(listing.entries().size(), std::size_t{kFiles + 1});
  EXPECT_GE(never.looks, kFiles + 1);
  // Told at the first look (before any name is read) and at later ones
  // (among the entries examined), it stops there and examines no more.
  for (const int at : {1, 2, 6}) {
    SCOPED_TRACE("stop at look " + std::to_string(at));
    ASSERT_EQ(::lseek(root_.get(), 0, SEEK_SET), 0);
    examined = 0;
    StopAt stop(at);
    reader.watch(&stop);
    EXPECT_EQ(reader.read(root_.get(), nullptr, nullptr, listing), kReadingStopped);
    EXPECT_EQ(stop.looks, at);
    EXPECT_LT(examined, kFiles + 1);
    EXPECT_TRUE(listing.entries().empty());
  }
}

TEST_F(HostReadingStop, TheVolumeThrowsTheStopAndReadsInFullNextTime) {
  HostDirectoryVolume volume(tree_.path().string());
  StopAt stop(4);
  volume.watch(&stop);
  Listing listing;
  EXPECT_THROW(volume.list(volume.root(), listing), StopAsked);
  volume.watch(nullptr);
  volume.list(volume.root(), listing);
  EXPECT_EQ(listing.failure, 0);
  EXPECT_EQ(listing.entries().size(), std::size_t{kFiles + 1}) << "from the first entry again";
}

TEST_F(HostReadingStop, TheWalksWaitForADirectoryReadAheadEndsOnAStop) {
  Gate gate;
  ReadAhead ahead(1, 4, [&gate](int, const char*, bool) {
    gate.pass();
    return -1;
  });
  ahead.schedule(key(), root_.get(), rootFacts(), {"sub"});
  ASSERT_TRUE(gate.arrived(milliseconds(5000)));
  // Should the wait not end, the server answers after all, in 3 s.
  std::promise<void> done;
  std::thread late([&gate, ended = done.get_future()] {
    ended.wait_for(milliseconds(3000));
    gate.open();
  });
  StopAt stop(3);
  ahead.watch(&stop);
  const Clock::time_point began = Clock::now();
  EXPECT_THROW(ahead.take(key(), "sub", root_.get()), StopAsked);
  EXPECT_LT(since(began), milliseconds(1000));
  EXPECT_EQ(stop.looks, 3);
  done.set_value();
  late.join();
}

TEST_F(HostReadingStop, TheEndDoesNotWaitForAWorkerToReadItsDirectoryToTheEnd) {
  // Each entry takes 50 ms: a worker that read on would take half a second.
  auto ahead = std::make_unique<ReadAhead>(1, 4, [](int, const char*, bool) {
    std::this_thread::sleep_for(milliseconds(50));
    return -1;
  });
  ahead->schedule(key(), root_.get(), rootFacts(), {"sub"});
  std::this_thread::sleep_for(milliseconds(60));
  const Clock::time_point began = Clock::now();
  ahead.reset();
  EXPECT_LT(since(began), milliseconds(200));
}

TEST_F(HostReadingStop, TheEndLeavesAWorkerTheServerHoldsAndSaysSo) {
  // The worker and what it uses outlive the test: the process ends with them.
  static Gate held;
  auto ahead = std::make_unique<ReadAhead>(2, 4, [](int, const char*, bool) {
    held.pass();
    return -1;
  });
  ahead->schedule(key(), root_.get(), rootFacts(), {"sub"});
  ASSERT_TRUE(held.arrived(milliseconds(5000)));
  const Clock::time_point began = Clock::now();
  EXPECT_FALSE(ahead->stop(milliseconds(100)));
  EXPECT_LT(since(began), milliseconds(1000));
  EXPECT_TRUE(threadsLeftRunning());
  static ReadAhead* left = ahead.release();
  static_cast<void>(left);
  // Let go, it gives up at the next entry and ends.
  held.open();
}

}  // namespace
}  // namespace vex::posix
