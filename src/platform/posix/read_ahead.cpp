#include "platform/posix/read_ahead.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <new>

namespace vex::posix {

ReadAhead::ReadAhead(unsigned jobs, std::size_t window,
                     HostListingReader::StoredAttribute storedAttribute)
    : storedAttribute_(std::move(storedAttribute)), window_(std::max<std::size_t>(1, window)) {
  // Signals are for the main thread, which keeps the terminal: no worker
  // ever takes one.
  sigset_t all;
  sigfillset(&all);
  sigset_t before;
  pthread_sigmask(SIG_SETMASK, &all, &before);
  try {
    for (unsigned i = 0; i < std::max(1U, jobs); ++i) {
      workers_.emplace_back([this] { work(); });
    }
  } catch (...) {
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    {
      const std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    workReady_.notify_all();
    for (std::thread& worker : workers_) {
      worker.join();
    }
    throw;
  }
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

ReadAhead::~ReadAhead() {
  {
    const std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  workReady_.notify_all();
  for (std::thread& worker : workers_) {
    worker.join();
  }
}

void ReadAhead::schedule(std::uint64_t parent, int parentFd, const DirectoryFacts& parentFacts,
                         std::vector<std::string> names) {
  if (names.empty()) {
    return;
  }
  auto batch = std::make_shared<Batch>();
  batch->parentFd = Descriptor(fcntl(parentFd, F_DUPFD_CLOEXEC, 0));
  if (batch->parentFd.get() < 0) {
    return;  // no descriptor to spare: the walk reads them itself
  }
  batch->parent = parent;
  batch->parentFacts = parentFacts;
  batch->names = std::move(names);
  batch->states.assign(batch->names.size(), State::queued);
  batch->results.resize(batch->names.size());
  for (std::size_t i = 0; i < batch->names.size(); ++i) {
    batch->indexOf.emplace(batch->names[i], i);
  }
  {
    const std::lock_guard lock(mutex_);
    if (const auto old = byParent_.find(parent); old != byParent_.end()) {
      old->second->cancelled = true;
      exhaust(*old->second);
      for (std::size_t i = 0; i < old->second->states.size(); ++i) {
        if (old->second->states[i] == State::done) {
          old->second->results[i].reset();
          old->second->states[i] = State::taken;
          --held_;
        }
      }
      byParent_.erase(old);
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
  workReady_.notify_all();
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

std::unique_ptr<ReadAheadResult> ReadAhead::take(std::uint64_t parent, std::string_view name) {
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
  lock.unlock();
  workReady_.notify_one();  // one slot of the window is free
  return result;
}

void ReadAhead::cancel(std::uint64_t parent) {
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
    batch->results[slot] = std::move(result);
    batch->states[slot] = batch->results[slot] ? State::done : State::failed;
    if (batch->states[slot] == State::failed) {
      --held_;
    }
    // Only the walk waits for a slot, and only now and then.
    if (waiting_ > 0) {
      slotDone_.notify_all();
    }
  }
}

}  // namespace vex::posix
