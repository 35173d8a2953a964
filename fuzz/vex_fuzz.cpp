// The whole of VEX in-process, against the in-memory machine: the input
// bytes choose the command tail, the machine's starting state, failures of
// its operations and the keys pressed. Every input must end the run with
// status 0, or 1 exactly when a failure was reported, without a crash or a
// sanitizer report, with the drives and directories put back as the ways out
// prescribe.
//
// Input layout (see fuzz/README.md):
//   tail     bytes up to 0xFF: 00-7F literal, 80-FD a dictionary text,
//            FE the next byte literally, FF ends the tail
//   machine  current drive, output device, keyboard, clock, adapter
//   faults   a count, then per fault: operation, error number, call, times
//   keys     a count, then per key: poll or wait, its number, the key
//   end      where the closing Esc arrives
//
// Built by itself (the "fuzz" preset) it is a libFuzzer target that traps on a
// broken property. The corpus replay test includes this file with
// VEX_FUZZ_REPLAY defined and checks the same properties as test failures.

#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "control/hidden_message.h"
#include "control/program_flow.h"
#include "platform/console.h"
#include "platform/display_adapter.h"
#include "platform/dos_error.h"
#include "platform/forwarding_services.h"
#include "support/memory_machine.h"
#include "support/virtual_screen.h"

