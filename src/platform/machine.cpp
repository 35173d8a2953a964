/*
 * Cuts the raw tail before it trims and upper-cases it, so nothing after the end mark counts.
 */
#include "platform/machine.h"

#include "platform/name_match.h"

namespace vex {

std::string dosCommandTail(std::string_view raw) {
  // The length 2 keeps the NUL in the set.
  raw = raw.substr(0, raw.find_first_of(std::string_view("\r\0", 2)));
  const std::size_t first = raw.find_first_not_of(' ');
  if (first == std::string_view::npos) {
    return "";
  }
  std::string tail(raw.substr(first));
  for (char& ch : tail) {
    ch = upperDos(ch);
  }
  return tail;
}

}  // namespace vex
