/*
 * Simulates a DOS machine whose clock, keyboard and failures follow a script set up by the test.
 * Setup calls fill the volumes and queue keys, actions and faults; the DosServices calls then log
 * themselves and leave paths and searches to table_, which works on those volumes. Operations that
 * can fail pass through maybeFail first, which counts the call, runs the actions due and throws a
 * scheduled error. Starting directories are entered late, by settle, because their entries are
 * added after the drives. Time moves only when waitSecondsOrKey lets ticks pass, so runs are
 * repeatable.
 */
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

constexpr std::int64_t kHundredthsPerDay = 24LL * 60 * 60 * 100;

char upper(char ch) { return (ch >= 'a' && ch <= 'z') ? static_cast<char>(ch - 'a' + 'A') : ch; }

// DOS reads the texts it is handed up to their zero byte.
std::string_view cutAtNul(std::string_view text) {
  const std::size_t nul = text.find('\0');
  return nul == std::string_view::npos ? text : text.substr(0, nul);
}

bool hasDrivePrefix(std::string_view text) { return text.size() >= 2 && text[1] == ':'; }

// Days since 1970-01-01 of a civil date, and back (proleptic Gregorian).
std::int64_t daysFromCivil(std::int64_t y, int m, int d) {
  // January and February count as the end of the previous year, which puts the leap day last. For
  // 1992-03-05 the era is 4, yoe 392, doy 4 and doe 143179, which gives day 8099.
  y -= m <= 2 ? 1 : 0;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const std::int64_t yoe = y - era * 400;
  const std::int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

// The inverse of daysFromCivil: 8099 gives era 4, yoe 392 and doy 4, so mp is 0 and the date is 5
// March 1992. The year goes up by one for January and February, undoing the shift made there.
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
  // The seconds are optional, so two fields are enough; sscanf leaves entry.second unwritten in
  // that case, and it is set below.
  if (fields < 2) {
    throw std::invalid_argument("machine entry " + line.path + ": time is not HH:MM[:SS]");
  }
  if (fields == 2) {
    entry.second = 0;
  }
  entry.second -= entry.second % 2;  // the record keeps seconds / 2
  entry.linkedDirectory = line.linkedDirectory;
  return entry;
}

}  // namespace

MemoryMachine::MemoryMachine() = default;

void MemoryMachine::addDrive(const DriveSetup& setup) {
  DriveSetup given = setup;
  given.letter = upper(setup.letter);
  auto volume = std::make_unique<MemoryVolume>(given);
  // The table gets a reference to the volume, so the object must stay where it is. Moving the
  // unique_ptr into volumes_ changes only its owner, not its address.
  table_.mount(given.letter, *volume);
  volumes_[given.letter] = std::move(volume);
  std::string directory = setup.currentDirectory;
  // Accepts the directory with or without its leading backslash: "DOS" becomes "\DOS", and an
  // empty text means the root, which needs no entering.
  if (directory.empty() || directory[0] != '\\') {
    directory = "\\" + directory;
  }
  if (directory != "\\") {
    pendingDirectories_.emplace_back(given.letter, directory);
  }
}

void MemoryMachine::settle() const {
  // Entered through the drive table itself, so the state is the one a
  // changeDirectory gives; neither logged nor counted.
  for (const auto& [letter, directory] : pendingDirectories_) {
    try {
      table_.changeDirectory(std::string(1, letter) + ":" + directory);
    } catch (const DosError&) {
      // A wrong starting directory is a mistake in the test's setup, so it is turned into another
      // exception type; as a DosError it could pass for a failure the program is meant to handle.
      throw std::invalid_argument("drive " + std::string(1, letter) + ": current directory " +
                                  directory + " is not in the table");
    }
  }
  // Reached only when every directory was entered. After a throw the list stays, and the next use
  // of the drives reports the mistake again.
  pendingDirectories_.clear();
}

void MemoryMachine::add(std::initializer_list<MachineEntry> entries) {
  for (const MachineEntry& entry : entries) {
    add(entry);
  }
}

void MemoryMachine::add(const MachineEntry& line) {
  // The shortest path accepted has four characters, as in "C:\X"; the root itself cannot be added.
  if (!hasDrivePrefix(line.path) || line.path.size() < 4 || line.path[2] != '\\') {
    throw std::invalid_argument("machine entry " + line.path + ": not a path like C:\\NAME");
  }
  const auto volume = volumes_.find(upper(line.path[0]));
  if (volume == volumes_.end()) {
    throw std::invalid_argument("machine entry " + line.path + ": drive not added");
  }
  const std::string_view path = std::string_view(line.path).substr(3);
  // For "C:\DOS\EDIT.COM" the path is "DOS\EDIT.COM" and the name "EDIT.COM". Without a backslash
  // rfind gives npos, and npos + 1 wraps to 0, so the whole path is the name. A trailing backslash
  // leaves an empty name, refused below.
  const std::string_view name = path.substr(path.rfind('\\') + 1);
  if (name.empty()) {
    throw std::invalid_argument("machine entry " + line.path + ": empty name");
  }
  volume->second->add(path, entryFromTable(line, std::string(name)));
}