namespace vexfuzz {

using vex::test::Operation;

/// Reads the input front to back; past its end every byte is 0.
class InputReader {
 public:
  InputReader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  bool atEnd() const { return position_ >= size_; }
  int byte() { return atEnd() ? 0 : data_[position_++]; }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t position_ = 0;
};

// Bytes 80h-FDh of the tail stand for these texts (index byte - 80h, modulo
// the count). The texts the help pages and the worked examples use, drive
// letters and markers, the machine's own paths, dates and times, and the
// shapes that reach the corners of the parser.
constexpr std::string_view kKeywordToken = "\x01";
constexpr std::array<std::string_view, 126> kTokens = {
    // switches
    "/:", "/;", "/=", "/+", "/-", "-A", "/A", "/B", "/P", "/2", "/4", "+S", "/S", "+H", "/H", "-D",
    "/D", "/ND", "/N", "-R", "/R", "/L", "-L", "/Z", "/E", "/INFO", "/??", "/?", "/info", "/p",
    "/e", "/2/4",
    // drives and target markers
    "A:", "C:", "D:", "E:", "Z:", "c:", "@:", "}C:", "}A:", "}D:", "}Z:", "}E:", "}", "]", ")",
    "]A:", ")D:", "}1:", "}c:", "\x83:",
    // paths of the machine and paths it lacks
    "\\", "\\\\", "\\DOS", "\\DOS\\", "\\DOS\\*.EXE", "\\DOS\\UTIL", "\\DOS\\UTIL\\DEEP", "\\GAMES",
    "\\GAMES\\", "\\HIDDEN", "\\SYS", "\\RO", "\\ARC", "\\EMPTY", "\\NOSUCH", "\\NOSUCH\\*.*",
    "\\README.TXT", "\\WORK", "DOS", "DOS\\*.EXE", "UTIL", "GAMES", "WORK", "SUB", "DATA", "..",
    ".", "..\\", "*.*", "*.EXE", "*.TXT", "*.COM", "*.DAT", "LEVEL?.DAT", "*", "?", "????????.???",
    "README.TXT", "COMMAND.COM", "AUTOEXEC.BAT", "MY-RUN.TXT", "IO.SYS", "EDIT.COM",
    "C:\\DOS\\*.EXE", "A:\\DATA", "D:\\WORK\\SUB",
    // dates and times
    "12-25-1992", "03-05-1992", "01-01-1980", "12-31-2107", "**-25-****", "**-**-****",
    "13-45-1992", "12-25-91", "1-25-1992", "01-01-9E99", "12:00", "14:**", "**:**", "00:00",
    "23:59", "99:99", "1:2", "9E99:00",
    // pieces
    " ", "   ", "-", ":", "**", "****", "\r", "}D:/E/P", "/E/P/2", kKeywordToken};
static_assert(kTokens.back() == kKeywordToken, "every byte 80h-FDh has its own text");

/// The machine every input starts from: three drives, a label, hidden,
/// system, read-only and archived entries and directories, a directory deep
/// enough for a few levels of /E and one long enough for page pauses.
void buildMachine(vex::test::MemoryMachine& machine) {
  machine.addDrive({'C', 4, 512, 10000, 5000, "\\DOS"});
  machine.addDrive({'A', 1, 512, 720, 10, "\\"});
  machine.addDrive({'D', 128, 512, 40000, 100, "\\WORK"});
  machine.add({
      {"C:\\MSDOS6", 0x08, 0, "03-10-1993", "06:00"},
      {"C:\\COMMAND.COM", 0x20, 47845, "03-10-1993", "06:00"},
      {"C:\\IO.SYS", 0x07, 40470, "03-10-1993", "06:00"},
      {"C:\\MSDOS.SYS", 0x27, 38138, "03-10-1993", "06:00"},
      {"C:\\AUTOEXEC.BAT", 0x20, 120, "12-25-1992", "23:59:58"},
      {"C:\\CONFIG.SYS", 0x21, 96, "03-05-1992", "14:07"},
      {"C:\\README.TXT", 0x01, 40000, "01-01-1980", "00:00"},
      {"C:\\MY-RUN.TXT", 0x20, 0, "12-31-2107", "12:00"},
      {"C:\\BIG.DAT", 0x20, 3000000000ULL, "07-04-1999", "13:45:58"},
      {"C:\\DOS", 0x10, 0, "03-10-1993", "06:00"},
      {"C:\\DOS\\EDIT.COM", 0x20, 413, "03-10-1993", "06:00"},
      {"C:\\DOS\\QBASIC.EXE", 0x20, 194309, "03-10-1993", "06:00"},
      {"C:\\DOS\\FORMAT.COM", 0x21, 22717, "03-10-1993", "06:00"},
      {"C:\\DOS\\MEM.EXE", 0x20, 32150, "03-10-1993", "06:00"},
      {"C:\\DOS\\UTIL", 0x10, 0, "03-05-1992", "09:30"},
      {"C:\\DOS\\UTIL\\LIST.COM", 0x20, 5000, "03-05-1992", "09:30"},
      {"C:\\DOS\\UTIL\\DEEP", 0x10, 0, "03-05-1992", "09:30"},
      {"C:\\DOS\\UTIL\\DEEP\\X.TXT", 0x22, 65536, "03-05-1992", "09:31"},
      {"C:\\HIDDEN", 0x12, 0, "12-25-1992", "10:00"},
      {"C:\\HIDDEN\\SECRET.TXT", 0x20, 12, "12-25-1992", "10:00"},
      {"C:\\SYS", 0x14, 0, "12-25-1992", "10:00"},
      {"C:\\SYS\\KERNEL.BIN", 0x04, 1024, "12-25-1992", "10:00"},
      {"C:\\RO", 0x11, 0, "12-25-1992", "10:00"},
      {"C:\\RO\\LOCKED.DAT", 0x01, 2048, "12-25-1992", "10:00"},
      {"C:\\ARC", 0x30, 0, "12-25-1992", "10:00"},
      {"C:\\EMPTY", 0x10, 0, "12-25-1992", "10:00"},
      {"C:\\GAMES", 0x10, 0, "06-01-1991", "20:00"},
      {"C:\\GAMES\\PROGRAMS", 0x10, 0, "06-01-1991", "20:00"},
      {"C:\\GAMES\\GRAM", 0x10, 0, "06-01-1991", "20:00"},
      {"C:\\GAMES\\GRAM\\README", 0x20, 10, "06-01-1991", "20:00"},
      {"C:\\GAMES\\GRAM\\README.TXT", 0x20, 11, "06-01-1991", "20:00"},
      {"A:\\DISK1", 0x08, 0, "01-01-1992", "00:00"},
      {"A:\\SETUP.EXE", 0x20, 60000, "01-01-1992", "00:00"},
      {"A:\\DATA", 0x10, 0, "01-01-1992", "00:00"},
      {"A:\\DATA\\F.TXT", 0x20, 1, "01-01-1992", "00:00"},
      {"D:\\WORK", 0x10, 0, "02-29-1992", "12:00"},
      {"D:\\WORK\\NOTES.TXT", 0x20, 700, "02-29-1992", "12:00"},
      {"D:\\WORK\\SUB", 0x10, 0, "02-29-1992", "12:00"},
      {"D:\\WORK\\SUB\\A.TXT", 0x20, 70000, "02-29-1992", "12:00"},
  });
  for (int i = 1; i <= 30; ++i) {
    machine.add({"C:\\GAMES\\LEVEL" + std::to_string(i) + ".DAT", i % 7 == 0 ? 0x21 : 0x20,
                 static_cast<std::uint64_t>(i) * 1000, "06-01-1991", "20:00"});
  }
}

/// A video BIOS whose answers the input picks.
class FuzzVideo final : public vex::VideoProbe {
 public:
  explicit FuzzVideo(InputReader& in)
      : mode_(in.byte()), combination_(in.byte()), ega_(in.byte()), port_(in.byte()) {}
  int videoMode() override { return mode_ % 16; }
  bool displayCombination(int& activeDisplayCode) override {
    activeDisplayCode = combination_ % 13;
    return (combination_ & 0x80) == 0;
  }
  bool egaInformation(int& memoryCode, int& switchSetting) override {
    memoryCode = ega_ % 4;
    switchSetting = (ega_ >> 2) % 12;
    return (ega_ & 0x80) != 0;
  }
  int readPort(int) override {
    ++reads_;
    return (reads_ * (port_ | 1)) & 0xFF;
  }
  void writePort(int, int) override {}

