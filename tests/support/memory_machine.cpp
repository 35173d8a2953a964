#include "support/memory_machine.h"

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <stdexcept>
#include <utility>

#include "platform/dos_clock.h"
#include "platform/dos_error.h"
#include "platform/name_match.h"

namespace vex::test {

namespace {

constexpr int kNoDirectory = 0xFFFF;  // a search handle that names nothing
constexpr std::int64_t kHundredthsPerDay = 24LL * 60 * 60 * 100;

char upper(char ch) { return (ch >= 'a' && ch <= 'z') ? static_cast<char>(ch - 'a' + 'A') : ch; }

std::string upperText(std::string_view text) {
  std::string out(text);
  for (char& ch : out) {
    ch = upper(ch);
  }
  return out;
}

// DOS reads the texts it is handed up to their zero byte.
std::string_view cutAtNul(std::string_view text) {
  const std::size_t nul = text.find('\0');
  return nul == std::string_view::npos ? text : text.substr(0, nul);
}

bool hasDrivePrefix(std::string_view text) { return text.size() >= 2 && text[1] == ':'; }

std::vector<std::string_view> splitPath(std::string_view path) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (start <= path.size()) {
    const std::size_t slash = path.find('\\', start);
    const std::size_t end = slash == std::string_view::npos ? path.size() : slash;
    parts.push_back(path.substr(start, end - start));
    if (slash == std::string_view::npos) {
      break;
    }
    start = slash + 1;
  }
  return parts;
}

// Days since 1970-01-01 of a civil date, and back (proleptic Gregorian).
std::int64_t daysFromCivil(std::int64_t y, int m, int d) {
  y -= m <= 2 ? 1 : 0;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const std::int64_t yoe = y - era * 400;
  const std::int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

void civilFromDays(std::int64_t z, int& year, int& month, int& day) {
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const std::int64_t doe = z - era * 146097;
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::int64_t mp = (5 * doy + 2) / 153;
  day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  year = static_cast<int>(yoe + era * 400 + (month <= 2 ? 1 : 0));
}

DirEntry entryFromTable(const MachineEntry& line, std::string name) {
  DirEntry entry;
  entry.name = std::move(name);
  entry.attribute = line.attribute;
  entry.size = line.size;
  if (std::sscanf(line.date.c_str(), "%d-%d-%d", &entry.month, &entry.day, &entry.year) != 3) {
    throw std::invalid_argument("machine entry " + line.path + ": date is not MM-DD-YYYY");
  }
  const int fields =
      std::sscanf(line.time.c_str(), "%d:%d:%d", &entry.hour, &entry.minute, &entry.second);
  if (fields < 2) {
    throw std::invalid_argument("machine entry " + line.path + ": time is not HH:MM[:SS]");
  }
  if (fields == 2) {
    entry.second = 0;
  }
  entry.second -= entry.second % 2;  // the record keeps seconds / 2
  return entry;
}

}  // namespace

MemoryMachine::MemoryMachine() = default;

void MemoryMachine::addDrive(const DriveSetup& setup) {
  auto drive = std::make_unique<Drive>();
  drive->setup = setup;
  drive->setup.letter = upper(setup.letter);
  drive->root.entry.name = "";
  drive->root.entry.attribute = kDirectory;
  drive->cwd = setup.currentDirectory.empty() || setup.currentDirectory[0] != '\\'
                   ? "\\" + setup.currentDirectory
                   : setup.currentDirectory;
  const char letter = drive->setup.letter;
  drives_[letter] = std::move(drive);
  if (current_ == 0) {
    current_ = letter;
  }
}

void MemoryMachine::add(std::initializer_list<MachineEntry> entries) {
  for (const MachineEntry& entry : entries) {
    add(entry);
  }
}

void MemoryMachine::add(const MachineEntry& line) {
  if (!hasDrivePrefix(line.path) || line.path.size() < 4 || line.path[2] != '\\') {
    throw std::invalid_argument("machine entry " + line.path + ": not a path like C:\\NAME");
  }
  Drive* drive = driveByLetter(upper(line.path[0]));
  if (drive == nullptr) {
    throw std::invalid_argument("machine entry " + line.path + ": drive not added");
  }
  const std::vector<std::string_view> parts = splitPath(std::string_view(line.path).substr(3));
  Node* parent = &drive->root;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const bool last = i + 1 == parts.size();
    if (parts[i].empty()) {
      throw std::invalid_argument("machine entry " + line.path + ": empty name");
    }
    Node* found = nullptr;
    for (const auto& child : parent->children) {
      if (upperText(child->entry.name) == upperText(parts[i])) {
        found = child.get();
        break;
      }
    }
    if (found == nullptr) {
      auto node = std::make_unique<Node>();
      node->parent = parent;
      node->entry.name = std::string(parts[i]);
      node->entry.attribute = kDirectory;
      found = node.get();
      parent->children.push_back(std::move(node));
    }
    if (last) {
      // A directory made earlier as a parent takes the line's details in its place.
      found->entry = entryFromTable(line, std::string(parts[i]));
    }
    parent = found;
  }
}

