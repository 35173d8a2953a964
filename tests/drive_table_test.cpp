// The drive table's own rules, where no ordinary volume can show them.

#include "platform/drives/drive_table.h"

#include <gtest/gtest.h>

#include <functional>

#include "platform/dos_error.h"
#include "support/memory_machine.h"

namespace vex::test {
namespace {

// A damaged volume whose tree loops: \SUB\BACK is the root again, and
// \SUB\SELF is SUB itself; \SUB\TWIN is \SUB\OWN once more, which its
// lasting identities tell.
class LoopingVolume final : public Volume {
 public:
  DirId root() override { return DirId{0}; }
  void list(DirId dir, Listing& out) override {
    out.clear();
    const auto add = [&out](const char* name, std::uint64_t ref) {
      ListingEntry entry;
      entry.shortName.assign(name);
      entry.attribute = kDirectory;
      entry.ref = ref;
      out.add(entry);
    };
    if (dir.value == 0) {
      add("SUB", 1);
    } else {
      add(".", 1);
      add("..", 0);
      add("BACK", 0);
      add("SELF", 1);
      add("OWN", 2);
      add("TWIN", 2);
    }
    out.seal();
  }
  int enter(DirId, const Listing&, const ListingEntry& entry, DirId& child) override {
    child = DirId{entry.ref};
    return 0;
  }
  Space space(DirId) override { return Space{}; }
  std::string label() override { return ""; }
  bool unchangedSince(DirId, const Stamp&) override { return true; }
  bool lastingIdentity(DirId dir, std::uint64_t& identity) override {
    identity = dir.value;
    return true;
  }
};

// The find record a search of the drive's current directory leaves at the entry.
FindRecord found(DosServices& dos, std::string_view name) {
  int status = 0;
  dos.findFirst(std::string("*.*") + '\0', 0x3F, status);
  while (status == 0 && dos.findRecord().entryName() != name) {
    dos.findNext(status);
  }
  EXPECT_EQ(status, 0) << name;
  return dos.findRecord();
}

int failureOf(const std::function<void()>& step) {
  try {
    step();
  } catch (const DosError& error) {
    return error.number;
  }
  return 0;
}

TEST(DriveTable, ADirectoryThatLeadsBackUpIsDamageNotAPlaceToWalkInto) {
  MemoryMachine machine;
  LoopingVolume volume;
  DriveTable table(machine);
  table.mount('A', volume);
  for (const char* path : {"SUB\\BACK", "\\SUB\\SELF", "SUB\\OWN\\SELF"}) {
    table.changeDirectory("\\");
    try {
      table.changeDirectory(path);
      ADD_FAILURE() << path << " was entered";
    } catch (const DosError& error) {
      EXPECT_EQ(error.number, 57) << path;
    }
    EXPECT_EQ(table.getCurrentDirectory("A"), "\\") << path;
  }
  // Step by step it is the same; a directory of its own further down is not.
  table.changeDirectory("SUB");
  EXPECT_THROW(table.changeDirectory("BACK"), DosError);
  EXPECT_NO_THROW(table.changeDirectory("OWN"));
  EXPECT_EQ(table.getCurrentDirectory("A"), "\\SUB\\OWN");
  // A search through such a path is refused the same way.
  int status = 0;
  EXPECT_THROW(table.findFirst(std::string("A:\\SUB\\SELF\\*.*") + '\0', 0x10, status), DosError);
}

TEST(DriveTable, TheWalkEntersTheEntryItsSearchFoundOnceAndNothingAboveIt) {
  MemoryMachine machine;
  LoopingVolume volume;
  DriveTable table(machine);
  table.mount('A', volume);
  table.enterFoundDirectory(found(table, "SUB"));
  EXPECT_EQ(table.getCurrentDirectory("A"), "\\SUB");
  EXPECT_EQ(failureOf([&] { table.enterFoundDirectory(found(table, "BACK")); }), 57);
  EXPECT_EQ(failureOf([&] { table.enterFoundDirectory(found(table, "SELF")); }), 57);
  table.enterFoundDirectory(found(table, "OWN"));
  EXPECT_EQ(table.getCurrentDirectory("A"), "\\SUB\\OWN");
  table.leaveDirectory("A:");
  // OWN again, through another entry: a cross-linked tree.
  EXPECT_EQ(failureOf([&] { table.enterFoundDirectory(found(table, "TWIN")); }), 57);
  EXPECT_EQ(table.getCurrentDirectory("A"), "\\SUB");
  // A record of a search elsewhere, or of a listing let go, leads nowhere.
  const FindRecord inSub = found(table, "OWN");
  table.leaveDirectory("A:");
  EXPECT_EQ(failureOf([&] { table.enterFoundDirectory(inSub); }), 76);
  table.leaveDirectory("A:");  // the root stays
  EXPECT_EQ(table.getCurrentDirectory("A"), "\\");
  // A walk begun afresh by a change of directory may enter it again.
  table.changeDirectory("\\SUB");
  EXPECT_NO_THROW(table.enterFoundDirectory(found(table, "TWIN")));
  EXPECT_EQ(table.getCurrentDirectory("A"), "\\SUB\\TWIN");
}

}  // namespace
}  // namespace vex::test