void MemoryMachine::setCurrentDrive(char letter) {
  if (!volumes_.contains(upper(letter))) {
    throw std::invalid_argument("setCurrentDrive: drive not added");
  }
  table_.setCurrentDrive(upper(letter));
}

void MemoryMachine::setCommandTail(std::string raw) { tail_ = std::move(raw); }

void MemoryMachine::setClock(int year, int month, int day, int dayOfWeek, int hour, int minute,
                             int second, int hundredths) {
  const int reading[8] = {year, month, day, dayOfWeek, hour, minute, second, hundredths};
  std::copy(std::begin(reading), std::end(reading), std::begin(clock_));
  // readClock adds the ticks since the last setting, so they start again from zero here.
  // ticksWaited_ keeps the total over the whole run.
  ticksSinceClockSet_ = 0;
}

void MemoryMachine::setDeviceInfo(int word) { deviceInfo_ = word; }

void MemoryMachine::setMemory(int kilobytes, std::int64_t freeBytes) {
  memoryKilobytes_ = kilobytes;
  freeMemory_ = freeBytes;
}

// Several keys may share a poll number; the multimap keeps them in the order they were added.
void MemoryMachine::keyAtPoll(int pollNumber, int key) { keysAtPoll_.emplace(pollNumber, key); }

void MemoryMachine::atCall(Operation operation, int onCall,
                           std::function<void(MemoryMachine&)> action, bool after) {
  callActions_.push_back(CallAction{operation, onCall, after, std::move(action)});
}

void MemoryMachine::runCallActions(Operation operation, bool after) {
  // maybeFail has already counted the call in progress, so this is its own 1-based number, both
  // before and after the operation.
  const int call = callCount(operation);
  for (CallAction& due : callActions_) {
    if (due.action && due.operation == operation && due.onCall == call && due.after == after) {
      // Taken out and cleared before it runs, so that it runs once even if the action itself leads
      // back to this operation.
      const auto action = std::move(due.action);
      due.action = nullptr;
      action(*this);
    }
  }
}

void MemoryMachine::remove(std::string_view path) {
  if (!hasDrivePrefix(path) || path.size() < 4 || path[2] != '\\') {
    throw std::invalid_argument("remove " + std::string(path) + ": not a path like C:\\NAME");
  }
  const auto volume = volumes_.find(upper(path[0]));
  if (volume == volumes_.end()) {
    throw std::invalid_argument("remove " + std::string(path) + ": drive not added");
  }
  volume->second->remove(path.substr(3));
}

void MemoryMachine::keyDuringWait(int waitNumber, int key) {
  keysDuringWait_.emplace(waitNumber, key);
}

// With onCall 2 and times 3, calls 2, 3 and 4 fail. Where several faults cover the same call, the
// one added first decides the error number.
void MemoryMachine::failOn(Operation operation, int errorNumber, int onCall, int times) {
  faults_.push_back(Fault{operation, errorNumber, onCall, times});
}

std::string MemoryMachine::currentDrive() const { return table_.getCurrentDrive(); }

std::string MemoryMachine::currentDirectoryOf(char letter) const {
  // Without this, a check made before the program first used its drives would not see the starting
  // directories.
  settle();
  if (!volumes_.contains(upper(letter))) {
    return "";
  }
  return table_.getCurrentDirectory(std::string(1, upper(letter)));
}

int MemoryMachine::callCount(Operation operation) const {
  const auto found = calls_.find(operation);
  return found == calls_.end() ? 0 : found->second;
}

// Counts the call, then runs its actions, then looks for a fault. An action therefore runs even on
// a call that fails, and may itself use failOn to make the current call fail.
void MemoryMachine::maybeFail(Operation operation) {
  const int call = ++calls_[operation];
  runCallActions(operation, false);
  for (const Fault& fault : faults_) {
    if (fault.operation == operation && call >= fault.onCall && call < fault.onCall + fault.times) {
      throw DosError{fault.errorNumber};
    }
  }
}

std::string MemoryMachine::getCommandTail() {
  note("getCommandTail");
  return dosCommandTail(tail_);
}

std::string MemoryMachine::getCurrentDrive() {
  note("getCurrentDrive");
  return table_.getCurrentDrive();
}

// Not among the Operation values, so it is logged but neither counted nor open to faults or
// actions.
void MemoryMachine::selectDrive(std::string_view drive) {
  note("selectDrive " + std::string(drive));
  table_.selectDrive(drive);
}