 private:
  int mode_, combination_, ega_, port_;
  int reads_ = 0;
};

constexpr std::array<Operation, 6> kOperations = {
    Operation::changeDirectory,   Operation::getCurrentDirectory, Operation::getDiskSpace,
    Operation::getAllocationInfo, Operation::findFirst,           Operation::findNext};
constexpr std::array<int, 12> kErrorNumbers = {5, 6, 24, 25, 27, 57, 68, 70, 71, 72, 75, 76};
constexpr std::array<int, 19> kKeys = {
    3,   27,       'A',      'z',      ' ',      13,       8,         1,         255,    224,
    256, 256 + 72, 256 + 80, 256 + 75, 256 + 59, 256 + 68, 256 + 133, 256 + 134, 256 + 1};

struct Fault {
  Operation operation;
  int number;
  int onCall;
  int times;
};

/// One decoded input.
struct Case {
  std::string tail;
  char currentDrive = 'C';
  bool redirected = false;
  bool keyboard = true;
  int clock = 0;
  std::vector<Fault> faults;
  std::vector<std::pair<int, int>> keysAtPoll;   // poll, key
  std::vector<std::pair<int, int>> keysInWaits;  // wait, key
};

Case decodeCase(InputReader& in) {
  Case c;
  while (!in.atEnd()) {
    int b = in.byte();
    if (b == 0xFF) break;
    if (b < 0x80) {
      c.tail += static_cast<char>(b);
    } else if (b == 0xFE) {
      c.tail += static_cast<char>(in.byte());
    } else {
      std::string_view token = kTokens[(b - 0x80) % kTokens.size()];
      c.tail += token == kKeywordToken ? vex::hiddenKeyword() : std::string(token);
    }
  }
  int machine = in.byte();
  c.currentDrive = "CADC"[machine & 3];
  c.redirected = (machine & 4) != 0;
  c.keyboard = (machine & 8) == 0;
  c.clock = (machine >> 4) & 3;
  int faults = in.byte() % 5;
  for (int i = 0; i < faults; ++i) {
    Fault f;
    f.operation = kOperations[in.byte() % kOperations.size()];
    f.number = kErrorNumbers[in.byte() % kErrorNumbers.size()];
    f.onCall = in.byte() % 64 + 1;
    f.times = in.byte() % 8 + 1;
    c.faults.push_back(f);
  }
  int keys = in.byte() % 9;
  int lastPoll = 0, lastWait = 0;
  for (int i = 0; i < keys; ++i) {
    int kind = in.byte();
    int number = in.byte() + 1;
    int key = kKeys[in.byte() % kKeys.size()];
    if (kind & 1) {
      c.keysInWaits.emplace_back(number, key);
      lastWait = std::max(lastWait, number);
    } else {
      c.keysAtPoll.emplace_back(number, key);
      lastPoll = std::max(lastPoll, number);
    }
  }
  // The script always ends with Esc, so every wait for a key and every retry
  // loop ends. By default it comes late enough for a whole listing.
  int end = in.byte();
  c.keysAtPoll.emplace_back(end == 0 ? 4000 : std::max(lastPoll + 1, end * 16), 27);
  c.keysInWaits.emplace_back(std::max(lastWait + 1, 9 + in.byte() % 8), 27);
  return c;
}

/// The lines the general handler prints just before it ends the run.
constexpr std::array<std::string_view, 5> kEndingReports = {
    "Disk Drive Error", "Disk Access Error", "Invalided Pathway.......",
    "Check your disk!!!!  Media Error reported!",
    "Error.               Arrrrrrrrrrrrrrrrrrrrgh!!!!!!"};
constexpr std::string_view kPathwayReport = "Invalided Pathway.......";
constexpr std::string_view kRetryReport = "Hit [Esc] to Abort";

/// What the run showed about its way out, gathered from the screen and the
/// calls the program made.
struct Observed {
  bool endingReported = false;    // a handler announced the end of the run
  bool pathwayEnded = false;      // ... with 76 outside a probe
  bool retryPrompted = false;     // the retry prompt is waiting for its poll
  bool handlerEnding = false;     // the run is ending from inside a handler
  bool faultWhileEnding = false;  // an injected failure struck then
  int faultsInjected = 0;
  char listedDrive = 0;
};

/// The virtual screen, with an eye on the lines the handlers print.
class WatchedScreen final : public vex::DisplayBackend {
 public:
  explicit WatchedScreen(Observed& observed) : observed_(observed) {}
  bool wrapsAtColumn80() const override { return screen.wrapsAtColumn80(); }
  void putChar(unsigned char ch) override {
    line_ += static_cast<char>(ch);
    screen.putChar(ch);
  }
  void newLine() override {
    while (!line_.empty() && line_.back() == ' ') line_.pop_back();
    std::string_view line = line_;
    for (std::string_view report : kEndingReports) {
      if (line.ends_with(report)) {
        observed_.endingReported = true;
        observed_.handlerEnding = true;
        if (report == kPathwayReport) observed_.pathwayEnded = true;
      }
    }
    if (line.ends_with(kRetryReport)) observed_.retryPrompted = true;
    line_.clear();
    screen.newLine();
  }
  void bell() override { screen.bell(); }
  void setColor(int color) override { screen.setColor(color); }
  void locate(int row, int column) override {
    line_.clear();
    screen.locate(row, column);
  }
  void clearScreen() override {
    line_.clear();
    screen.clearScreen();
  }