void MemoryMachine::setCurrentDrive(char letter) {
  if (driveByLetter(upper(letter)) == nullptr) {
    throw std::invalid_argument("setCurrentDrive: drive not added");
  }
  current_ = upper(letter);
}

void MemoryMachine::setCommandTail(std::string raw) { tail_ = std::move(raw); }

void MemoryMachine::setClock(int year, int month, int day, int dayOfWeek, int hour, int minute,
                             int second, int hundredths) {
  const int reading[8] = {year, month, day, dayOfWeek, hour, minute, second, hundredths};
  std::copy(std::begin(reading), std::end(reading), std::begin(clock_));
  ticksSinceClockSet_ = 0;
}

void MemoryMachine::setDeviceInfo(int word) { deviceInfo_ = word; }

void MemoryMachine::setMemory(int kilobytes, std::int64_t freeBytes) {
  memoryKilobytes_ = kilobytes;
  freeMemory_ = freeBytes;
}

void MemoryMachine::keyAtPoll(int pollNumber, int key) { keysAtPoll_.emplace(pollNumber, key); }

void MemoryMachine::keyDuringWait(int waitNumber, int key) {
  keysDuringWait_.emplace(waitNumber, key);
}

void MemoryMachine::failOn(Operation operation, int errorNumber, int onCall, int times) {
  faults_.push_back(Fault{operation, errorNumber, onCall, times});
}

std::string MemoryMachine::currentDrive() const {
  return current_ == 0 ? std::string() : std::string(1, current_) + ":";
}

std::string MemoryMachine::currentDirectoryOf(char letter) const {
  const auto found = drives_.find(upper(letter));
  return found == drives_.end() ? std::string() : found->second->cwd;
}

int MemoryMachine::callCount(Operation operation) const {
  const auto found = calls_.find(operation);
  return found == calls_.end() ? 0 : found->second;
}

void MemoryMachine::maybeFail(Operation operation) {
  const int call = ++calls_[operation];
  for (const Fault& fault : faults_) {
    if (fault.operation == operation && call >= fault.onCall && call < fault.onCall + fault.times) {
      throw DosError{fault.errorNumber};
    }
  }
}

MemoryMachine::Drive* MemoryMachine::driveByLetter(char letter) {
  const auto found = drives_.find(letter);
  return found == drives_.end() ? nullptr : found->second.get();
}

MemoryMachine::Drive* MemoryMachine::driveForCode(std::string_view text) {
  if (text.empty()) {
    return nullptr;
  }
  const int code = static_cast<unsigned char>(text[0]) & 0x1F;
  if (code == 0) {
    return driveByLetter(current_);
  }
  return driveByLetter(static_cast<char>('A' + code - 1));
}

MemoryMachine::Node* MemoryMachine::currentNode(Drive& drive) { return resolve(drive, drive.cwd); }

MemoryMachine::Node* MemoryMachine::resolve(Drive& drive, std::string_view path) {
  Node* node = nullptr;
  if (!path.empty() && path[0] == '\\') {
    node = &drive.root;
    path.remove_prefix(1);
  } else {
    node = currentNode(drive);
    if (node == nullptr) {
      return nullptr;
    }
  }
  // One closing backslash is allowed, as in "\DOS\".
  if (!path.empty() && path.back() == '\\') {
    path.remove_suffix(1);
  }
  if (path.empty()) {
    return node;
  }
  for (std::string_view part : splitPath(path)) {
    if (part == ".") {
      continue;
    }
    if (part == "..") {
      node = node->parent;
      if (node == nullptr) {
        return nullptr;
      }
      continue;
    }
    Node* next = nullptr;
    const std::string wanted = upperText(part);
    for (const auto& child : node->children) {
      if ((child->entry.attribute & kDirectory) != 0 && upperText(child->entry.name) == wanted) {
        next = child.get();
        break;
      }
    }
    if (next == nullptr) {
      return nullptr;
    }
    node = next;
  }
  return node;
}

int MemoryMachine::handleOf(Node* directory) {
  if (directory->handle < 0) {
    directory->handle = static_cast<int>(searchDirectories_.size());
    searchDirectories_.push_back(directory);
  }
  return directory->handle;
}

