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

}  // namespace vex::posix
