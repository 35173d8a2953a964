#pragma once

#include "platform/sip_hash.h"

namespace vex::posix {

/// A key drawn from the kernel's source of randomness (getrandom, which needs
/// no descriptor: a run short of them may have none); std::random_device
/// where the kernel has no getrandom.
SipKey hostRandomKey();

}  // namespace vex::posix