std::string MemoryMachine::getCurrentDirectory(std::string_view drive) {
  // Logged before maybeFail can throw, so failed calls appear in the log too. The operations below
  // keep this order: log, count or fail, settle, then the table, which a scheduled fault thus
  // leaves untouched.
  note("getCurrentDirectory " + std::string(drive));
  maybeFail(Operation::getCurrentDirectory);
  settle();
  return table_.getCurrentDirectory(drive);
}

void MemoryMachine::changeDirectory(std::string_view path) {
  note("changeDirectory " + std::string(cutAtNul(path)));
  maybeFail(Operation::changeDirectory);
  settle();
  table_.changeDirectory(path);
}

void MemoryMachine::enterFoundDirectory(const FindRecord& found) {
  note("enterFoundDirectory " + std::string(found.entryName()));
  maybeFail(Operation::enterFoundDirectory);
  settle();
  table_.enterFoundDirectory(found);
  // Reached only when the table did not throw, so these actions see a directory that was really
  // entered.
  runCallActions(Operation::enterFoundDirectory, true);
}

void MemoryMachine::leaveDirectory(std::string_view drive) {
  note("leaveDirectory " + std::string(drive));
  maybeFail(Operation::leaveDirectory);
  settle();
  table_.leaveDirectory(drive);
}

void MemoryMachine::getDiskSpace(std::string_view drive, std::int64_t& total, std::int64_t& free,
                                 int& failed) {
  note("getDiskSpace " + std::string(drive));
  maybeFail(Operation::getDiskSpace);
  settle();
  table_.getDiskSpace(drive, total, free, failed);
}

void MemoryMachine::getAllocationInfo(int& sectorsPerCluster, int& bytesPerSector) {
  note("getAllocationInfo");
  maybeFail(Operation::getAllocationInfo);
  settle();
  table_.getAllocationInfo(sectorsPerCluster, bytesPerSector);
}

void MemoryMachine::findFirst(std::string_view spec, int attributes, int& status) {
  note("findFirst " + std::string(cutAtNul(spec)) + " " + std::to_string(attributes));
  maybeFail(Operation::findFirst);
  settle();
  table_.findFirst(spec, attributes, status);
}

void MemoryMachine::findNext(int& status) {
  note("findNext");
  maybeFail(Operation::findNext);
  // No settle here: a search begins with findFirst, which has already entered the starting
  // directories.
  table_.findNext(status);
}

void MemoryMachine::readClock(int reading[8]) const {
  // The timer runs at 18.2 ticks a second, so 182 ticks are 1000 hundredths, or ten seconds.
  // Multiplying first keeps the fraction that whole-number division would lose.
  const std::int64_t elapsed = ticksSinceClockSet_ * 1000 / 182;  // hundredths
  std::int64_t timeOfDay =
      ((clock_[4] * 60LL + clock_[5]) * 60 + clock_[6]) * 100 + clock_[7] + elapsed;
  const std::int64_t days = timeOfDay / kHundredthsPerDay;
  timeOfDay %= kHundredthsPerDay;
  // Whole days carried past midnight go through the day number, so the ends of months and leap
  // years come out right.
  civilFromDays(daysFromCivil(clock_[0], clock_[1], clock_[2]) + days, reading[0], reading[1],
                reading[2]);
  // The weekday runs from 1 to 7; it is shifted to 0 to 6 for the remainder and back. One day
  // after 7 gives (6 + 1) % 7 + 1 = 1.
  reading[3] = static_cast<int>((clock_[3] - 1 + days) % 7) + 1;
  // An hour is 360000 hundredths and a minute 6000: 14:07 is 5082000, which gives 14 hours and 847
  // % 60 = 7 minutes.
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
  // Handle 1 is standard output, the one handle a test can set; any other reports 0.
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
  // Moves over every key that is due, though each poll returns only one; the rest wait in buffer_.
  // Using <= also catches a key scheduled for a poll already past, such as one an action adds
  // late.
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

// Never sleeps. The cases go in order: keys scripted for this wait, a key already waiting in
// buffer_, a time limit that runs out, and last an unlimited wait. Keys are left in buffer_ for
// pollKey to fetch, and the clock moves only in the timed case.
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
    // Both counters move together: one feeds the clock, the other reports the total to the test.
    ticksSinceClockSet_ += ticks;
    return;
  }
  // No time limit: the next scripted key is the one the user presses now.
  if (!keysAtPoll_.empty()) {
    // The key's poll number is ignored here, since no further poll happens until this wait ends.
    buffer_.push_back(keysAtPoll_.begin()->second);
    keysAtPoll_.erase(keysAtPoll_.begin());
    return;
  }
  // With no key left the wait could never end, so the test fails here instead of hanging.
  throw std::runtime_error("the program waits for a key the script never sends");
}

}  // namespace vex::test
