// The drive table's own rules, where no ordinary volume can show them.

#include "platform/drives/drive_table.h"

#include <gtest/gtest.h>

#include "platform/dos_error.h"
#include "support/memory_machine.h"

namespace vex::test {
namespace {

// A damaged volume whose tree loops: \SUB\BACK is the root again, and
// \SUB\SELF is SUB itself.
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
};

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

}  // namespace
}  // namespace vex::test
