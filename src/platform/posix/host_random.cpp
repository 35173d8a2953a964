/*
 * Gathers sixteen random bytes in a loop, since getrandom may give fewer than asked, and returns
 * them as two 64-bit words.
 */
#include "platform/posix/host_random.h"

#include <sys/random.h>
#include <sys/types.h>

#include <cerrno>
#include <cstddef>
#include <random>

namespace vex::posix {

SipKey hostRandomKey() {
  std::uint64_t words[2] = {};
  auto* bytes = reinterpret_cast<unsigned char*>(words);
  std::size_t got = 0;
  while (got < sizeof words) {
    const ssize_t n = getrandom(bytes + got, sizeof words - got, 0);
    if (n > 0) {
      got += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) {
      continue;
    }
    // Any other failure ends the loop: both words are drawn anew, two 32-bit values each,
    // replacing whatever getrandom had filled.
    std::random_device device;
    words[0] = (static_cast<std::uint64_t>(device()) << 32) | device();
    words[1] = (static_cast<std::uint64_t>(device()) << 32) | device();
    break;
  }
  return {words[0], words[1]};
}

}  // namespace vex::posix
