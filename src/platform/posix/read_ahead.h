#pragma once

#include <pthread.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/drives/listing.h"
#include "platform/posix/descriptor.h"
#include "platform/posix/dir_key.h"
#include "platform/posix/host_listing.h"
#include "platform/posix/outside_exchanges.h"
#include "platform/posix/stop_check.h"

namespace vex::posix {

/// A directory read ahead of the walk: its descriptor, its stat and its
/// listing, as the walk itself would have read them.
struct ReadAheadResult {
  Descriptor fd;      // O_RDONLY | O_DIRECTORY
  struct stat st {};  // of fd, taken before the entries were read
  Listing listing;    // complete, failure 0
  // outsideWaitCount() before the directory was opened: while the program
  // has not waited for the outside since, the listing serves the walk now.
  std::uint64_t seen = 0;
};

/// The subdirectories of the listing from index `from` on that a walk may
/// enter and are worth reading ahead: never "." and "..", nor a link; nor,
/// unless dotNamed, a dot-named one, hidden on the host, which a walk
/// seldom enters and whose reading would fill the window for nothing.
std::vector<std::string> subdirectoriesToReadAhead(const Listing& listing, std::size_t from = 0,
                                                   bool dotNamed = false);

/// Worker threads that read the subdirectories of the directories the walk
/// lists before the walk gets there, and theirs in turn, in the order the
/// walk will want them (depth first, in the order of the listings), within a
/// window of directories read and not yet taken. Where entries are slow to
/// examine (a stat is a round trip), the workers share the entries of one
/// directory. Directories are known by their identity, so what a worker
/// found below a directory serves the walk when it gets there. Only contents
/// are read ahead; the walk takes them in its own order, so what it shows is
/// what one thread shows. A directory that cannot be read ahead cleanly is
/// left to the walk, which reads it as always and meets its failure itself.
/// Nor is a listing ever older than the walk's own reading would be: one
/// read before the program last waited for the outside (a key, a prompt, a
/// reader holding the output back: outside_exchanges.h) is read again when
/// the walk wants it, and so is every other one read before that wait.
class ReadAhead final : private WaitListener {
 public:
  /// jobs worker threads (at least 1; fewer, even none, where the system
  /// gives no more); at most `window` directories read ahead and not taken,
  /// each holding a descriptor, besides the one the walk waits for.
  ReadAhead(unsigned jobs, std::size_t window, HostListingReader::StoredAttribute storedAttribute);
  /// Ends the workers and waits for them, however long their system calls take.
  ~ReadAhead();
  ReadAhead(const ReadAhead&) = delete;
  ReadAhead& operator=(const ReadAhead&) = delete;

  /// Reads the subdirectories `names` of the directory `parent` (open as
  /// parentFd, which is duplicated; its "." as parentFacts) ahead, in this
  /// order; the walk is in parent now, so they come before anything
  /// scheduled for later. Nothing when they are being read ahead already.
  void schedule(const DirKey& parent, int parentFd, const DirectoryFacts& parentFacts,
                std::vector<std::string> names);
  /// Whether the subdirectories of `parent` are being read ahead already
  /// (a worker found them): the walk need not list them again.
  bool schedules(const DirKey& parent);
  /// The subdirectory `name` of `parent` read ahead, waiting while the
  /// workers read it; one not started yet is read before anything else,
  /// through parentFd (the walk's descriptor of parent) when none is held
  /// for it any more. One read before the last wait for the outside is read
  /// again, with all the others read before it. nullptr when it was not
  /// scheduled or could not be read.
  std::unique_ptr<ReadAheadResult> take(const DirKey& parent, std::string_view name, int parentFd);
  /// Drops what was scheduled below `parent` and not taken.
  void cancel(const DirKey& parent);
  /// From now on take() asks stops, while it waits, whether the walk is to
  /// stop, and then throws StopAsked; null: it waits to the end.
  void watch(StopCheck* stops) { stops_ = stops; }
  /// Ends the workers: each gives up its reading at the next entry, and
  /// those that come back within `grace` are joined. True when all came
  /// back. False when some are still inside a system call (a hung server):
  /// those are left running, still using this object, which must then never
  /// be destroyed; the process is to end without waiting for them
  /// (threadsLeftRunning()).
  bool stop(std::chrono::milliseconds grace);
  /// The walk enters dot-named directories: from now on they are read ahead too.
  void readDotNamed() { dotNamed_ = true; }
  bool readsDotNamed() const { return dotNamed_; }

 private:
  enum class State : std::uint8_t { queued, skipped, reading, done, failed, taken };

  /// What was read before is read again at once, before the walk asks.
  void waited() override;

  /// Where a directory stands in the walk's order: the indices of the
  /// subdirectories that lead to it from where reading ahead began, the
  /// first kPlaceDepth of them. Deeper ones tie, and of those the one found
  /// last goes first, as a walk down a deep chain wants.
  using Place = std::vector<std::uint32_t>;
  static constexpr std::size_t kPlaceDepth = 32;

