#include "control/resolution.h"

#include <string>

#include "listing/listing.h"
#include "platform/console.h"
#include "run/error_trap.h"
#include "run/program.h"
#include "run/run_end.h"

namespace vex {

namespace {

// 1-based position of the first occurrence of the character, 0 when there is none.
int firstPositionOf(std::string_view text, char character) {
  const std::size_t at = text.find(character);
  return at == std::string_view::npos ? 0 : static_cast<int>(at) + 1;
}

// Every directory change that follows a successful probe runs under the
// general handler, then the listing.
void listDirectory(Program& program) {
  program.dos.changeDirectory(program.dirPath);
  runListing(program);
}

}  // namespace

void takeDrivePrefix(Program& program) {
  std::string& tail = program.commandTail;
  if (tail.size() > 1 && tail[1] == ':') {
    program.driveSpec = std::string(1, tail[0]) + ":";
    tail.erase(0, 2);
  }
}

void takeTargetDrive(Program& program) {
  std::string& tail = program.commandTail;
  // The first kind of marker found in this order wins, wherever the others stand.
  int p = firstPositionOf(tail, '}');
  if (p == 0) {
    p = firstPositionOf(tail, ']');
  }
  if (p == 0) {
    p = firstPositionOf(tail, ')');
  }
  if (p == 0) {
    program.targetDrive = program.driveSpec;
    return;
  }
  const int length = static_cast<int>(tail.size());
  if (p == length) {
    program.console.printLine("Target drive unspecified");
    noteFailure(program, "Target drive unspecified");
    program.targetDriveInvalid = -1;
    return;
  }
  const char letter = tail[static_cast<std::size_t>(p)];
  if (letter < 'A' || letter > 'Z') {
    program.targetDriveInvalid = -1;
    return;
  }
  // Marker, letter and the character after it go; that character need not be
  // a colon. With the marker second-last there is no third character: the
  // last three go instead (the one before the marker, the marker, the
  // letter), and a two-character tail becomes empty.
  if (p == length - 1) {
    tail = length >= 3 ? tail.substr(0, static_cast<std::size_t>(length - 3)) : std::string();
  } else {
    tail.erase(static_cast<std::size_t>(p - 1), 3);
  }
  program.targetDrive = std::string(1, letter) + ":";
}

void splitPathSpec(Program& program) {
  std::string& tail = program.commandTail;
  if (tail == "\\") {
    tail.clear();
    program.dirPath = "\\";
    return;
  }
  // A relative tail is left to the listing's search as it stands.
  if (tail.size() <= 1 || tail.front() != '\\') {
    return;
  }
  tail.erase(0, 1);
  const int length = static_cast<int>(tail.size());
  const int k = lastPositionOf(tail, "\\");
  if (k == 0) {
    // One name below the root: a directory, or a file specification there.
    if (tryChangeDirectory(program, "\\" + tail)) {
      program.dirPath = tail;
      tail.clear();
    } else {
      program.dirPath = "\\";
    }
    return;
  }
  if (k == 1) {
    tail.erase(0, 1);
    return;
  }
  if (k == length) {
    program.dirPath = tail.substr(0, static_cast<std::size_t>(length - 1));
    tail.clear();
    return;
  }
  const std::string head = tail.substr(0, static_cast<std::size_t>(k - 1));
  const std::string rest = tail.substr(static_cast<std::size_t>(k));
  const std::string whole = head + "\\" + rest;
  if (tryChangeDirectory(program, "\\" + whole)) {
    program.dirPath = whole;
    tail.clear();
    return;
  }
  program.dirPath = head;
  tail = rest;
}

void retryAsDirectory(Program& program) {
  std::string& tail = program.commandTail;
  std::string& dirPath = program.dirPath;
  // So that joining with "\" gives one backslash.
  if (dirPath == "\\") {
    dirPath.clear();
  }
  // The tail still ends with the NUL the listing appended; the joined
  // directory texts keep it, and the directory change reads up to it.
  const std::string joined = dirPath + "\\" + tail;
  if (tryChangeDirectory(program, joined)) {
    dirPath = joined;
    tail = "*.*";
    listDirectory(program);
    return;
  }
  const int k = lastPositionOf(tail, "\\");
  if (k != 0) {
    const std::string head = tail.substr(0, static_cast<std::size_t>(k - 1));
    std::string rest = tail.substr(static_cast<std::size_t>(k));
    if (rest == std::string(1, '\0')) {
      rest.clear();
    }
    if (tryChangeDirectory(program, head)) {
      dirPath = dirPath + "\\" + head;
      tail = rest;
      listDirectory(program);
    }
    return;
  }
  if (tryChangeDirectory(program, tail)) {
    // Only when the same name failed as an absolute path just before: the
    // name is taken relative to the directory just entered.
    dirPath = tail;
    tail = "*.*";
    listDirectory(program);
    return;
  }
  const std::string rooted = "\\" + tail;
  if (tryChangeDirectory(program, rooted)) {
    dirPath = rooted;
    tail = "*.*";
    listDirectory(program);
  }
}

int lastPositionOf(std::string_view text, std::string_view character) {
  int last = 0;
  if (character.empty()) {
    return 0;
  }
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == character.front()) {
      last = static_cast<int>(i) + 1;
    }
  }
  return last;
}

}  // namespace vex
