/*
 * Tests the forwarding wrappers by putting each in front of a fake that logs its calls and gives
 * known answers. A table row holds the log line to expect, a lambda that makes the call through
 * the interface, and the answer written out as text. Before each row the log is cleared;
 * afterwards both the answer and the whole log are compared, so a call that is dropped, doubled or
 * sent to the wrong method fails. The Machine rows run through two wrappers and so have a table of
 * their own, apart from the drive calls.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/drives/forwarding_volume.h"
#include "platform/forwarding_services.h"

namespace vex::test {
namespace {

// Services that write each call with its arguments into a log and answer
// with values no default gives, so that a call that stops short of them, or
// reaches another one, shows.
class RecordingServices final : public DosServices {
 public:
  // The comma operator logs the call first and then yields the text as the return value; the
  // one-line overrides below work the same way.
  std::string getCommandTail() override { return note("getCommandTail"), "TAIL"; }
  void getDate(int& month, int& day, int& year, int& dayOfWeek) override {
    note("getDate");
    // Four different numbers, so that output references passed on in the wrong order show up in
    // the text "7/9/1993 6".
    month = 7, day = 9, year = 1993, dayOfWeek = 6;
  }
  std::string getTimeText() override { return note("getTimeText"), "12:34:56"; }
  int getDeviceInfo(int handle) override {
    note("getDeviceInfo " + std::to_string(handle));
    // The answer depends on the handle: 3 gives 0x80 + 3 = 131, so a changed argument shows in the
    // answer as well as in the log.
    return 0x80 + handle;
  }
  int getMemorySize() override { return note("getMemorySize"), 512; }
  std::int64_t getFreeMemory() override { return note("getFreeMemory"), 4096; }
  int pollKey() override { return note("pollKey"), 27; }
  void waitSecondsOrKey(std::int64_t seconds) override {
    note("waitSecondsOrKey " + std::to_string(seconds));
  }
  bool hasKeyboard() override { return note("hasKeyboard"), true; }

  std::string getCurrentDrive() override { return note("getCurrentDrive"), "Q:"; }
  void selectDrive(std::string_view drive) override { note("selectDrive " + std::string(drive)); }
  std::string getCurrentDirectory(std::string_view drive) override {
    // The view is copied into the log line, which is read after the caller's text may be gone.
    note("getCurrentDirectory " + std::string(drive));
    return "\\DOS";
  }
  void changeDirectory(std::string_view path) override {
    note("changeDirectory " + std::string(path));
  }
  void getDiskSpace(std::string_view drive, std::int64_t& total, std::int64_t& free,
                    int& failed) override {
    note("getDiskSpace " + std::string(drive));
    // All three differ from each other and from the zeros the caller starts with, so a swapped or
    // unset output shows.
    total = 1000, free = 300, failed = 5;
  }
  void getAllocationInfo(int& sectorsPerCluster, int& bytesPerSector) override {
    note("getAllocationInfo");
    sectorsPerCluster = 4, bytesPerSector = 512;
  }
  void findFirst(std::string_view spec, int attributes, int& status) override {
    note("findFirst " + std::string(spec) + " " + std::to_string(attributes));
    // Differs from the 2 of findNext, so that the status alone tells which of the two searches was
    // reached.
    status = 18;
  }
  void findNext(int& status) override {
    note("findNext");
    status = 2;
  }
  void enterFoundDirectory(const FindRecord& found) override {
    // Compares addresses, not contents: a wrapper that handed on a copy of the record would log
    // "other".
    note(&found == &record ? "enterFoundDirectory record" : "enterFoundDirectory other");
  }
  void leaveDirectory(std::string_view drive) override {
    note("leaveDirectory " + std::string(drive));
  }
  // The comma expression stays an lvalue, so the reference is to the member itself and its address
  // can be checked.
  FindRecord& findRecord() override { return note("findRecord"), record; }

  void note(std::string call) { log.push_back(std::move(call)); }

  // Calls in the order they arrive; expectReaches empties it before each row.
  std::vector<std::string> log;
  FindRecord record;
};

// One call made through the interface, and what it gave back.
template <typename Interface>
struct Call {
  std::string expected;  // the fake's log line
  // Also gets the fake, so that a lambda can pass the fake's own record or compare addresses with
  // it.
  std::function<std::string(Interface&, RecordingServices&)> make;
  // Return value and outputs joined as text; empty for a call that gives nothing back, which the
  // log line alone then proves.
  std::string answer;
};
using MachineCall = Call<Machine>;
using ServicesCall = Call<DosServices>;

// The rows take a Machine, so they can run through ForwardingMachine and, by conversion to the
// base, through ForwardingDosServices. The table is built once, on first use, and handed out by
// reference.
const std::vector<MachineCall>& machineCalls() {
  static const std::vector<MachineCall> calls = {
      {"getCommandTail", [](Machine& s, RecordingServices&) { return s.getCommandTail(); }, "TAIL"},
      {"getDate",
       [](Machine& s, RecordingServices&) {
         // Zeros are none of the fake's answers: outputs left unset would read "0/0/0 0".
         int m = 0, d = 0, y = 0, w = 0;
         s.getDate(m, d, y, w);
         return std::to_string(m) + "/" + std::to_string(d) + "/" + std::to_string(y) + " " +
                std::to_string(w);
       },
       "7/9/1993 6"},
      {"getTimeText", [](Machine& s, RecordingServices&) { return s.getTimeText(); }, "12:34:56"},
      {"getDeviceInfo 3",
       [](Machine& s, RecordingServices&) { return std::to_string(s.getDeviceInfo(3)); }, "131"},
      {"getMemorySize",
       [](Machine& s, RecordingServices&) { return std::to_string(s.getMemorySize()); }, "512"},
      {"getFreeMemory",
       [](Machine& s, RecordingServices&) { return std::to_string(s.getFreeMemory()); }, "4096"},
      {"pollKey", [](Machine& s, RecordingServices&) { return std::to_string(s.pollKey()); }, "27"},
      {"waitSecondsOrKey 11",
       [](Machine& s, RecordingServices&) {
         s.waitSecondsOrKey(11);
         return std::string();
       },
       ""},
      {"hasKeyboard",
       [](Machine& s, RecordingServices&) { return std::to_string(s.hasKeyboard()); }, "1"},
  };
  return calls;
}

// Calls that need the DosServices interface, so they run through ForwardingDosServices but not
// through ForwardingMachine.
const std::vector<ServicesCall>& driveCalls() {
  static const std::vector<ServicesCall> calls = {
      {"getCurrentDrive", [](DosServices& s, RecordingServices&) { return s.getCurrentDrive(); },
       "Q:"},
      {"selectDrive E:",
       [](DosServices& s, RecordingServices&) {
         s.selectDrive("E:");
         return std::string();
       },
       ""},
      {"getCurrentDirectory @",
       [](DosServices& s, RecordingServices&) { return s.getCurrentDirectory("@"); }, "\\DOS"},
      {"changeDirectory \\UTIL",
       [](DosServices& s, RecordingServices&) {
         s.changeDirectory("\\UTIL");
         return std::string();
       },
       ""},
      {"getDiskSpace C",
       [](DosServices& s, RecordingServices&) {
         std::int64_t total = 0, free = 0;
         int failed = 0;
         s.getDiskSpace("C", total, free, failed);
         return std::to_string(total) + " " + std::to_string(free) + " " + std::to_string(failed);
       },
       "1000 300 5"},
      {"getAllocationInfo",
       [](DosServices& s, RecordingServices&) {
         int sectors = 0, bytes = 0;
         s.getAllocationInfo(sectors, bytes);
         return std::to_string(sectors) + " " + std::to_string(bytes);
       },
       "4 512"},
      {"findFirst *.TXT 22",
       [](DosServices& s, RecordingServices&) {
         int status = 0;
         s.findFirst("*.TXT", 22, status);
         return std::to_string(status);
       },
       "18"},
      {"findNext",
       [](DosServices& s, RecordingServices&) {
         int status = 0;
         s.findNext(status);
         return std::to_string(status);
       },
       "2"},
      {"enterFoundDirectory record",
       [](DosServices& s, RecordingServices& fake) {
         // Passes the fake's own record, because the log line tells by address whether that very
         // object arrived.
         s.enterFoundDirectory(fake.record);
         return std::string();
       },
       ""},
      {"leaveDirectory D:",
       [](DosServices& s, RecordingServices&) {
         s.leaveDirectory("D:");
         return std::string();
       },
       ""},
      {"findRecord",
       [](DosServices& s, RecordingServices& fake) {
         // A wrapper that kept a FindRecord of its own would return a different address and answer
         // "another".
         return std::string(&s.findRecord() == &fake.record ? "the target's" : "another");
       },
       "the target's"},
  };
  return calls;
}

// Callers name Interface themselves: deduced, it would be the wrapper's type from the first
// argument and the base from the table row, and the two would not agree.
template <typename Interface>
void expectReaches(Interface& through, RecordingServices& fake, const Call<Interface>& call) {
  SCOPED_TRACE(call.expected);
  fake.log.clear();
  EXPECT_EQ(call.make(through, fake), call.answer);
  // Comparing the whole log with a single line catches a call that never arrived, one with changed
  // arguments, and one made twice.
  EXPECT_EQ(fake.log, std::vector<std::string>{call.expected});
}

// One wrapper object serves both tables, seen first as a Machine and then as a DosServices.
TEST(ForwardingDosServices, PassesEveryCallWithItsArgumentsAndAnswers) {
  RecordingServices fake;
  ForwardingDosServices forwarding(fake);
  for (const MachineCall& call : machineCalls()) {
    expectReaches<Machine>(forwarding, fake, call);
  }
  for (const ServicesCall& call : driveCalls()) {
    expectReaches<DosServices>(forwarding, fake, call);
  }
}

TEST(ForwardingMachine, PassesEveryCallWithItsArgumentsAndAnswers) {
  RecordingServices fake;
  ForwardingMachine forwarding(fake);
  for (const MachineCall& call : machineCalls()) {
    expectReaches<Machine>(forwarding, fake, call);
  }
}

// A volume that logs each call as RecordingServices does.
class RecordingVolume final : public Volume {
 public:
  DirId root() override { return note("root"), DirId{41}; }
  void list(DirId dir, Listing& out) override {
    // The directory id is checked by value, the listing by address, since the caller reads the
    // result from the object it passed.
    note("list " + std::to_string(dir.value) + (&out == &listing ? " listing" : " other"));
    out.failure = 21;
  }
  int enter(DirId dir, const Listing& in, const ListingEntry& from, DirId& child) override {
    note("enter " + std::to_string(dir.value) + (&in == &listing ? " listing" : " other") +
         (&from == &entry ? " entry" : " other"));
    // The child's id and the failure code differ, so "75 77" shows that neither took the other's
    // place.
    child = DirId{77};
    return 75;
  }
  Space space(DirId current) override {
    note("space " + std::to_string(current.value));
    // Each field gets a different value, so a mixed-up one shows in "1 2000 100 8 512".
    return Space{true, 2000, 100, 8, 512};
  }
  std::string label() override { return note("label"), "VOLUME"; }
  bool unchangedSince(DirId dir, const Stamp& seen) override {
    note("unchangedSince " + std::to_string(dir.value) + (&seen == &stamp ? " stamp" : " other"));
    return true;
  }
  // These two have answers of their own in Volume: a base that left them
  // out would give those instead.
  bool lastingIdentity(DirId dir, std::uint64_t& identity) override {
    note("lastingIdentity " + std::to_string(dir.value));
    identity = 99;
    return true;
  }
  void forget(DirId dir) override { note("forget " + std::to_string(dir.value)); }

  void note(std::string call) { log.push_back(std::move(call)); }

  std::vector<std::string> log;
  // These three are never filled by the test itself; they give the calls objects whose addresses
  // the fake can recognise.
  Listing listing;
  ListingEntry entry;
  Stamp stamp;
};

TEST(ForwardingVolume, PassesEveryCallWithItsArgumentsAndAnswers) {
  // Hides the Call template above inside this test: here there is a single interface, and the fake
  // is of another type.
  struct Call {
    std::string expected;
    std::function<std::string(Volume&, RecordingVolume&)> make;
    std::string answer;
  };
  const Call calls[] = {
      {"root", [](Volume& v, RecordingVolume&) { return std::to_string(v.root().value); }, "41"},
      {"list 5 listing",
       [](Volume& v, RecordingVolume& fake) {
         // The answer comes back inside the listing, so the failure field of 21 is read from
         // there.
         v.list(DirId{5}, fake.listing);
         return std::to_string(fake.listing.failure);
       },
       "21"},
      {"enter 6 listing entry",
       [](Volume& v, RecordingVolume& fake) {
         DirId child;
         // The call stands in a statement of its own: within one + expression the child could be
         // read before enter had set it.
         const int failure = v.enter(DirId{6}, fake.listing, fake.entry, child);
         return std::to_string(failure) + " " + std::to_string(child.value);
       },
       "75 77"},
      {"space 8",
       [](Volume& v, RecordingVolume&) {
         const Space s = v.space(DirId{8});
         return std::to_string(s.known) + " " + std::to_string(s.totalBytes) + " " +
                std::to_string(s.freeBytes) + " " + std::to_string(s.sectorsPerCluster) + " " +
                std::to_string(s.bytesPerSector);
       },
       "1 2000 100 8 512"},
      {"label", [](Volume& v, RecordingVolume&) { return v.label(); }, "VOLUME"},
      {"unchangedSince 9 stamp",
       [](Volume& v, RecordingVolume& fake) {
         return std::to_string(v.unchangedSince(DirId{9}, fake.stamp));
       },
       "1"},
      {"lastingIdentity 10",
       [](Volume& v, RecordingVolume&) {
         std::uint64_t identity = 0;
         // Made before the text is put together, so that identity already holds the 99.
         const bool lasting = v.lastingIdentity(DirId{10}, identity);
         return std::to_string(lasting) + " " + std::to_string(identity);
       },
       "1 99"},
      {"forget 12",
       [](Volume& v, RecordingVolume&) {
         v.forget(DirId{12});
         return std::string();
       },
       ""},
  };
  // Declared before the wrapper, so it is destroyed after it and outlives the reference the
  // wrapper was given.
  RecordingVolume fake;
  ForwardingVolume forwarding(fake);
  for (const Call& call : calls) {
    SCOPED_TRACE(call.expected);
    fake.log.clear();
    EXPECT_EQ(call.make(forwarding, fake), call.answer);
    EXPECT_EQ(fake.log, std::vector<std::string>{call.expected});
  }
}

}  // namespace
}  // namespace vex::test
