#include "platform/posix/read_ahead.h"

#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <new>

#include "platform/dos_error.h"
#include "platform/find_record.h"
#include "platform/posix/background_thread.h"
#include "platform/posix/outside_exchanges.h"

namespace vex::posix {

namespace {

// A worker needs little stack: a small one keeps the threads cheap where
// memory is short.
constexpr std::size_t kWorkerStack = 256 * 1024;

// Entries examined at a time in a directory whose entries are shared.
constexpr std::size_t kPart = 4;

// Entries that take this long each to examine are round trips (a network or
// FUSE file system), not looks into the kernel's cache: the idle workers are
// then woken to help with the rest of their directory.
constexpr std::int64_t kSlowEntryNanoseconds = 20 * 1000;

// How often the walk, waiting for a directory read ahead, looks whether it is
// to stop: a key or a signal ends the wait within this.
constexpr std::chrono::milliseconds kStopLook{20};

// What the workers' readings ask: whether the workers are to end.
class Quitting final : public StopCheck {
 public:
  explicit Quitting(const std::atomic<bool>& flag) : flag_(flag) {}
  bool stopAsked() override { return flag_.load(std::memory_order_relaxed); }

 private:
  const std::atomic<bool>& flag_;
};

std::int64_t nanoseconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return std::int64_t{now.tv_sec} * 1000000000 + now.tv_nsec;
}

}  // namespace

ReadAhead::ReadAhead(unsigned jobs, std::size_t window,
                     HostListingReader::StoredAttribute storedAttribute)
    : storedAttribute_(std::move(storedAttribute)), window_(std::max<std::size_t>(1, window)) {
  workers_.reserve(std::max(1U, jobs));
  idle_.reserve(std::max(1U, jobs));
  // One over the bound before it is trimmed: making a batch pending never allocates.
  pending_.reserve(kMostPendingBatches + 1);
  // Signals are for the main thread, which keeps the terminal: no worker
  // ever takes one. Threads that cannot be had are simply fewer.
  {
    const std::lock_guard lock(mutex_);
    for (unsigned i = 0; i < std::max(1U, jobs); ++i) {
      pthread_t thread;
      if (!startBackgroundThread(thread, kWorkerStack, &ReadAhead::start, this)) break;
      workers_.push_back(thread);
      ++alive_;
    }
  }
  // Not under the lock: the listeners' lock is taken first, as a wait takes it.
  if (!workers_.empty()) {
    try {
      listenToWaits(*this);
      listening_ = true;
    } catch (const std::bad_alloc&) {
      // Then what went old is read again when the walk wants it.
    }
  }
}

void ReadAhead::waited() {
  const std::lock_guard lock(mutex_);
  readAgain();
}

void* ReadAhead::start(void* self) {
  static_cast<ReadAhead*>(self)->work();
  return nullptr;
}

ReadAhead::~ReadAhead() { endWorkers(nullptr); }

bool ReadAhead::stop(std::chrono::milliseconds grace) { return endWorkers(&grace); }

bool ReadAhead::endWorkers(const std::chrono::milliseconds* grace) {
  // Outside the lock, which a wait takes after the listeners' own.
  if (listening_) {
    stopListeningToWaits(*this);
    listening_ = false;
  }
  if (workers_.empty()) {
    return true;
  }
  std::unique_lock lock(mutex_);
  stopping_ = true;
  quitting_.store(true, std::memory_order_relaxed);
  wake(idle_.size());
  // A worker that ends tells the waiters.
  ++waiting_;
  const auto ended = [&] { return alive_ == 0; };
  bool all = true;
  if (grace == nullptr) {
    slotDone_.wait(lock, ended);
  } else {
    all = slotDone_.wait_for(lock, *grace, ended);
  }
  --waiting_;
  lock.unlock();
  for (const pthread_t worker : workers_) {
    if (all) {
      pthread_join(worker, nullptr);
    } else {
      pthread_detach(worker);
    }
  }
  workers_.clear();
  if (!all) {
    noteThreadsLeftRunning();
  }
  return all;
}

