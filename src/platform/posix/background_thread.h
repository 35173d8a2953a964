#pragma once

#include <pthread.h>

#include <cstddef>

namespace vex::posix {

/// Starts body(argument) on a thread of its own, with a stack of stackBytes
/// and every signal blocked: signals stay the main thread's, whose waits
/// they end. False when the system gives no thread (a process or memory
/// limit); nothing is thrown, which a run short of memory could not raise.
bool startBackgroundThread(pthread_t& thread, std::size_t stackBytes, void* (*body)(void*),
                           void* argument);

/// Notes that background threads were left running, still inside a system
/// call that does not come back (a hung file system), for the process to
/// end without waiting for them.
void noteThreadsLeftRunning();
/// Whether noteThreadsLeftRunning was called: then the process ends with
/// _exit once its own work is done, before the destructors of the exit,
/// which such a thread could still meet.
bool threadsLeftRunning();

}  // namespace vex::posix