void MemoryMachine::scan(int& status, int notFound) {
  const auto handle = static_cast<std::size_t>(record_.searchDirectory());
  if (handle >= searchDirectories_.size()) {
    status = notFound;
    return;
  }
  const Node* directory = searchDirectories_[handle];
  // "." and ".." lead every directory but the root.
  const std::size_t dots = directory->parent == nullptr ? 0 : 2;
  const std::size_t count = dots + directory->children.size();
  const int mask = record_.searchMask();
  const std::string pattern = record_.searchPattern();
  for (std::size_t i = record_.searchIndex(); i < count; ++i) {
    DirEntry entry;
    if (i < dots) {
      entry = directory->entry;
      entry.name = i == 0 ? "." : "..";
      entry.attribute = kDirectory;
      entry.size = 0;
    } else {
      entry = directory->children[i - dots]->entry;
    }
    if (attributeAllowed(mask, entry.attribute) && matchesPattern11(pattern, entry.name)) {
      record_.storeEntry(entry);
      record_.setSearchIndex(static_cast<std::uint32_t>(i + 1));
      status = 0;
      return;
    }
  }
  record_.setSearchIndex(static_cast<std::uint32_t>(count));
  status = notFound;
}

std::string MemoryMachine::getCommandTail() {
  note("getCommandTail");
  std::string_view raw = tail_;
  const std::size_t end = raw.find_first_of(std::string_view("\r\0", 2));
  if (end != std::string_view::npos) {
    raw = raw.substr(0, end);
  }
  const std::size_t start = raw.find_first_not_of(' ');
  return start == std::string_view::npos ? std::string() : upperText(raw.substr(start));
}

std::string MemoryMachine::getCurrentDrive() {
  note("getCurrentDrive");
  return currentDrive();
}

void MemoryMachine::selectDrive(std::string_view drive) {
  note("selectDrive " + std::string(drive));
  if (drive.empty()) {
    return;
  }
  const int index = (static_cast<unsigned char>(drive[0]) & 0x9F) - 1;
  if (index < 0 || index >= 26) {
    return;
  }
  const char letter = static_cast<char>('A' + index);
  if (driveByLetter(letter) != nullptr) {
    current_ = letter;
  }
}

std::string MemoryMachine::getCurrentDirectory(std::string_view drive) {
  note("getCurrentDirectory " + std::string(drive));
  maybeFail(Operation::getCurrentDirectory);
  const Drive* found = driveForCode(drive);
  return found == nullptr ? std::string() : found->cwd;
}

void MemoryMachine::changeDirectory(std::string_view path) {
  path = cutAtNul(path);
  note("changeDirectory " + std::string(path));
  maybeFail(Operation::changeDirectory);
  Drive* drive = driveByLetter(current_);
  if (hasDrivePrefix(path)) {
    drive = driveByLetter(upper(path[0]));
    path.remove_prefix(2);
  }
  if (drive == nullptr || path.empty()) {
    throw DosError{76};
  }
  Node* node = resolve(*drive, path);
  if (node == nullptr) {
    throw DosError{76};
  }
  std::string text;
  for (const Node* at = node; at->parent != nullptr; at = at->parent) {
    text = "\\" + at->entry.name + text;
  }
  drive->cwd = text.empty() ? "\\" : text;
}

void MemoryMachine::getDiskSpace(std::string_view drive, std::int64_t& total, std::int64_t& free,
                                 int& failed) {
  note("getDiskSpace " + std::string(drive));
  maybeFail(Operation::getDiskSpace);
  const Drive* found = driveForCode(drive);
  if (found == nullptr) {
    failed = -1;
    return;
  }
  const DriveSetup& setup = found->setup;
  diskSpaceFromGeometry(setup.sectorsPerCluster, setup.bytesPerSector, setup.freeClusters,
                        setup.totalClusters, total, free);
  failed = 0;
}

void MemoryMachine::getAllocationInfo(int& sectorsPerCluster, int& bytesPerSector) {
  note("getAllocationInfo");
  maybeFail(Operation::getAllocationInfo);
  const Drive* drive = driveByLetter(current_);
  if (drive == nullptr) {
    sectorsPerCluster = 0;
    bytesPerSector = 0;
    return;
  }
  sectorsPerCluster = drive->setup.sectorsPerCluster & 0xFF;
  bytesPerSector = drive->setup.bytesPerSector;
}