std::vector<std::string> subdirectoriesToReadAhead(const Listing& listing, std::size_t from,
                                                   bool dotNamed) {
  std::vector<std::string> names;
  const auto entries = listing.entries();
  for (std::size_t i = from; i < entries.size(); ++i) {
    const ListingEntry& entry = entries[i];
    const std::string_view name = listing.longName(entry);
    if ((entry.attribute & kDirectory) == 0 || entry.linkedDirectory || name.empty() ||
        (name[0] == '.' && (!dotNamed || name == "." || name == ".."))) {
      continue;
    }
    names.emplace_back(name);
  }
  return names;
}

bool ReadAhead::before(const Batch& a, std::size_t slotA, const Batch& b, std::size_t slotB) {
  if (&a == &b) {
    return slotA < slotB;
  }
  const std::size_t lengthA = a.place.size() + (a.place.size() < kPlaceDepth ? 1 : 0);
  const std::size_t lengthB = b.place.size() + (b.place.size() < kPlaceDepth ? 1 : 0);
  for (std::size_t i = 0; i < std::min(lengthA, lengthB); ++i) {
    const std::size_t stepA = i < a.place.size() ? a.place[i] : slotA;
    const std::size_t stepB = i < b.place.size() ? b.place[i] : slotB;
    if (stepA != stepB) {
      return stepA < stepB;
    }
  }
  if (lengthA != lengthB) {
    return lengthA < lengthB;
  }
  return a.found > b.found;
}

ReadAhead::Place ReadAhead::placeOf(const Batch& batch, std::size_t slot) {
  Place place = batch.place;
  if (place.size() < kPlaceDepth) {
    place.push_back(static_cast<std::uint32_t>(slot));
  }
  return place;
}

void ReadAhead::schedule(const DirKey& parent, int parentFd, const DirectoryFacts& parentFacts,
                         std::vector<std::string> names) {
  if (names.empty()) {
    return;
  }
  const std::size_t count = names.size();
  {
    const std::lock_guard lock(mutex_);
    if (byParent_.contains(parent)) {
      return;  // a worker got there first
    }
  }
  Descriptor fd(fcntl(parentFd, F_DUPFD_CLOEXEC, 0));
  if (fd.get() < 0) {
    return;  // no descriptor to spare: the walk reads them itself
  }
  const std::lock_guard lock(mutex_);
  // The walk is in parent: right after the directory it took last.
  addBatch(parent, std::move(fd), parentFacts,
           walkBatch_ != nullptr ? placeOf(*walkBatch_, walkSlot_) : Place(), std::move(names));
  wakeForSlots(count);
}

bool ReadAhead::schedules(const DirKey& parent) {
  const std::lock_guard lock(mutex_);
  return byParent_.contains(parent);
}

void ReadAhead::addBatch(const DirKey& parent, Descriptor fd, const DirectoryFacts& parentFacts,
                         Place place, std::vector<std::string> names) {
  if (byParent_.contains(parent)) {
    return;
  }
  auto batch = std::make_shared<Batch>();
  batch->parentFd = std::move(fd);
  batch->parent = parent;
  batch->parentFacts = parentFacts;
  batch->place = std::move(place);
  batch->found = ++found_;
  batch->names = std::move(names);
  batch->states.assign(batch->names.size(), State::queued);
  batch->results.resize(batch->names.size());
  for (std::size_t i = 0; i < batch->names.size(); ++i) {
    batch->indexOf.emplace(batch->names[i], i);
  }
  byParent_[parent] = batch;
  makePending(batch);
}

void ReadAhead::makePending(const std::shared_ptr<Batch>& batch) {
  if (!batch->pending) {
    batch->pending = true;
    pending_.push_back(batch);
  }
  // The walk reads what is furthest ahead itself; it gets there last.
  while (pending_.size() > kMostPendingBatches) {
    auto furthest = pending_.end();
    for (auto at = pending_.begin(); at != pending_.end(); ++at) {
      const Batch& candidate = **at;
      if (*at != wanted_ &&
          (furthest == pending_.end() ||
           before(**furthest, (*furthest)->nextQueued, candidate, candidate.nextQueued))) {
        furthest = at;
      }
    }
    (*furthest)->pending = false;
    exhaust(**furthest);
    pending_.erase(furthest);
  }
}

