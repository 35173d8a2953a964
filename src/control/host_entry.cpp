/*
 * Writes the messages and picks the exit status for the moments when a host entry has no listing
 * to produce.
 */
#include "control/host_entry.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "pages/pages.h"
#include "platform/host_options.h"

namespace vex {

void showHelp(Console& console) {
  console.setColor(15);
  showHelpPage1(console);
  showHostOptions(console);
  console.flush();
}

void complain(const char* what) { std::fprintf(stderr, "vex: %s\n", what); }

void reportOutOfMemory() { std::fputs("vex: out of memory\n", stderr); }

int statusForClosedOutput(const OutputClosed& closed) {
  // A reader that has gone away ends the run normally, so nothing is printed for it.
  if (closed.hostError == EPIPE) return 0;
  std::fprintf(stderr, "vex: cannot write the listing: %s\n", std::strerror(closed.hostError));
  return 1;
}

}  // namespace vex