  vex::test::VirtualScreen screen;

 private:
  Observed& observed_;
  std::string line_;
};

/// The machine, which also notes the listed drive, the
/// failures injected and the failures that strike while the run is ending.
class WatchedMachine final : public vex::ForwardingDosServices {
 public:
  WatchedMachine(vex::test::MemoryMachine& machine, const Case& c, Observed& observed)
      : ForwardingDosServices(machine), memory_(machine), case_(c), observed_(observed) {}

  void selectDrive(std::string_view drive) override {
    memory_.selectDrive(drive);
    if (observed_.listedDrive == 0) observed_.listedDrive = memory_.currentDrive()[0];
  }
  std::string getCurrentDirectory(std::string_view drive) override {
    return watch(Operation::getCurrentDirectory,
                 [&] { return memory_.getCurrentDirectory(drive); });
  }
  void changeDirectory(std::string_view path) override {
    watch(Operation::changeDirectory, [&] { memory_.changeDirectory(path); });
  }
  void enterFoundDirectory(const vex::FindRecord& found) override {
    watch(Operation::enterFoundDirectory, [&] { memory_.enterFoundDirectory(found); });
  }
  void leaveDirectory(std::string_view drive) override {
    watch(Operation::leaveDirectory, [&] { memory_.leaveDirectory(drive); });
  }
  void getDiskSpace(std::string_view drive, std::int64_t& total, std::int64_t& free,
                    int& failed) override {
    watch(Operation::getDiskSpace, [&] { memory_.getDiskSpace(drive, total, free, failed); });
  }
  void getAllocationInfo(int& sectorsPerCluster, int& bytesPerSector) override {
    watch(Operation::getAllocationInfo,
          [&] { memory_.getAllocationInfo(sectorsPerCluster, bytesPerSector); });
  }
  void findFirst(std::string_view spec, int attributes, int& status) override {
    watch(Operation::findFirst, [&] { memory_.findFirst(spec, attributes, status); });
  }
  void findNext(int& status) override {
    watch(Operation::findNext, [&] { memory_.findNext(status); });
  }
  int pollKey() override {
    int key = memory_.pollKey();
    if (observed_.retryPrompted) {
      // The retry prompt's one poll decides: a stop key ends the run from
      // inside the handler, anything else lets the operation be retried.
      observed_.retryPrompted = false;
      if (key == vex::kKeyCtrlC || key == vex::kKeyEsc) observed_.handlerEnding = true;
    }
    return key;
  }
  bool hasKeyboard() override {
    const bool keyboard = memory_.hasKeyboard();
    // Without a keyboard the retry prompt asks no key: the run ends from
    // inside the handler.
    if (observed_.retryPrompted && !keyboard) {
      observed_.retryPrompted = false;
      observed_.handlerEnding = true;
    }
    return keyboard;
  }

