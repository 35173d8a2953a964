#pragma once

#include <functional>

#include "platform/dos_error.h"

namespace vex::test {

/// The DOS error number a call throws, 0 when it throws none.
inline int dosErrorOf(const std::function<void()>& call) {
  try {
    call();
  } catch (const DosError& error) {
    return error.number;
  }
  return 0;
}

}  // namespace vex::test
