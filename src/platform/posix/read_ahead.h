#pragma once

#include <pthread.h>
#include <sys/stat.h>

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

namespace vex::posix {

/// A directory read ahead of the walk: its descriptor, its stat and its
/// listing, as the walk itself would have read them.
struct ReadAheadResult {
  Descriptor fd;      // O_RDONLY | O_DIRECTORY
  struct stat st {};  // of fd, taken before the entries were read
  Listing listing;    // complete, failure 0
};

/// The subdirectories of the listing from index `from` on that a walk may
/// enter and are worth reading ahead: never "." and "..", nor a link; nor a
/// dot-named one, hidden on the host, which a walk seldom enters and whose
/// reading would fill the window for nothing.
std::vector<std::string> subdirectoriesToReadAhead(const Listing& listing, std::size_t from = 0);

/// Worker threads that read the subdirectories of the directories the walk
/// lists before the walk gets there, and theirs in turn, in the order the
/// walk will want them (depth first: the subdirectories of the directory
/// read last first), within a window of directories read and not yet taken.
/// Directories are known by their identity, so what a worker found below a
/// directory serves the walk when it gets there. Only contents are read ahead; the
/// walk takes them in its own order, so what it shows is what one thread
/// shows. A directory that cannot be read ahead cleanly is left to the walk,
/// which reads it as always and meets its failure itself.
class ReadAhead {
 public:
  /// jobs worker threads (at least 1; fewer, even none, where the system
  /// gives no more); at most `window` directories read ahead and not taken,
  /// each holding a descriptor.
  ReadAhead(unsigned jobs, std::size_t window, HostListingReader::StoredAttribute storedAttribute);
  ~ReadAhead();
  ReadAhead(const ReadAhead&) = delete;
  ReadAhead& operator=(const ReadAhead&) = delete;

  /// Reads the subdirectories `names` of the directory `parent` (open as
  /// parentFd, which is duplicated; its "." as parentFacts) ahead, in this
  /// order, before anything scheduled earlier; nothing when they are being
  /// read ahead already.
  void schedule(const DirKey& parent, int parentFd, const DirectoryFacts& parentFacts,
                std::vector<std::string> names);
  /// The subdirectory `name` of `parent` read ahead, waiting while a worker
  /// reads it. nullptr when it was not scheduled, not started yet (the walk
  /// reads it itself now), or could not be read.
  std::unique_ptr<ReadAheadResult> take(const DirKey& parent, std::string_view name);
  /// Drops what was scheduled below `parent` and not taken.
  void cancel(const DirKey& parent);

 private:
  enum class State : std::uint8_t { queued, skipped, reading, done, failed, taken };

  /// The subdirectories of one directory.
  struct Batch {
    DirKey parent;
    Descriptor parentFd;
    DirectoryFacts parentFacts;
    std::vector<std::string> names;
    std::vector<State> states;
    std::vector<std::unique_ptr<ReadAheadResult>> results;
    std::unordered_map<std::string_view, std::size_t> indexOf;
    std::size_t nextQueued = 0;  // no queued slot before it
    std::size_t reading = 0;     // slots being read from parentFd now
    std::size_t settled = 0;     // slots taken, given up by the walk, or failed
    bool cancelled = false;
    bool exhausted = false;  // no slot will be started any more
  };

  /// Batches that may still start slots, at most: each holds a descriptor.
  static constexpr std::size_t kMostPendingBatches = 16;

  static void* start(void* self);
  void work();
  void workOn();
  /// One more slot of the batch will give nothing any more; a batch with
  /// none left goes. Under the lock.
  void settle(Batch& batch);
  /// Wakes threads for that many new slots.
  void wake(std::size_t slots);
  static std::unique_ptr<ReadAheadResult> read(int parentFd, const DirectoryFacts& parentFacts,
                                               const std::string& name, HostListingReader& reader);
  /// A batch of the subdirectories of parent, read from fd; under the lock.
  void addBatch(const DirKey& parent, Descriptor fd, const DirectoryFacts& parentFacts,
                std::vector<std::string> names);
  /// The batch a worker reads from next and its slot; nullptr when none.
  std::shared_ptr<Batch> nextWork(std::size_t& slot);
  /// No slot of the batch starts any more: its descriptor goes once no
  /// worker reads from it.
  static void exhaust(Batch& batch);

  HostListingReader::StoredAttribute storedAttribute_;
  std::size_t window_;
  std::mutex mutex_;
  std::condition_variable workReady_;  // a slot queued, room in the window, or stopping
  std::condition_variable slotDone_;   // a slot read or failed
  std::map<DirKey, std::shared_ptr<Batch>> byParent_;
  std::vector<std::shared_ptr<Batch>> pending_;  // batches with queued slots, the latest last
  std::size_t held_ = 0;                         // slots reading or done, not taken
  int waiting_ = 0;                              // takers waiting for a slot
  bool stopping_ = false;
  std::vector<pthread_t> workers_;  // reserved up front: adding one never allocates
};

}  // namespace vex::posix