 private:
  template <typename Call>
  auto watch(Operation operation, Call&& call) -> decltype(call()) {
    try {
      return call();
    } catch (const vex::DosError&) {
      // Only an injected failure excuses what is left behind: on the fixed
      // tree the restore's own directory changes cannot fail by themselves.
      int n = memory_.callCount(operation);
      for (const Fault& f : case_.faults) {
        if (f.operation == operation && n >= f.onCall && n < f.onCall + f.times) {
          ++observed_.faultsInjected;
          if (observed_.handlerEnding) observed_.faultWhileEnding = true;
          break;
        }
      }
      throw;
    }
  }

  vex::test::MemoryMachine& memory_;
  const Case& case_;
  Observed& observed_;
};

/// What one input did, for the statistics.
struct Outcome {
  std::string tail;
  int faultsInjected = 0;
  std::string failure;  // empty when every property held
  std::string shown;    // the input and the screen, when asked for
};

std::string describe(const Case& c) {
  std::string text = "tail \"";
  for (unsigned char ch : c.tail) {
    if (ch >= 0x20 && ch < 0x7F && ch != '"' && ch != '\\') {
      text += static_cast<char>(ch);
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", ch);
      text += hex;
    }
  }
  text += "\" drive ";
  text += c.currentDrive;
  if (c.redirected) text += " redirected";
  if (!c.keyboard) text += " no-keyboard";
  for (const Fault& f : c.faults) {
    text += " fault(op " + std::to_string(static_cast<int>(f.operation)) + ", error " +
            std::to_string(f.number) + ", call " + std::to_string(f.onCall) + " x" +
            std::to_string(f.times) + ")";
  }
  for (auto [poll, key] : c.keysAtPoll) {
    text += " key(poll " + std::to_string(poll) + ": " + std::to_string(key) + ")";
  }
  for (auto [wait, key] : c.keysInWaits) {
    text += " key(wait " + std::to_string(wait) + ": " + std::to_string(key) + ")";
  }
  return text;
}

/// Runs one input and checks the properties; with show, keeps the input and
/// the screen in the outcome.
Outcome runOneInput(const std::uint8_t* data, std::size_t size, bool show = false) {
  InputReader in(data, size);
  Case c = decodeCase(in);
  FuzzVideo video(in);

  vex::test::MemoryMachine machine;
  buildMachine(machine);
  machine.setCurrentDrive(c.currentDrive);
  machine.setCommandTail(c.tail);
  machine.setDeviceInfo(c.redirected ? 0 : 0x80);
  machine.setKeyboard(c.keyboard);
  switch (c.clock) {
    case 0:
      machine.setClock(1992, 3, 5, 5, 14, 7, 0, 0);
      break;
    case 1:
      machine.setClock(2099, 12, 31, 5, 23, 59, 59, 99);
      break;
    case 2:
      machine.setClock(1980, 1, 1, 3, 0, 0, 0, 0);
      break;
    default:
      machine.setClock(1992, 12, 25, 6, 12, 0, 29, 50);
      break;
  }
  for (const Fault& f : c.faults) machine.failOn(f.operation, f.number, f.onCall, f.times);
  for (auto [poll, key] : c.keysAtPoll) machine.keyAtPoll(poll, key);
  for (auto [wait, key] : c.keysInWaits) machine.keyDuringWait(wait, key);

  const std::string homeDrive = machine.currentDrive();
  std::map<char, std::string> startDirs;
  for (char letter : {'A', 'C', 'D'}) startDirs[letter] = machine.currentDirectoryOf(letter);

  Observed observed;
  WatchedMachine watched(machine, c, observed);
  WatchedScreen screen(observed);
  vex::Console console(screen);

  Outcome outcome;
  outcome.tail = machine.getCommandTail();
  auto fail = [&](const std::string& what) {
    outcome.failure = what + "\n  input: " + describe(c);
  };
  int status = -1;
  std::vector<std::string> reports;
  try {
    status = vex::runVex(watched, console, video, &reports);
  } catch (const std::runtime_error& e) {
    fail(std::string("the run could not end: ") + e.what());
  } catch (const vex::DosError& e) {
    fail("DosError " + std::to_string(e.number) + " escaped the run");
  } catch (...) {
    fail("an exception escaped the run");
  }
  outcome.faultsInjected = observed.faultsInjected;
  if (show) {
    outcome.shown = describe(c) + "\n";
    for (const std::string& line : screen.screen.lines()) outcome.shown += "| " + line + "\n";
    outcome.shown += "drive " + machine.currentDrive() + ", A: " + machine.currentDirectoryOf('A') +
                     ", C: " + machine.currentDirectoryOf('C') +
                     ", D: " + machine.currentDirectoryOf('D') + "; faults injected " +
                     std::to_string(observed.faultsInjected) + "\n";
  }
  if (!outcome.failure.empty()) return outcome;
  if (status != (reports.empty() ? 0 : 1)) {
    fail("exit status " + std::to_string(status) + " after " + std::to_string(reports.size()) +
         " failure reports");
    return outcome;
  }

  // A failure while the run was already ending may leave anything behind;
  // 76 outside a probe puts back only the home drive and its directory;
  // every other way out puts back the listed drive's directory as well.
  if (observed.faultWhileEnding) return outcome;
  std::string problems;
  if (machine.currentDrive() != homeDrive) {
    problems += " current drive " + machine.currentDrive() + " (was " + homeDrive + ")";
  }
  auto check = [&](char letter) {
    std::string now = machine.currentDirectoryOf(letter);
    if (now != startDirs[letter]) {
      problems += std::string(" ") + letter + ": is " + now + " (was " + startDirs[letter] + ")";
    }
  };
  check(homeDrive[0]);
  char listed = observed.listedDrive ? observed.listedDrive : homeDrive[0];
  if (!observed.pathwayEnded && listed != homeDrive[0] && startDirs.count(listed)) check(listed);
  if (!problems.empty()) fail("start state not put back:" + problems);
  return outcome;
}

/// Counts kept by the long runs: inputs, faults injected and the distinct
/// tails, written to $VEX_FUZZ_STATS/<pid>.stats and <pid>.tails.
class Statistics {
 public:
  static Statistics& get() {
    static Statistics statistics;
    return statistics;
  }
  void record(const Outcome& outcome) {
    if (directory_.empty()) return;
    ++inputs_;
    faults_ += outcome.faultsInjected;
    tails_.push_back(std::hash<std::string>{}(outcome.tail));
    if (tails_.size() > compactAt_) compact();
    // A worker that finds something ends without running destructors, so
    // the figures are also written every ten seconds.
    if (inputs_ % 512 == 0 && std::chrono::steady_clock::now() > nextWrite_) write();
  }
  ~Statistics() { write(); }