  /// The subdirectories of one directory.
  struct Batch {
    DirKey parent;
    Descriptor parentFd;
    DirectoryFacts parentFacts;
    Place place;              // the parent's
    std::uint64_t found = 0;  // later batches count higher
    std::vector<std::string> names;
    std::vector<State> states;
    std::vector<std::unique_ptr<ReadAheadResult>> results;
    std::unordered_map<std::string_view, std::size_t> indexOf;
    std::size_t nextQueued = 0;  // no queued slot before it
    std::size_t reading = 0;     // slots being read, which may be read again from parentFd
    std::size_t done = 0;        // slots read and not taken: parentFd reads them again
    std::size_t settled = 0;     // slots taken, given up by the walk, or failed
    std::atomic<bool> cancelled = false;
    bool exhausted = false;  // no slot will be started any more
    bool pending = false;    // in pending_
  };

  /// One directory being read: its entries are examined in parts, by
  /// whichever workers come by, and the one that examines the last finishes it.
  struct Reading {
    std::shared_ptr<Batch> batch;
    std::size_t slot = 0;
    std::unique_ptr<ReadAheadResult> result;
    std::vector<unsigned char> links;       // of the named entries, until it is finished
    std::size_t count = 0;                  // of the named entries
    std::atomic<std::size_t> next = 0;      // the first entry no one examines yet
    std::atomic<std::size_t> examined = 0;  // entries examined, or passed over after a failure
    std::atomic<int> error = 0;
  };

  /// What a worker does next: open a slot of a batch, or examine entries of a reading.
  struct Work {
    std::shared_ptr<Batch> batch;
    std::size_t slot = 0;
    std::shared_ptr<Reading> reading;
  };

  /// A worker waiting for work, woken by itself: a slot queued, room in the
  /// window, or stopping.
  struct Idle {
    std::condition_variable wakeUp;
    bool woken = false;
  };

  /// Batches that may still start slots, at most: each holds a descriptor.
  static constexpr std::size_t kMostPendingBatches = 16;

  static void* start(void* self);
  /// stop() with no limit when grace is null.
  bool endWorkers(const std::chrono::milliseconds* grace);
  void work();
  void workOn();
  /// Whether slot a of one batch comes before slot b of another in the walk's order.
  static bool before(const Batch& a, std::size_t slotA, const Batch& b, std::size_t slotB);
  static Place placeOf(const Batch& batch, std::size_t slot);
  /// One more slot of the batch will give nothing any more; a batch with
  /// none left goes. Under the lock.
  void settle(Batch& batch);
  /// Wakes up to that many idle threads.
  void wake(std::size_t threads);
  /// Wakes idle threads for that many new slots, as far as the window has
  /// room for them beyond what the running threads start. Under the lock.
  void wakeForSlots(std::size_t slots);
  /// Opens the slot's directory, stats it and reads its names; nullptr
  /// when that fails.
  std::shared_ptr<Reading> open(const std::shared_ptr<Batch>& batch, std::size_t slot,
                                HostListingReader& reader);
  /// Examines entries of the reading, part by part, until none are left or
  /// the walk waits for something since wants_ stood at `wants`; the last
  /// part finishes it.
  void examine(const std::shared_ptr<Reading>& reading, HostListingReader& reader, bool opener,
               std::uint64_t wants);
  /// The reading is examined to the end: its listing is finished and handed over.
  void complete(Reading& reading, HostListingReader& reader);
  /// A batch of the subdirectories of parent, read from fd; under the lock.
  void addBatch(const DirKey& parent, Descriptor fd, const DirectoryFacts& parentFacts, Place place,
                std::vector<std::string> names);
  /// Into pending_, within its bound; under the lock.
  void makePending(const std::shared_ptr<Batch>& batch);
  /// The next thing a worker does; empty when there is nothing. Under the lock.
  Work nextWork();
  /// No slot of the batch starts any more: its descriptor goes once no
  /// worker opens from it and no slot read may have to be read again.
  static void exhaust(Batch& batch);
  static void letGoOfParent(Batch& batch);
  /// Every slot read before the last wait for the outside is queued again.
  /// Under the lock.
  void readAgain();

  HostListingReader::StoredAttribute storedAttribute_;
  std::size_t window_;
  std::mutex mutex_;
  std::condition_variable slotDone_;  // a slot read or failed
  std::map<DirKey, std::shared_ptr<Batch>> byParent_;
  std::vector<std::shared_ptr<Batch>> pending_;   // batches with queued slots
  std::vector<std::shared_ptr<Reading>> shared_;  // readings with entries left to examine
  std::shared_ptr<Batch> wanted_;                 // the walk waits for this slot of it
  std::size_t wantedSlot_ = 0;
  std::atomic<std::uint64_t> wants_ = 0;  // counts the walk's waits, for the workers to see
  std::atomic<bool> dotNamed_ = false;
  std::shared_ptr<Batch> walkBatch_;  // the walk took walkSlot_ of it last
  std::size_t walkSlot_ = 0;
  std::uint64_t found_ = 0;
  std::size_t held_ = 0;     // slots reading or done, not taken
  int waiting_ = 0;          // takers waiting for a slot
  std::vector<Idle*> idle_;  // workers waiting for work, the last to wait last
  int alive_ = 0;            // workers that still take work
  bool stopping_ = false;
  std::atomic<bool> quitting_ = false;  // stopping_, for the workers' readings to see
  StopCheck* stops_ = nullptr;          // asked while the walk waits
  bool listening_ = false;              // told of the waits for the outside
  std::vector<pthread_t> workers_;      // reserved up front: adding one never allocates
};

}  // namespace vex::posix
