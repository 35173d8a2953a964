/*
 * Starts POSIX threads that take no signals, and keeps a process-wide flag that, once set, stays
 * set.
 */
#include "platform/posix/background_thread.h"

#include <signal.h>

#include <atomic>

namespace vex::posix {

namespace {

std::atomic<bool> leftRunning = false;

}  // namespace

bool startBackgroundThread(pthread_t& thread, std::size_t stackBytes, void* (*body)(void*),
                           void* argument) {
  // The new thread inherits the mask in force when it is made.
  sigset_t all;
  sigfillset(&all);
  sigset_t before;
  // Blocking before pthread_create, not inside body, leaves the new thread no moment in which it
  // could take a signal.
  pthread_sigmask(SIG_SETMASK, &all, &before);
  pthread_attr_t attributes;
  const bool sized = pthread_attr_init(&attributes) == 0;
  if (sized) pthread_attr_setstacksize(&attributes, stackBytes);
  // If the attributes could not be set up, the thread still starts, with the default stack size.
  const bool started = pthread_create(&thread, sized ? &attributes : nullptr, body, argument) == 0;
  if (sized) pthread_attr_destroy(&attributes);
  // Reached on failure too, so the caller always gets its own mask back.
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  return started;
}

void noteThreadsLeftRunning() { leftRunning.store(true); }

bool threadsLeftRunning() { return leftRunning.load(); }

}  // namespace vex::posix