 private:
  Statistics() {
    const char* directory = std::getenv("VEX_FUZZ_STATS");
    if (directory != nullptr) directory_ = directory;
  }
  void compact() {
    std::sort(tails_.begin(), tails_.end());
    tails_.erase(std::unique(tails_.begin(), tails_.end()), tails_.end());
    compactAt_ = std::max<std::size_t>(1 << 16, tails_.size() * 2);
  }
  void write() {
    if (directory_.empty()) return;
    nextWrite_ = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    compact();
    std::string base = directory_ + "/" + std::to_string(getpid());
    if (std::FILE* f = std::fopen((base + ".stats").c_str(), "w")) {
      std::fprintf(f, "inputs %llu\nfaults %llu\n", static_cast<unsigned long long>(inputs_),
                   static_cast<unsigned long long>(faults_));
      std::fclose(f);
    }
    if (std::FILE* f = std::fopen((base + ".tails").c_str(), "w")) {
      for (std::size_t h : tails_) std::fprintf(f, "%016zx\n", h);
      std::fclose(f);
    }
  }

  std::string directory_;
  std::uint64_t inputs_ = 0;
  std::uint64_t faults_ = 0;
  std::vector<std::size_t> tails_;
  std::size_t compactAt_ = 1 << 16;
  std::chrono::steady_clock::time_point nextWrite_ = std::chrono::steady_clock::now();
};

}  // namespace vexfuzz

#ifndef VEX_FUZZ_REPLAY
// With VEX_FUZZ_SHOW set, every input run prints what it did (for a look at
// one input: VEX_FUZZ_SHOW=1 vex_fuzz FILE).
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool show = std::getenv("VEX_FUZZ_SHOW") != nullptr;
  vexfuzz::Outcome outcome = vexfuzz::runOneInput(data, size, show);
  if (show) std::fputs(outcome.shown.c_str(), stderr);
  vexfuzz::Statistics::get().record(outcome);
  if (!outcome.failure.empty()) {
    std::fprintf(stderr, "vex_fuzz: %s\n", outcome.failure.c_str());
    __builtin_trap();
  }
  return 0;
}
#endif