void ReadAhead::wake(std::size_t threads) {
  // Waking every thread for one directory costs more than reading it. The
  // one that went idle last goes first: its processor is still awake and
  // its cache warm, where the one idle longest has to be brought back.
  for (std::size_t i = 0; i < threads && !idle_.empty(); ++i) {
    Idle& idle = *idle_.back();
    idle_.pop_back();
    idle.woken = true;
    idle.wakeUp.notify_one();
  }
}

void ReadAhead::wakeForSlots(std::size_t slots) {
  // Each running worker starts a slot itself when it is done, and a slot
  // beyond the window starts no one: a thread woken for it finds nothing,
  // and on a tree of small directories those wake-ups cost more than the
  // reading.
  const std::size_t room = held_ < window_ ? window_ - held_ : 0;
  const std::size_t running = static_cast<std::size_t>(alive_) - idle_.size();
  if (room <= running) {
    return;
  }
  wake(std::min(slots, room - running));
}

void ReadAhead::settle(Batch& batch) {
  // Nothing left to give: a deep walk would otherwise keep one per level.
  if (++batch.settled < batch.states.size() || batch.cancelled) {
    return;
  }
  exhaust(batch);
  if (const auto at = byParent_.find(batch.parent);
      at != byParent_.end() && at->second.get() == &batch) {
    byParent_.erase(at);
  }
}

void ReadAhead::exhaust(Batch& batch) {
  batch.exhausted = true;
  letGoOfParent(batch);
}

void ReadAhead::letGoOfParent(Batch& batch) {
  if (batch.exhausted && batch.reading == 0 && batch.done == 0) {
    batch.parentFd = Descriptor();
  }
}

void ReadAhead::readAgain() {
  std::size_t again = 0;
  for (const auto& [key, batch] : byParent_) {
    if (batch->cancelled || batch->done == 0 || batch->parentFd.get() < 0) {
      continue;
    }
    for (std::size_t i = 0; i < batch->states.size(); ++i) {
      if (batch->states[i] != State::done || noWaitSince(batch->results[i]->seen)) {
        continue;
      }
      batch->results[i].reset();
      batch->states[i] = State::queued;
      --batch->done;
      --held_;
      batch->nextQueued = std::min(batch->nextQueued, i);
      batch->exhausted = false;
      ++again;
    }
    if (!batch->exhausted) {
      makePending(batch);
    }
  }
  wakeForSlots(again);
}

ReadAhead::Work ReadAhead::nextWork() {
  // What the walk waits for comes first, window or not.
  if (wanted_ != nullptr && !wanted_->cancelled && wanted_->parentFd.get() >= 0 &&
      wanted_->states[wantedSlot_] == State::queued) {
    return Work{wanted_, wantedSlot_, nullptr};
  }
  Work best;
  const Batch* bestBatch = nullptr;
  std::size_t bestSlot = 0;
  const auto consider = [&](const std::shared_ptr<Batch>& batch, std::size_t slot,
                            const std::shared_ptr<Reading>& reading) {
    if (bestBatch == nullptr || before(*batch, slot, *bestBatch, bestSlot)) {
      bestBatch = batch.get();
      bestSlot = slot;
      best = Work{reading == nullptr ? batch : nullptr, slot, reading};
    }
  };
  for (auto at = shared_.begin(); at != shared_.end();) {
    // Failed or cancelled ones stay until their parts are passed over.
    const Reading& reading = **at;
    if (reading.next.load(std::memory_order_relaxed) >= reading.count) {
      at = shared_.erase(at);
      continue;
    }
    consider(reading.batch, reading.slot, *at);
    ++at;
  }
  if (held_ >= window_) {
    return best;
  }
  for (auto at = pending_.begin(); at != pending_.end();) {
    Batch& batch = **at;
    while (batch.nextQueued < batch.states.size() &&
           batch.states[batch.nextQueued] != State::queued) {
      ++batch.nextQueued;
    }
    if (batch.cancelled || batch.exhausted || batch.nextQueued >= batch.states.size()) {
      batch.pending = false;
      exhaust(batch);
      at = pending_.erase(at);
      continue;
    }
    consider(*at, batch.nextQueued, nullptr);
    ++at;
  }
  return best;
}

