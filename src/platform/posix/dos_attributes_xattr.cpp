#include "platform/posix/dos_attributes_xattr.h"

#include <sys/xattr.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <string_view>
#include <vector>

#include "platform/dos_attributes.h"

namespace vex::posix {

namespace {

constexpr const char* kAttributeName = "user.DOSATTRIB";

// Samba's value, its text and the binary data after it, is far shorter.
constexpr std::size_t kShortValue = 256;

// A value longer than kShortValue: read whole, its length asked first. It may
// grow between the two calls, so a few tries.
std::optional<std::uint8_t> readLongValue(const char* path) {
  std::vector<char> value;
  for (int attempt = 0; attempt < 3; ++attempt) {
    const ssize_t size = ::getxattr(path, kAttributeName, nullptr, 0);
    if (size < 0) return std::nullopt;
    value.resize(static_cast<std::size_t>(size));
    const ssize_t got = ::getxattr(path, kAttributeName, value.data(), value.size());
    if (got >= 0) return parseDosAttributes({value.data(), static_cast<std::size_t>(got)});
    if (errno != ERANGE) return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::uint8_t> readDosAttributes(int dirFd, const char* name) {
  // fgetxattr refuses an O_PATH descriptor and getxattrat is too new (Linux
  // 6.13) to count on: the descriptor's link in /proc stands for the directory.
  std::array<char, 32 + 256> path{};
  const int length = std::snprintf(path.data(), path.size(), "/proc/self/fd/%d/%s", dirFd, name);
  if (length < 0 || static_cast<std::size_t>(length) >= path.size()) return std::nullopt;

  std::array<char, kShortValue> value{};
  const ssize_t got = ::getxattr(path.data(), kAttributeName, value.data(), value.size());
  if (got >= 0) return parseDosAttributes({value.data(), static_cast<std::size_t>(got)});
  // ENODATA: none stored; ENOTSUP: a file system without them; EACCES and the
  // rest: nothing to be read, so the guessed attribute stands.
  if (errno != ERANGE) return std::nullopt;
  return readLongValue(path.data());
}

}  // namespace vex::posix