void MemoryMachine::findFirst(std::string_view spec, int attributes, int& status) {
  spec = cutAtNul(spec);
  note("findFirst " + std::string(spec) + " " + std::to_string(attributes));
  maybeFail(Operation::findFirst);
  if (spec.empty()) {
    status = -1;
    return;
  }
  // A new search forgets the last one, also when it finds nothing.
  record_.setSearchDirectory(kNoDirectory);
  record_.setSearchIndex(0);
  Drive* drive = driveByLetter(current_);
  if (hasDrivePrefix(spec)) {
    drive = driveByLetter(upper(spec[0]));
    spec.remove_prefix(2);
  }
  if (drive == nullptr) {
    status = 3;
    return;
  }
  const std::size_t slash = spec.rfind('\\');
  const std::string_view pattern = slash == std::string_view::npos ? spec : spec.substr(slash + 1);
  Node* directory = nullptr;
  if (attributes == kVolumeLabel) {
    directory = &drive->root;  // the label lives in the root, whatever the path
  } else if (slash == std::string_view::npos) {
    directory = currentNode(*drive);
  } else {
    directory = resolve(*drive, slash == 0 ? spec.substr(0, 1) : spec.substr(0, slash));
  }
  if (directory == nullptr) {
    status = 3;
    return;
  }
  record_.setSearchMask(attributes);
  record_.setSearchPattern(toPattern11(pattern));
  record_.setSearchDirectory(handleOf(directory));
  scan(status, 2);
}

void MemoryMachine::findNext(int& status) {
  note("findNext");
  maybeFail(Operation::findNext);
  scan(status, 18);
}

void MemoryMachine::readClock(int reading[8]) const {
  const std::int64_t elapsed = ticksSinceClockSet_ * 1000 / 182;  // hundredths
  std::int64_t timeOfDay =
      ((clock_[4] * 60LL + clock_[5]) * 60 + clock_[6]) * 100 + clock_[7] + elapsed;
  const std::int64_t days = timeOfDay / kHundredthsPerDay;
  timeOfDay %= kHundredthsPerDay;
  civilFromDays(daysFromCivil(clock_[0], clock_[1], clock_[2]) + days, reading[0], reading[1],
                reading[2]);
  reading[3] = static_cast<int>((clock_[3] - 1 + days) % 7) + 1;
  reading[4] = static_cast<int>(timeOfDay / 360000);
  reading[5] = static_cast<int>(timeOfDay / 6000 % 60);
  reading[6] = static_cast<int>(timeOfDay / 100 % 60);
  reading[7] = static_cast<int>(timeOfDay % 100);
}

void MemoryMachine::getDate(int& month, int& day, int& year, int& dayOfWeek) {
  note("getDate");
  int reading[8];
  readClock(reading);
  year = reading[0];
  month = reading[1];
  day = reading[2];
  dayOfWeek = reading[3];
}

std::string MemoryMachine::getTimeText() {
  note("getTimeText");
  int reading[8];
  readClock(reading);
  return formatTimeText(reading[4], reading[5], reading[6], reading[7]);
}

int MemoryMachine::getDeviceInfo(int handle) {
  note("getDeviceInfo " + std::to_string(handle));
  return handle == 1 ? deviceInfo_ : 0;
}

int MemoryMachine::getMemorySize() {
  note("getMemorySize");
  return memoryKilobytes_;
}

std::int64_t MemoryMachine::getFreeMemory() {
  note("getFreeMemory");
  return freeMemory_;
}

int MemoryMachine::pollKey() {
  ++polls_;
  while (!keysAtPoll_.empty() && keysAtPoll_.begin()->first <= polls_) {
    buffer_.push_back(keysAtPoll_.begin()->second);
    keysAtPoll_.erase(keysAtPoll_.begin());
  }
  if (buffer_.empty()) {
    return 0;
  }
  const int key = buffer_.front();
  buffer_.pop_front();
  return key;
}

void MemoryMachine::waitSecondsOrKey(std::int64_t seconds) {
  ++waits_;
  note("waitSecondsOrKey " + std::to_string(seconds));
  const auto [first, last] = keysDuringWait_.equal_range(waits_);
  if (first != last) {
    for (auto at = first; at != last; ++at) {
      buffer_.push_back(at->second);
    }
    keysDuringWait_.erase(first, last);
    return;
  }
  if (!buffer_.empty()) {
    return;
  }
  const std::int64_t ticks = ticksForSeconds(seconds);
  if (ticks > 0) {
    ticksWaited_ += ticks;
    ticksSinceClockSet_ += ticks;
    return;
  }
  // No time limit: the next scripted key is the one the user presses now.
  if (!keysAtPoll_.empty()) {
    buffer_.push_back(keysAtPoll_.begin()->second);
    keysAtPoll_.erase(keysAtPoll_.begin());
    return;
  }
  throw std::runtime_error("the program waits for a key the script never sends");
}

}  // namespace vex::test
