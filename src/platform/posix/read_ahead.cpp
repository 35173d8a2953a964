#include "platform/posix/read_ahead.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <new>

#include "platform/find_record.h"

namespace vex::posix {

namespace {

// A worker needs little stack: a small one keeps the threads cheap where
// memory is short.
constexpr std::size_t kWorkerStack = 256 * 1024;

}  // namespace

ReadAhead::ReadAhead(unsigned jobs, std::size_t window,
                     HostListingReader::StoredAttribute storedAttribute)
    : storedAttribute_(std::move(storedAttribute)), window_(std::max<std::size_t>(1, window)) {
  workers_.reserve(std::max(1U, jobs));
  // Signals are for the main thread, which keeps the terminal: no worker
  // ever takes one.
  sigset_t all;
  sigfillset(&all);
  sigset_t before;
  pthread_sigmask(SIG_SETMASK, &all, &before);
  pthread_attr_t attributes;
  const bool sized = pthread_attr_init(&attributes) == 0;
  if (sized) {
    pthread_attr_setstacksize(&attributes, kWorkerStack);
  }
  // Threads that cannot be had (a process or memory limit) are simply fewer:
  // no exception, which a run short of memory could not even raise.
  for (unsigned i = 0; i < std::max(1U, jobs); ++i) {
    pthread_t thread;
    if (pthread_create(&thread, sized ? &attributes : nullptr, &ReadAhead::start, this) != 0) {
      break;
    }
    workers_.push_back(thread);
  }
  if (sized) {
    pthread_attr_destroy(&attributes);
  }
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

void* ReadAhead::start(void* self) {
  static_cast<ReadAhead*>(self)->work();
  return nullptr;
}

ReadAhead::~ReadAhead() {
  {
    const std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  workReady_.notify_all();
  for (const pthread_t worker : workers_) {
    pthread_join(worker, nullptr);
  }
}

std::vector<std::string> subdirectoriesToReadAhead(const Listing& listing, std::size_t from) {
  std::vector<std::string> names;
  const auto entries = listing.entries();
  for (std::size_t i = from; i < entries.size(); ++i) {
    const ListingEntry& entry = entries[i];
    const std::string_view name = listing.longName(entry);
    if ((entry.attribute & kDirectory) == 0 || entry.linkedDirectory || name.empty() ||
        name[0] == '.') {
      continue;
    }
    names.emplace_back(name);
  }
  return names;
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
  {
    const std::lock_guard lock(mutex_);
    addBatch(parent, std::move(fd), parentFacts, std::move(names));
  }
  wake(count);
}

void ReadAhead::addBatch(const DirKey& parent, Descriptor fd, const DirectoryFacts& parentFacts,
                         std::vector<std::string> names) {
  if (byParent_.contains(parent)) {
    return;
  }
  auto batch = std::make_shared<Batch>();
  batch->parentFd = std::move(fd);
  batch->parent = parent;
  batch->parentFacts = parentFacts;
  batch->names = std::move(names);
  batch->states.assign(batch->names.size(), State::queued);
  batch->results.resize(batch->names.size());
  for (std::size_t i = 0; i < batch->names.size(); ++i) {
    batch->indexOf.emplace(batch->names[i], i);
  }
  byParent_[parent] = batch;
  pending_.push_back(batch);
  // The oldest are the furthest from where the walk is: the walk reads
  // their directories itself.
  while (pending_.size() > kMostPendingBatches) {
    exhaust(*pending_.front());
    pending_.erase(pending_.begin());
  }
}

void ReadAhead::wake(std::size_t slots) {
  // Waking every thread for one directory costs more than reading it.
  if (slots == 1) {
    workReady_.notify_one();
  } else {
    workReady_.notify_all();
  }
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
  if (batch.reading == 0) {
    batch.parentFd = Descriptor();
  }
}

std::shared_ptr<ReadAhead::Batch> ReadAhead::nextWork(std::size_t& slot) {
  while (!pending_.empty()) {
    const std::shared_ptr<Batch> latest = pending_.back();
    Batch& batch = *latest;
    while (!batch.cancelled && batch.nextQueued < batch.states.size() &&
           batch.states[batch.nextQueued] != State::queued) {
      ++batch.nextQueued;
    }
    if (batch.cancelled || batch.nextQueued >= batch.states.size()) {
      exhaust(batch);
      pending_.pop_back();
      continue;
    }
    slot = batch.nextQueued++;
    return latest;
  }
  return nullptr;
}

std::unique_ptr<ReadAheadResult> ReadAhead::take(const DirKey& parent, std::string_view name) {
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
  if (batch->states[slot] == State::queued) {
    batch->states[slot] = State::skipped;
    settle(*batch);
    return nullptr;
  }
  ++waiting_;
  slotDone_.wait(lock, [&] { return batch->states[slot] != State::reading; });
  --waiting_;
  if (batch->states[slot] != State::done) {
    return nullptr;
  }
  std::unique_ptr<ReadAheadResult> result = std::move(batch->results[slot]);
  batch->states[slot] = State::taken;
  --held_;
  settle(*batch);
  lock.unlock();
  workReady_.notify_one();  // one slot of the window is free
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
    for (std::size_t i = 0; i < batch.states.size(); ++i) {
      if (batch.states[i] == State::done) {
        gone.push_back(std::move(batch.results[i]));
        batch.states[i] = State::taken;
        --held_;
      }
    }
    byParent_.erase(found);
  }
  if (!gone.empty()) {
    workReady_.notify_all();  // room in the window again
  }
}

std::unique_ptr<ReadAheadResult> ReadAhead::read(int parentFd, const DirectoryFacts& parentFacts,
                                                 const std::string& name,
                                                 HostListingReader& reader) {
  auto result = std::make_unique<ReadAheadResult>();
  result->fd = Descriptor(openat(parentFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (result->fd.get() < 0 || fstat(result->fd.get(), &result->st) != 0) {
    return nullptr;
  }
  const DirectoryFacts self = directoryFacts(result->st);
  if (reader.read(result->fd.get(), &self, &parentFacts, result->listing) != 0) {
    return nullptr;
  }
  return result;
}

void ReadAhead::work() {
  try {
    workOn();
  } catch (...) {
    // Out of memory before a slot was taken up: this thread reads no more,
    // the others and the walk go on.
  }
}

void ReadAhead::workOn() {
  HostListingReader reader(storedAttribute_);
  std::unique_lock lock(mutex_);
  for (;;) {
    std::size_t slot = 0;
    std::shared_ptr<Batch> batch;
    workReady_.wait(lock, [&] {
      if (stopping_) {
        return true;
      }
      if (held_ >= window_) {
        return false;
      }
      batch = nextWork(slot);
      return batch != nullptr;
    });
    if (stopping_) {
      return;
    }
    batch->states[slot] = State::reading;
    ++batch->reading;
    ++held_;
    lock.unlock();
    std::unique_ptr<ReadAheadResult> result;
    try {
      result = read(batch->parentFd.get(), batch->parentFacts, batch->names[slot], reader);
    } catch (const std::bad_alloc&) {
      result.reset();
    }
    lock.lock();
    if (--batch->reading == 0 && batch->exhausted) {
      batch->parentFd = Descriptor();
    }
    if (batch->cancelled) {
      batch->states[slot] = State::taken;
      --held_;
      const bool waited = waiting_ > 0;
      lock.unlock();
      result.reset();
      if (waited) {
        slotDone_.notify_all();
      }
      lock.lock();
      continue;
    }
    if (result != nullptr) {
      // And what lies below it, before the walk asks.
      try {
        std::vector<std::string> below = subdirectoriesToReadAhead(result->listing);
        Descriptor fd(below.empty() ? -1 : fcntl(result->fd.get(), F_DUPFD_CLOEXEC, 0));
        if (fd.get() >= 0) {
          const std::size_t count = below.size();
          addBatch(DirKey{result->st.st_dev, result->st.st_ino}, std::move(fd),
                   directoryFacts(result->st), std::move(below));
          // This thread takes one of them itself.
          if (count > 1) {
            wake(count - 1);
          }
        }
      } catch (const std::bad_alloc&) {
        // Then the walk reads what lies below itself.
      }
    }
    batch->results[slot] = std::move(result);
    batch->states[slot] = batch->results[slot] ? State::done : State::failed;
    if (batch->states[slot] == State::failed) {
      --held_;
      settle(*batch);
    }
    // Only the walk waits for a slot, and only now and then.
    if (waiting_ > 0) {
      slotDone_.notify_all();
    }
  }
}

}  // namespace vex::posix