std::unique_ptr<ReadAheadResult> ReadAhead::take(const DirKey& parent, std::string_view name,
                                                 int parentFd) {
  std::unique_lock lock(mutex_);
  const auto found = byParent_.find(parent);
  if (found == byParent_.end()) {
    return nullptr;
  }
  const std::shared_ptr<Batch> batch = found->second;
  const auto index = batch->indexOf.find(name);
  if (index == batch->indexOf.end()) {
    return nullptr;
  }
  const std::size_t slot = index->second;
  walkBatch_ = batch;
  walkSlot_ = slot;
  const auto skip = [&] {
    batch->states[slot] = State::skipped;
    settle(*batch);
    letGoOfParent(*batch);
    return nullptr;
  };
  for (bool again = false;; again = true) {
    if (batch->states[slot] == State::queued) {
      if (alive_ == 0) {
        return skip();
      }
      if (batch->parentFd.get() < 0) {
        // Its batch was let go for those nearer the walk: the walk's descriptor serves.
        batch->parentFd = Descriptor(fcntl(parentFd, F_DUPFD_CLOEXEC, 0));
        if (batch->parentFd.get() < 0) {
          return skip();
        }
      }
      // Wanted first: the bound of pending batches never lets this one go.
      wanted_ = batch;
      wantedSlot_ = slot;
      batch->exhausted = false;
      makePending(batch);
      wake(1);
    }
    if (batch->states[slot] == State::queued || batch->states[slot] == State::reading) {
      // Wanted first also when a reading now under way has to be read again.
      wanted_ = batch;
      wantedSlot_ = slot;
      // The workers come back from whatever they read for later.
      wants_.fetch_add(1, std::memory_order_relaxed);
      ++waiting_;
      const auto ready = [&] {
        const State state = batch->states[slot];
        return (state != State::queued && state != State::reading) || alive_ == 0;
      };
      if (stops_ == nullptr) {
        slotDone_.wait(lock, ready);
      }
      // A slow server may take long for it: a stop asked meanwhile ends the wait.
      while (stops_ != nullptr && !slotDone_.wait_for(lock, kStopLook, ready)) {
        lock.unlock();
        const bool stop = stops_->stopAsked();
        lock.lock();
        if (stop && !ready()) {
          --waiting_;
          if (wanted_ == batch && wantedSlot_ == slot) {
            wanted_.reset();
          }
          throw StopAsked{};
        }
      }
      --waiting_;
    }
    if (wanted_ == batch && wantedSlot_ == slot) {
      wanted_.reset();
    }
    if (batch->states[slot] == State::queued) {
      return skip();
    }
    if (batch->states[slot] != State::done) {
      // Failed, or no worker is left to end its reading.
      return nullptr;
    }
    if (noWaitSince(batch->results[slot]->seen)) {
      break;
    }
    // Read before the program waited for the outside, where someone may have
    // changed it: read again, as one thread reads it now; read again and old
    // again (which the walk's own thread cannot make happen), the walk
    // reads it itself.
    if (again) {
      batch->results[slot].reset();
      --batch->done;
      --held_;
      wakeForSlots(1);
      return skip();
    }
    if (batch->parentFd.get() < 0) {
      batch->parentFd = Descriptor(fcntl(parentFd, F_DUPFD_CLOEXEC, 0));
    }
    readAgain();
  }
  std::unique_ptr<ReadAheadResult> result = std::move(batch->results[slot]);
  batch->states[slot] = State::taken;
  --batch->done;
  --held_;
  settle(*batch);
  letGoOfParent(*batch);
  wakeForSlots(1);  // one slot of the window is free
  return result;
}

