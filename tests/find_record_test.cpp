/*
 * Checks that a directory entry survives being packed into the bytes of a FindRecord and read
 * back, and that a search can continue from such a record alone. The first tests work on bare
 * records: layout, limits of each field, name endings and the search state kept beside the entry.
 * Later ones go through a MemoryMachine, whose readers decode the record it currently holds, first
 * with entries stored directly and then with entries left by findFirst and findNext. A search must
 * begin with findFirst, or with a saved record put back, before findNext can go on.
 */
#include "platform/find_record.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "platform/short_names.h"
#include "support/memory_machine.h"

namespace vex {
namespace {

using test::MachineEntry;
using test::MemoryMachine;

// The time comes before the date, and year is the full year. Nothing is checked or rounded here,
// so tests can pass values such as odd seconds.
DirEntry makeEntry(std::string name, std::uint64_t size, int hour, int minute, int second, int year,
                   int month, int day, int attribute = kArchive) {
  DirEntry entry;
  entry.name = std::move(name);
  entry.size = size;
  entry.attribute = attribute;
  entry.hour = hour;
  entry.minute = minute;
  entry.second = second;
  entry.year = year;
  entry.month = month;
  entry.day = day;
  return entry;
}

TEST(FindRecord, LaysTheEntryOutAsTheDiskTransferArea) {
  FindRecord record;
  record.storeEntry(makeEntry("EDIT.COM", 0x12345678, 13, 45, 58, 1992, 3, 5, 0x21));
  const auto& b = record.bytes;
  EXPECT_EQ(b[21], 0x21);
  // Hours take 5 bits, minutes 6 and seconds 5 in steps of two, so 58 is stored as 29 and the word
  // is 28093.
  const std::uint16_t time = (13 << 11) | (45 << 5) | 29;
  // Years count from 1980, so 1992 is stored as 12; with month 3 and day 5 the word is 6245.
  const std::uint16_t date = (12 << 9) | (3 << 5) | 5;
  EXPECT_EQ(b[22] | (b[23] << 8), time);
  EXPECT_EQ(b[24] | (b[25] << 8), date);
  // The low byte of the size comes first.
  EXPECT_EQ(b[26], 0x78);
  EXPECT_EQ(b[27], 0x56);
  EXPECT_EQ(b[28], 0x34);
  EXPECT_EQ(b[29], 0x12);
  // Read as a C string, this needs the zero that the name must end with: eight characters from
  // byte 30 put it at byte 38.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&b[30])), "EDIT.COM");
  EXPECT_EQ(b[38], 0);
  EXPECT_EQ(packTime(13, 45, 58), time);
  EXPECT_EQ(packDate(1992, 3, 5), date);
}

TEST(FindRecord, DecodesWhatItStores) {
  // These reach the ends of the fields: 2107 is 1980 + 127, the most that seven bits of year can
  // hold, and three sizes go beyond 32 bits. The seconds are even, since odd ones would not come
  // back unchanged.
  const DirEntry cases[] = {
      makeEntry("A", 0, 0, 0, 0, 1980, 1, 1),
      makeEntry("COMMAND.COM", 47845, 13, 45, 58, 2107, 12, 31),
      makeEntry("LONGNAME.EXT", 0xFFFFFFFFu, 23, 59, 58, 1999, 6, 15, 0x27),
      makeEntry("BIG.DAT", 5ULL << 30, 12, 0, 0, 2024, 2, 29),  // 5 GiB
      makeEntry("HUGE.DAT", 1ULL << 56, 12, 0, 0, 2024, 2, 29),
      makeEntry("FULL.DAT", ~0ULL, 12, 0, 0, 2024, 2, 29),
      makeEntry("..", 0, 8, 7, 6, 1991, 4, 9, kDirectory),
  };
  for (const DirEntry& want : cases) {
    FindRecord record;
    record.storeEntry(want);
    // A plain copy must carry the whole size, including the part that does not fit the four size
    // bytes.
    const FindRecord copy = record;  // as the walk keeps its place
    const DirEntry got = copy.entry();
    EXPECT_EQ(got.name, want.name);
    EXPECT_EQ(got.attribute, want.attribute) << want.name;
    EXPECT_EQ(got.size, want.size) << want.name;
    EXPECT_EQ(got.hour, want.hour) << want.name;
    EXPECT_EQ(got.minute, want.minute) << want.name;
    EXPECT_EQ(got.second, want.second) << want.name;
    EXPECT_EQ(got.year, want.year) << want.name;
    EXPECT_EQ(got.month, want.month) << want.name;
    EXPECT_EQ(got.day, want.day) << want.name;
  }
}

TEST(FindRecord, OddSecondsComeBackEven) {
  FindRecord record;
  record.storeEntry(makeEntry("A", 0, 10, 20, 59, 1990, 1, 1));
  // 59 is halved to 29 when stored and doubled to 58 when read.
  EXPECT_EQ(record.entry().second, 58);
}

TEST(FindRecord, ANewEntryLeavesNoTailOfALongerName) {
  FindRecord record;
  record.storeEntry(makeEntry("LONGNAME.EXT", 0, 0, 0, 0, 1980, 1, 1));
  record.storeEntry(makeEntry("A.B", 0, 0, 0, 0, 1980, 1, 1));
  EXPECT_EQ(record.entry().name, "A.B");
}

TEST(FindRecord, TheNameEndsAtItsFirstZeroOrWithTheRecord) {
  // Every length, with characters after the zero (as a record written by
  // another hand may hold): the name is what stands before the first zero.
  const std::string text = "ABCDEFGHIJKLM";  // 13, the whole field
  // At length 13 no zero is written, so the name fills its field and has to end there without one.
  for (std::size_t length = 0; length <= 13; ++length) {
    FindRecord record;
    for (std::size_t i = 0; i < 13; ++i) {
      record.bytes[FindRecord::kName + i] = static_cast<std::uint8_t>(i == length ? 0 : text[i]);
    }
    EXPECT_EQ(record.entryName(), text.substr(0, length)) << length;
  }
  // Bytes with the top bit set are characters like any other (code page 437).
  FindRecord record;
  record.storePacked("\x80\xFF\x81.\xE1", 0, 0, 0, 0, false);
  EXPECT_EQ(record.entryName(), "\x80\xFF\x81.\xE1");
}

TEST(FindRecord, AShortNameInItsBufferIsStoredAsItsTextWouldBe) {
  // Over a record whose every byte is taken, the search state included:
  // the fixed-size copy leaves the state alone and ends the name with zeros.
  for (const std::string_view text : {"", "A", "A.B", "README", "COMMAND.COM", "LONGNAME.EXT"}) {
    ShortName name;
    name.assign(text);
    FindRecord padded;
    // With each byte and the high size set beforehand, a byte that one of the two ways fails to
    // write, or writes beyond its part, shows up as a difference.
    padded.bytes.fill(0xEE);
    padded.sizeHigh = 9;
    FindRecord plain = padded;
    // The size is split: 0x89ABCDEF goes into the record's bytes and 3 into sizeHigh, replacing
    // the 9.
    padded.storePaddedName(name.text, 0x31, 0x1234, 0x5678, (3ULL << 32) | 0x89ABCDEF, true);
    plain.storePacked(text, 0x31, 0x1234, 0x5678, (3ULL << 32) | 0x89ABCDEF, true);
    EXPECT_EQ(padded.bytes, plain.bytes) << text;
    EXPECT_EQ(padded.sizeHigh, 3u);
    EXPECT_TRUE(padded.linkedDirectory);
    EXPECT_EQ(padded.entryName(), text);
  }
}

TEST(FindRecord, SearchStateAndEntryDoNotOverlap) {
  FindRecord record;
  // The state is set first and the entry stored over the same record, so an overlap would damage
  // what is read back below.
  record.setSearchMask(0x16);
  record.setSearchPattern("ED??????COM");
  // 70000 does not fit 16 bits, so a search index kept in a single word would come back as 4464.
  record.setSearchIndex(70000);
  record.setSearchDirectory(0x12345678);
  // The high half has its top bit set, so treating it as signed anywhere would change the size.
  record.storeEntry(makeEntry("HUGE.BIN", (0xFEDCBA98ULL << 32) | 7, 1, 2, 4, 2000, 1, 2));
  EXPECT_EQ(record.searchMask(), 0x16);
  EXPECT_EQ(record.searchPattern(), "ED??????COM");
  EXPECT_EQ(record.searchIndex(), 70000u);
  EXPECT_EQ(record.searchDirectory(), 0x12345678);
  EXPECT_EQ(record.entry().size, (0xFEDCBA98ULL << 32) | 7);
  EXPECT_EQ(record.entry().name, "HUGE.BIN");
}

// The entry readers over a record that holds one entry.
class EntryReaders : public ::testing::Test {
 protected:
  // Puts the entry straight into the machine's record without a search, so a reader's result
  // depends on this entry alone.
  void hold(const DirEntry& entry) { machine.findRecord().storeEntry(entry); }
  MemoryMachine machine;
};

TEST_F(EntryReaders, TimeDateAndAttribute) {
  hold(makeEntry("X.TXT", 1, 13, 45, 58, 2107, 12, 31, 0x23));
  int hour = 0, minute = 0, second = 0;
  machine.entryTime(hour, minute, second);
  EXPECT_EQ(hour, 13);
  EXPECT_EQ(minute, 45);
  EXPECT_EQ(second, 58);
  int month = 0, day = 0, year = 0;
  machine.entryDate(month, day, year);
  EXPECT_EQ(month, 12);
  EXPECT_EQ(day, 31);
  EXPECT_EQ(year, 2107);
  int attribute = 0;
  machine.entryAttribute(attribute);
  EXPECT_EQ(attribute, 0x23);
}

// The low 16 bits come back as a signed number and the rest as size / 65536. For 40000 that is
// 40000 - 65536 = -25536 and 0. The size is high * 65536 plus the low part taken as unsigned.
TEST_F(EntryReaders, SizeAsASignedLowWordAndTheRestAboveIt) {
  const struct {
    std::uint64_t size;
    int low;
    std::int64_t high;
  } cases[] = {
      {0, 0, 0},
      {32767, 32767, 0},
      {32768, -32768, 0},
      {40000, -25536, 0},
      {65535, -1, 0},
      {65536 * 3 + 5, 5, 3},
      {0xFFFFFFFFu, -1, 65535},
      {5ULL << 30, 0, 81920},  // 5 GiB: the high part goes past 16 bits
      {(1ULL << 63) - 1, -1, (1LL << 47) - 1},
      {~0ULL, -1, (1LL << 48) - 1},
  };
  for (const auto& c : cases) {
    hold(makeEntry("F", c.size, 0, 0, 0, 1980, 1, 1));
    // 99 is not expected in either place, so a value that was never written fails.
    int low = 99;
    std::int64_t high = 99;
    machine.entrySize(low, high);
    EXPECT_EQ(low, c.low) << c.size;
    EXPECT_EQ(high, c.high) << c.size;
  }
}

TEST_F(EntryReaders, NameOverTheStartOfTheBuffer) {
  hold(makeEntry("README.TXT", 0, 0, 0, 0, 1980, 1, 1));
  // Longer than needed and filled with marks, to show that only the name's ten characters are
  // replaced and the buffer keeps its length.
  std::string buffer(14, '#');
  int length = 0;
  machine.entryName(buffer, length);
  EXPECT_EQ(length, 10);
  EXPECT_EQ(buffer, "README.TXT####");

  std::string twelve(12, ' ');
  machine.entryName(twelve, length);
  EXPECT_EQ(length, 10);
  EXPECT_EQ(twelve, "README.TXT  ");
}

TEST_F(EntryReaders, NameRefusesABufferShorterThanTwelve) {
  hold(makeEntry("README.TXT", 0, 0, 0, 0, 1980, 1, 1));
  std::string buffer(11, '#');
  int length = 0;
  machine.entryName(buffer, length);
  EXPECT_EQ(length, -1);
  EXPECT_EQ(buffer, std::string(11, '#'));
}

class RecordSearch : public ::testing::Test {
 protected:
  RecordSearch() {
    machine.addDrive(test::DriveSetup{});
    machine.add(
        {{"C:\\A.TXT"}, {"C:\\B.TXT"}, {"C:\\C.TXT"}, {"C:\\SUB\\X.DAT"}, {"C:\\SUB\\Y.DAT"}});
  }
  // Twelve spaces meet the reader's minimum; cutting at the returned length drops the padding.
  std::string name() {
    std::string buffer(12, ' ');
    int length = 0;
    machine.entryName(buffer, length);
    return buffer.substr(0, static_cast<std::size_t>(length));
  }
  MemoryMachine machine;
};

TEST_F(RecordSearch, AFailedFindNextLeavesTheLastEntryReadable) {
  int status = -5;
  machine.findFirst("*.TXT", 0, status);
  ASSERT_EQ(status, 0);
  // Moves on to B.TXT and then C.TXT, the last match.
  machine.findNext(status);
  machine.findNext(status);
  ASSERT_EQ(status, 0);
  // A copy of the bytes, not a reference, so the next call cannot change it.
  const auto before = machine.findRecord().bytes;
  machine.findNext(status);
  EXPECT_EQ(status, 18);
  EXPECT_EQ(name(), "C.TXT");
  // Compares from the attribute to the end of the record, the entry's part. The search state
  // before it is left out and may change.
  for (int i = FindRecord::kAttribute; i < FindRecord::kSize; ++i) {
    EXPECT_EQ(machine.findRecord().bytes[i], before[i]) << "byte " << i;
  }
  // Searching on after the end must keep giving 18 rather than start again.
  machine.findNext(status);
  EXPECT_EQ(status, 18);
}

TEST_F(RecordSearch, ASavedCopyResumesAfterAnotherSearch) {
  int status = 0;
  machine.findFirst("*.TXT", 0, status);
  ASSERT_EQ(status, 0);
  // The copy holds the search state as well as the entry, which is what lets the search resume
  // from it.
  const FindRecord saved = machine.findRecord();  // after A.TXT

  // Overwrites the machine's record with another directory and pattern, so nothing of the first
  // search remains there.
  machine.findFirst("SUB\\*.*", 0, status);
  ASSERT_EQ(status, 0);
  EXPECT_EQ(name(), "X.DAT");

  // Putting the record back is all it takes: the next match is B.TXT, the one after the saved
  // place.
  machine.findRecord() = saved;
  machine.findNext(status);
  ASSERT_EQ(status, 0);
  EXPECT_EQ(name(), "B.TXT");
  machine.findNext(status);
  ASSERT_EQ(status, 0);
  EXPECT_EQ(name(), "C.TXT");
  machine.findNext(status);
  EXPECT_EQ(status, 18);
}

}  // namespace
}  // namespace vex