void ReadAhead::cancel(const DirKey& parent) {
  std::vector<std::unique_ptr<ReadAheadResult>> gone;  // closed outside the lock
  {
    const std::lock_guard lock(mutex_);
    const auto found = byParent_.find(parent);
    if (found == byParent_.end()) {
      return;
    }
    Batch& batch = *found->second;
    batch.cancelled = true;
    exhaust(batch);
    if (wanted_ == found->second) {
      wanted_.reset();
    }
    for (std::size_t i = 0; i < batch.states.size(); ++i) {
      if (batch.states[i] == State::done) {
        gone.push_back(std::move(batch.results[i]));
        batch.states[i] = State::taken;
        --batch.done;
        --held_;
      }
    }
    letGoOfParent(batch);
    byParent_.erase(found);
    if (!gone.empty()) {
      wakeForSlots(gone.size());  // room in the window again
    }
  }
}

std::shared_ptr<ReadAhead::Reading> ReadAhead::open(const std::shared_ptr<Batch>& batch,
                                                    std::size_t slot, HostListingReader& reader) {
  auto reading = std::make_shared<Reading>();
  reading->batch = batch;
  reading->slot = slot;
  reading->result = std::make_unique<ReadAheadResult>();
  ReadAheadResult& result = *reading->result;
  // Before anything is looked at: a wait after this makes it old.
  result.seen = outsideWaitCount();
  result.fd = Descriptor(openat(batch->parentFd.get(), batch->names[slot].c_str(),
                                O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (result.fd.get() < 0 || fstat(result.fd.get(), &result.st) != 0) {
    return nullptr;
  }
  const DirectoryFacts self = directoryFacts(result.st);
  if (reader.readNames(result.fd.get(), &self, &batch->parentFacts, result.listing, reading->links,
                       reading->count) != 0) {
    return nullptr;
  }
  return reading;
}

void ReadAhead::examine(const std::shared_ptr<Reading>& reading, HostListingReader& reader,
                        bool opener, std::uint64_t wants) {
  Reading& at = *reading;
  const std::size_t count = at.count;
  // Others may go on with what is left once it is shared; the opener times
  // its first part, to learn whether help is worth waking.
  bool shared = !opener;
  bool first = opener;
  for (;;) {
    const std::size_t from = at.next.fetch_add(kPart, std::memory_order_relaxed);
    if (from >= count) {
      return;
    }
    const std::size_t to = std::min(count, from + kPart);
    std::size_t claimed = to - from;
    if (at.error.load(std::memory_order_relaxed) == 0 && !at.batch->cancelled) {
      const std::int64_t began = first ? nanoseconds() : 0;
      if (const int error =
              reader.examine(at.result->fd.get(), at.result->listing, at.links, count, from, to);
          error != 0) {
        int none = 0;
        at.error.compare_exchange_strong(none, error);
      } else if (first && to < count) {
        const bool slow =
            (nanoseconds() - began) / static_cast<std::int64_t>(claimed) >= kSlowEntryNanoseconds;
        const std::lock_guard lock(mutex_);
        try {
          shared_.push_back(reading);
          shared = true;
        } catch (const std::bad_alloc&) {
          // Then the opener examines them all itself.
        }
        if (shared && slow) {
          wake((count - to + kPart - 1) / kPart);
        }
      }
      first = false;
    }
    if (at.error.load(std::memory_order_relaxed) != 0 || at.batch->cancelled) {
      // Nothing more is worth examining: what is left is passed over at once.
      if (const std::size_t rest = at.next.exchange(count, std::memory_order_relaxed);
          rest < count) {
        claimed += count - rest;
      }
    }
    // The examining of every part happens before the finishing.
    if (at.examined.fetch_add(claimed, std::memory_order_acq_rel) + claimed == count) {
      complete(at, reader);
      return;
    }
    if (shared && wants_.load(std::memory_order_relaxed) != wants) {
      // The walk waits for something: back to see what comes first; whoever
      // comes by goes on with what is left here.
      return;
    }
  }
}

void ReadAhead::complete(Reading& reading, HostListingReader& reader) {
  std::unique_ptr<ReadAheadResult> result = std::move(reading.result);
  Batch& batch = *reading.batch;
  std::vector<std::string> below;
  Descriptor belowFd;
  if (reading.error.load(std::memory_order_relaxed) != 0 || batch.cancelled) {
    result.reset();
  } else {
    try {
      // Not needed any more: not held while a wide directory is named.
      reading.links = std::vector<unsigned char>();
      reader.finish(result->listing, reading.count);
      // And what lies below it, before the walk asks.
      below = subdirectoriesToReadAhead(result->listing, 0, dotNamed_);
      if (!below.empty()) {
        belowFd = Descriptor(fcntl(result->fd.get(), F_DUPFD_CLOEXEC, 0));
      }
    } catch (const std::bad_alloc&) {
      result.reset();
    }
  }
  reading.links = std::vector<unsigned char>();
  std::unique_lock lock(mutex_);
  --batch.reading;
  if (batch.cancelled) {
    batch.states[reading.slot] = State::taken;
    --held_;
    letGoOfParent(batch);
    const bool waited = waiting_ > 0;
    lock.unlock();
    result.reset();
    if (waited) {
      slotDone_.notify_all();
    }
    return;
  }
  if (result != nullptr && belowFd.get() >= 0) {
    try {
      const std::size_t count = below.size();
      addBatch(DirKey{result->st.st_dev, result->st.st_ino}, std::move(belowFd),
               directoryFacts(result->st), placeOf(batch, reading.slot), std::move(below));
      wakeForSlots(count);
    } catch (const std::bad_alloc&) {
      // Then the walk reads what lies below itself.
    }
  }
  if (result != nullptr && !noWaitSince(result->seen) && batch.parentFd.get() >= 0) {
    // The program waited for the outside while it was read: read again at once.
    batch.states[reading.slot] = State::queued;
    --held_;
    batch.nextQueued = std::min(batch.nextQueued, reading.slot);
    batch.exhausted = false;
    makePending(reading.batch);
    lock.unlock();
    result.reset();
    return;
  }
  batch.results[reading.slot] = std::move(result);
  batch.states[reading.slot] = batch.results[reading.slot] ? State::done : State::failed;
  if (batch.states[reading.slot] == State::done) {
    ++batch.done;
  } else {
    --held_;
    settle(batch);
  }
  letGoOfParent(batch);
  // Only the walk waits for a slot, and only now and then.
  if (waiting_ > 0) {
    slotDone_.notify_all();
  }
}

void ReadAhead::work() {
  try {
    workOn();
  } catch (...) {
    // Out of memory before a slot was taken up: this thread reads no more,
    // the others go on, and the walk reads what none of them will.
  }
  const std::lock_guard lock(mutex_);
  --alive_;
  if (waiting_ > 0) {
    slotDone_.notify_all();
  }
}

void ReadAhead::workOn() {
  HostListingReader reader(storedAttribute_);
  // Told to end, a worker gives its reading up at the next entry.
  Quitting quitting(quitting_);
  reader.watch(&quitting);
  std::unique_lock lock(mutex_);
  for (;;) {
    Work work;
    while (!stopping_) {
      work = nextWork();
      if (work.batch != nullptr || work.reading != nullptr) {
        break;
      }
      Idle idle;
      idle_.push_back(&idle);  // reserved for every worker: never allocates
      idle.wakeUp.wait(lock, [&] { return idle.woken; });
    }
    if (stopping_) {
      return;
    }
    // What the walk waits for now is among what nextWork weighed.
    const std::uint64_t wants = wants_.load(std::memory_order_relaxed);
    if (work.reading != nullptr) {
      lock.unlock();
      examine(work.reading, reader, false, wants);
      lock.lock();
      continue;
    }
    Batch& batch = *work.batch;
    batch.states[work.slot] = State::reading;
    ++batch.reading;
    ++held_;
    lock.unlock();
    std::shared_ptr<Reading> reading;
    try {
      reading = open(work.batch, work.slot, reader);
    } catch (const std::bad_alloc&) {
      reading.reset();
    }
    lock.lock();
    if (reading == nullptr) {
      --batch.reading;
      letGoOfParent(batch);
      batch.states[work.slot] = batch.cancelled ? State::taken : State::failed;
      --held_;
      if (!batch.cancelled) {
        settle(batch);
      }
      if (waiting_ > 0) {
        slotDone_.notify_all();
      }
      continue;
    }
    lock.unlock();
    if (reading->count == 0) {
      complete(*reading, reader);
    } else {
      examine(reading, reader, true, wants);
    }
    lock.lock();
  }
}

}  // namespace vex::posix
