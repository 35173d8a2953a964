// The real binary on FAT disk images made by mtools and dosfstools: a
// floppy's listings, the sizes on disk with another drive's clusters, the
// partitions of an MBR disk, the damaged images it refuses, and every image
// left exactly as it was.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/statvfs.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "support/host_fat_images.h"
#include "support/host_run.h"

namespace {

namespace fs = std::filesystem;
using vex::test::countOf;
using vex::test::describe;
using vex::test::runBinary;
using vex::test::RunOptions;
using vex::test::RunResult;
using vex::test::TempTree;
using vex::test::tool;
using vex::test::withCommas;

// Tool commands are built as one string, so a path must be quoted before it is joined in, or a
// space in the tree's path would split it into two arguments.
std::string inQuotes(const std::string& path) { return vex::test::quoted(path); }

// The vertical line of code page 437 (B3h) as the C locale of the runs shows it.
constexpr const char* kBar = "|";
// Compared character for character, after "vex: " on stderr and once in stdout. The cases below
// expect it when the boot sector is empty, garbled or has a wrong media byte, and for a partition
// number that the table lacks.
constexpr const char* kMediaError = "Check your disk!!!!  Media Error reported!";
// Expected when the boot sector still reads but the FAT or a directory's chain does not hold
// together. The run of spaces is part of the comparison.
constexpr const char* kDamage = "Error.               Arrrrrrrrrrrrrrrrrrrrgh!!!!!!";
constexpr std::time_t kLongAgo = 946684800;  // 2000-01-01, older than any image here

// timegm takes the fields as UTC whatever the time zone of the test run. The fields count from
// other bases than the arguments: utc(1999, 12, 31, 23, 58) stores tm_year 99 and tm_mon 11.
std::time_t utc(int year, int month, int day, int hour, int minute) {
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  return ::timegm(&tm);
}

// Splits at CR LF pairs only: a lone CR or LF stays inside its line, empty lines are kept, and
// text after the last pair is dropped. "a\r\n\r\nb" gives "a" and "". The line counts asserted in
// the tests rest on this.
std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2) {
    lines.push_back(text.substr(start, end - start));
  }
  return lines;
}

// Returns the first match. With no match it returns a message instead of an empty string, so that
// a failed comparison shows which prefix was looked for.
std::string lineStarting(const std::string& text, const std::string& prefix) {
  for (const std::string& line : linesOf(text)) {
    if (line.rfind(prefix, 0) == 0) {
      return line;
    }
  }
  return "(no line starts with \"" + prefix + "\")";
}

// Strips spaces only, at both ends. For "  ab " the first other character is at 2 and the last at
// 3, so the length is 3 - 2 + 1 = 2. Text of nothing but spaces gives an empty string.
std::string trimmed(const std::string& text) {
  const std::size_t first = text.find_first_not_of(' ');
  return first == std::string::npos ? ""
                                    : text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// The centred lines (headers), without their margins.
std::vector<std::string> centred(const std::string& text) {
  std::vector<std::string> out;
  for (const std::string& line : linesOf(text)) {
    // Two leading spaces are the whole test, so the right-aligned "       6  Files" line passes as
    // well. Callers have to pick out the headers they want by their text.
    if (line.rfind("  ", 0) == 0) {
      out.push_back(trimmed(line));
    }
  }
  return out;
}

bool has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// Rounds each size up before adding, because the unused tail of a cluster is lost per file. With
// 512-byte clusters 6, 700 and 1234 take 512 + 1,024 + 1,536 = 3,072 bytes, though their sum of
// 1,940 would fit in 2,048. An empty file adds nothing, and cluster must not be 0.
std::uint64_t allocated(const std::vector<std::uint64_t>& sizes, std::uint64_t cluster) {
  std::uint64_t total = 0;
  for (std::uint64_t size : sizes) {
    total += (size + cluster - 1) / cluster * cluster;
  }
  return total;
}

// FNV-1a over the whole file, read in large pieces: the disk image is tens of megabytes.
std::uint64_t checksum(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<char> chunk(1 << 20);
  std::uint64_t hash = 14695981039346656037ull;
  // The last, short piece makes read fail but still leaves its length in gcount, so the second
  // condition keeps the tail in the hash. The next read on the failed stream extracts nothing and
  // ends the loop. A file that cannot be opened yields the starting value.
  while (in.read(chunk.data(), static_cast<std::streamsize>(chunk.size())) || in.gcount() > 0) {
    for (std::streamsize i = 0; i < in.gcount(); ++i) {
      // Without the cast to unsigned char, a byte of 0x80 or more could be sign-extended and
      // change the upper bits of the hash. The product is meant to wrap modulo 2^64.
      hash = (hash ^ static_cast<unsigned char>(chunk[static_cast<std::size_t>(i)])) *
             1099511628211ull;
    }
  }
  return hash;
}

// UTIME_OMIT keeps the modification time as it is. The call still moves the change time (ctime),
// so a stat meant for later comparison has to come after it.
bool setAccessTime(const fs::path& path, std::time_t when) {
  const struct timespec times[2] = {{when, 0}, {0, UTIME_OMIT}};
  return ::utimensat(AT_FDCWD, path.c_str(), times, 0) == 0;
}

// What is known of an image just before a run: snapshot() fills it in and expectUnchanged()
// compares the file with it afterwards.
struct Snapshot {
  fs::path path;
  std::uint64_t sum = 0;
  // Taken after the access time was set back, so its ctime already includes that change.
  struct stat st {};
};

// Where the boot sector of a FAT12 floppy puts things, in bytes.
struct FloppyLayout {
  std::uint64_t fatAt = 0;
  std::uint64_t fatBytes = 0;
  int fats = 0;
  std::uint64_t rootAt = 0;
  // A count of 32-byte entries, not bytes like the other sizes here.
  std::uint64_t rootEntries = 0;
  // Where cluster 2 begins, since FAT numbers its data clusters from 2: cluster n starts at dataAt
  // + (n - 2) * clusterBytes.
  std::uint64_t dataAt = 0;
  std::uint64_t clusterBytes = 0;
};

// Reads the fields of the boot sector at their fixed offsets and adds the areas up in disk order:
// reserved sectors, FAT copies, root directory, data. For a 1.44 MB floppy with 512-byte sectors,
// one reserved sector, two FATs of 9 sectors and 224 root entries, fatAt is 512, rootAt 9,728 and
// dataAt 16,896. The image must hold a valid boot sector, as the sector size is also a divisor.
FloppyLayout layoutOf(const std::vector<std::uint8_t>& image) {
  // Little-endian 16-bit field, where the shift binds tighter than the OR: bytes 00h 02h give 512.
  const auto word = [&](std::size_t at) { return std::uint64_t{image[at]} | image[at + 1] << 8; };
  FloppyLayout layout;
  const std::uint64_t sector = word(11);
  layout.clusterBytes = sector * image[13];
  layout.fatAt = word(14) * sector;
  layout.fats = image[16];
  layout.rootEntries = word(17);
  layout.fatBytes = word(22) * sector;
  layout.rootAt = layout.fatAt + layout.fats * layout.fatBytes;
  // The root directory is rounded up to whole sectors before the data area starts: 224 * 32 =
  // 7,168 bytes is exactly 14 sectors, while one more entry would take a fifteenth.
  layout.dataAt = layout.rootAt + (layout.rootEntries * 32 + sector - 1) / sector * sector;
  return layout;
}

/// The first cluster of the root's entry with this 11-byte name, 0 when none.
std::uint64_t firstCluster(const std::vector<std::uint8_t>& image, const FloppyLayout& layout,
                           const std::string& name11) {
  for (std::uint64_t i = 0; i < layout.rootEntries; ++i) {
    const std::size_t at = layout.rootAt + 32 * i;
    // Names are compared as stored: eight characters and three of extension, padded with spaces
    // and without a dot, so SUB has to be given with eight spaces after it.
    if (std::string(image.begin() + at, image.begin() + at + 11) == name11) {
      // The low 16 bits of the cluster number, which is all that FAT12 needs. 0 can stand for "not
      // found" because data clusters start at 2.
      return image[at + 26] | image[at + 27] << 8;
    }
  }
  return 0;
}

/// Sets the FAT12 entry of `cluster` in every copy of the FAT.
void setFat12(const fs::path& path, const FloppyLayout& layout, std::uint64_t cluster,
              std::uint16_t value) {
  // Read anew on each call, so that changes already made to the file are kept when a shared byte
  // is written back.
  std::vector<std::uint8_t> image = vex::test::fileBytes(path);
  for (int copy = 0; copy < layout.fats; ++copy) {
    // An entry takes 12 bits, so two of them share three bytes. Cluster 5 starts at 5 * 3 / 2 = 7,
    // in the middle of byte 7, and the two bytes read from there hold the whole entry plus four
    // bits of a neighbour.
    const std::size_t at = layout.fatAt + copy * layout.fatBytes + cluster * 3 / 2;
    std::uint16_t pair = static_cast<std::uint16_t>(image[at] | image[at + 1] << 8);
    // An even cluster has the low 12 bits of the pair and an odd one the high 12; the mask keeps
    // the neighbour's four bits. Setting cluster 3 to 0xFE0 gives 0xFE00 plus the old low nibble.
    // The value must fit in 12 bits, or for an even cluster it would spill into the next entry.
    pair = cluster % 2 == 0 ? static_cast<std::uint16_t>((pair & 0xF000) | value)
                            : static_cast<std::uint16_t>((pair & 0x000F) | value << 4);
    vex::test::writeBytes(path, at,
                          {static_cast<std::uint8_t>(pair), static_cast<std::uint8_t>(pair >> 8)});
  }
}

// Gives each test a floppy image of its own in a temporary tree. Tests start the binary through
// run() or runFloppy(), which also check that the images came through untouched; the disk with two
// partitions exists only after makeDisk() has been called.
class ImageDrives : public testing::Test {
 protected:
  void SetUp() override {
    // GTEST_SKIP returns from SetUp and the test body is then not run, so no test has to check for
    // the tools itself.
    if (const std::string missing = vex::test::missingFatTools(); !missing.empty()) {
      GTEST_SKIP() << missing;
    }
    // Must be set before makeFloppy(), which builds its commands from it.
    floppy_ = path("floppy.img");
    makeFloppy();
    // Measured inside the tree because the answer depends on how the file system that holds the
    // images is mounted.
    readsMoveAccessTime_ = readsUpdateAccessTime();
  }

  std::string path(const std::string& relative) const { return (tree_.path() / relative).string(); }

  // A host file for mcopy -m, stamped in UTC as the tools run.
  void hostFile(const std::string& relative, std::uint64_t size, std::time_t when) {
    tree_.file(relative, size);
    // Stamped after the file is written, since writing sets the modification time again.
    tree_.stamp(relative, when);
  }

  // Entries in an order that is not sorted (the listing keeps the directory's
  // order), the label first among them, times of day on both sides of noon.
  void makeFloppy() {
    // The spaces at both ends let the option be put straight between a command's name and its
    // operands.
    const std::string i = " -i " + inQuotes(floppy_) + " ";
    tool("mformat -C -f 1440" + i + "::");
    tool("mlabel" + i + "'::WORK DISK'");
    tree_.dir("fl");
    hostFile("fl/README.TXT", 6, utc(1999, 12, 31, 23, 58));
    hostFile("fl/HIDDEN.DAT", 3000, utc(2021, 3, 4, 5, 6));
    // Midnight and the half hour after noon are the edge cases of a twelve-hour clock: 00:00 has
    // to be listed as 12:00a and the 12:30 of the next file as 12:30p.
    hostFile("fl/SYSTEM.SYS", 100, utc(2000, 1, 1, 0, 0));
    hostFile("fl/RDONLY.TXT", 700, utc(2010, 7, 15, 12, 30));
    hostFile("fl/A long file name.txt", 1234, utc(1985, 6, 7, 8, 9));
    hostFile("fl/PLAIN.TXT", 50, utc(2001, 2, 3, 4, 5));
    tree_.dir("fl/SUB");
    hostFile("fl/SUB/PROG.EXE", 5000, utc(2022, 11, 30, 18, 45));
    hostFile("fl/SUB/NOTES.TXT", 20, utc(2022, 11, 30, 18, 46));
    hostFile("fl/SUB/TOOL.EXE", 10, utc(2022, 11, 30, 18, 47));
    // Only after its files exist, because creating an entry in a directory moves the directory's
    // own modification time. The same goes for the other directory below.
    tree_.stamp("fl/SUB", utc(2020, 2, 2, 10, 20));
    tree_.dir("fl/Long Directory");
    hostFile("fl/Long Directory/INSIDE.TXT", 1, utc(2020, 2, 2, 10, 22));
    tree_.stamp("fl/Long Directory", utc(2020, 2, 2, 10, 21));
    // One mcopy per name, in this order, fixes the order of the root's entries that the listings
    // are compared with. -s brings the directories' contents along and -m keeps the stamped times.
    for (const char* name : {"README.TXT", "HIDDEN.DAT", "SYSTEM.SYS", "RDONLY.TXT",
                             "A long file name.txt", "PLAIN.TXT", "SUB", "Long Directory"}) {
      tool("mcopy -s -m" + i + inQuotes(path(std::string("fl/") + name)) + " ::/");
    }
    tool("mattrib +h" + i + "::/HIDDEN.DAT");
    tool("mattrib +s" + i + "::/SYSTEM.SYS");
    tool("mattrib +r" + i + "::/RDONLY.TXT");
    // The only file without the archive attribute: its attribute column is expected to be blank,
    // and under /Z it has the N mark.
    tool("mattrib -a" + i + "::/PLAIN.TXT");
  }

  // Partition 1 FAT16, partition 2 FAT32 (the least mkfs.fat makes with
  // 512-byte clusters), each labelled and with a file of its own.
  void makeDisk() {
    disk_ = path("disk.img");
    // Makes a file of 98,432 * 512 = 50,397,184 zero bytes, so that both partitions lie within it
    // before they are formatted.
    tool("truncate -s " + std::to_string(kDiskSectors * 512) + " " + inQuotes(disk_));
    // mkfs.fat takes the offset in sectors but the size in blocks of 1,024 bytes: 8192 blocks are
    // the 16,384 sectors given for this partition in the table. In the same way 40000 blocks are
    // the 80,000 sectors of the second. Change the two numbers together.
    tool("/usr/sbin/mkfs.fat -F 16 -s 1 --offset " + std::to_string(kFat16At) + " " +
         inQuotes(disk_) + " 8192 >/dev/null");
    tool("/usr/sbin/mkfs.fat -F 32 -s 1 --offset " + std::to_string(kFat32At) + " " +
         inQuotes(disk_) + " 40000 >/dev/null");
    vex::test::writeMbr(disk_, {{kFat16At, 16384, 0x06}, {kFat32At, 80000, 0x0C}});
    hostFile("FAT16.TXT", 16, utc(2016, 6, 16, 16, 16));
    hostFile("FAT32.EXE", 32000, utc(2032, 3, 2, 3, 2));
    tool("mlabel -i " + inQuotes(partition(kFat16At)) + " ::SIXTEEN");
    tool("mcopy -m -i " + inQuotes(partition(kFat16At)) + " " + inQuotes(path("FAT16.TXT")) +
         " ::/");
    tool("mlabel -i " + inQuotes(partition(kFat32At)) + " ::THIRTYTWO");
    tool("mcopy -m -i " + inQuotes(partition(kFat32At)) + " " + inQuotes(path("FAT32.EXE")) +
         " ::/");
  }

  // The form in which mtools takes a file system inside a larger image, with the offset in bytes:
  // sector 2048 becomes "@@1048576". The binary under test is given "#1" or "#2" instead. disk_
  // must be set already.
  std::string partition(std::uint64_t start) const {
    return disk_ + "@@" + std::to_string(start * 512);
  }

  // Whether this file system records reads in the access time (not mounted
  // noatime): an access time older than the modification time is updated by
  // any read under relatime too.
  bool readsUpdateAccessTime() {
    tree_.file("probe", 10);
    const fs::path probe = tree_.path() / "probe";
    // Where the time cannot even be set, the answer is no and expectUnchanged() leaves the access
    // time out.
    if (!setAccessTime(probe, kLongAgo)) {
      return false;
    }
    // Called only for the reading it does; the hash is not needed.
    checksum(probe);
    struct stat st {};
    return ::stat(probe.c_str(), &st) == 0 && st.st_atim.tv_sec != kLongAgo;
  }

  // The order matters: the checksum reads the file and may move the access time, setting that time
  // back moves the ctime, and only then does stat record the values to compare with.
  Snapshot snapshot(const fs::path& image) {
    Snapshot shot;
    shot.path = image;
    shot.sum = checksum(image);
    // After the checksum's own read, so only the run's reads could move it.
    EXPECT_TRUE(setAccessTime(image, kLongAgo)) << image;
    EXPECT_EQ(::stat(image.c_str(), &shot.st), 0) << image;
    return shot;
  }

  // The mirror image of snapshot(): stat comes first and the checksum last, because the checksum's
  // own read could move the access time that is being checked.
  void expectUnchanged(const Snapshot& shot) {
    struct stat st {};
    ASSERT_EQ(::stat(shot.path.c_str(), &st), 0) << shot.path;
    EXPECT_EQ(st.st_size, shot.st.st_size) << shot.path;
    EXPECT_EQ(st.st_mtim.tv_sec, shot.st.st_mtim.tv_sec) << shot.path;
    EXPECT_EQ(st.st_mtim.tv_nsec, shot.st.st_mtim.tv_nsec) << shot.path;
    EXPECT_EQ(st.st_ctim.tv_sec, shot.st.st_ctim.tv_sec) << shot.path;
    EXPECT_EQ(st.st_ctim.tv_nsec, shot.st.st_ctim.tv_nsec) << shot.path;
    // Where reads leave no trace, the old access time would still be there whatever the run did,
    // and the check would prove nothing.
    if (readsMoveAccessTime_) {
      EXPECT_EQ(st.st_atim.tv_sec, kLongAgo) << "the run moved the access time of " << shot.path;
    }
    EXPECT_EQ(checksum(shot.path), shot.sum) << shot.path;
  }

  /// Runs the binary in the tree (or its `cwd`) and checks that each of the
  /// images that exists is left as it was.
  RunResult run(const std::vector<std::string>& args, const std::vector<std::string>& images,
                const std::vector<std::string>& env = {}, const std::string& cwd = "") {
    std::vector<Snapshot> shots;
    for (const std::string& image : images) {
      // An image may be missing on purpose, as in the case of a drive whose file is not there yet;
      // there is then nothing to compare.
      if (fs::exists(image)) {
        shots.push_back(snapshot(image));
      }
    }
    RunOptions options;
    options.args = args;
    options.env = env;
    options.cwd = cwd.empty() ? tree_.path() : tree_.path() / cwd;
    // Only the binary is timed. The snapshots and the comparison, which read whole images, stay
    // outside the measured span.
    const auto start = std::chrono::steady_clock::now();
    RunResult result = runBinary(options);
    elapsed_ = std::chrono::steady_clock::now() - start;
    for (const Snapshot& shot : shots) {
      expectUnchanged(shot);
    }
    return result;
  }

  // Puts the --drive option ahead of the test's own arguments, so {"A:", "/E"} runs as --drive
  // A:=<floppy> A: /E. The list is taken by value because it is changed here.
  RunResult runFloppy(std::vector<std::string> args, const std::string& cwd = "") {
    args.insert(args.begin(), {"--drive", "A:=" + floppy_});
    return run(args, {floppy_}, {}, cwd);
  }

  // In sectors of 512 bytes, like the two constants below. The second partition starts right after
  // the 16,384 sectors of the first, at 18,432; the same lengths appear as plain numbers in
  // makeDisk() and have to agree with these.
  static constexpr std::uint64_t kFat16At = 2048;
  static constexpr std::uint64_t kFat32At = 2048 + 16384;
  static constexpr std::uint64_t kDiskSectors = kFat32At + 80000;

  TempTree tree_;
  std::string floppy_;
  std::string disk_;
  bool readsMoveAccessTime_ = false;
  // Duration of the latest run only; each call of run() overwrites it.
  std::chrono::steady_clock::duration elapsed_{};
};

// The expected label and space come from mtools and fsck reading the same image, so the binary is
// measured against other readers of FAT and not against itself.
TEST_F(ImageDrives, AFloppyListsItsEntriesAsStoredWithTheToolsLabelAndSpace) {
  const std::uint64_t free = vex::test::mdirFreeBytes(floppy_);
  const vex::test::FsckFigures figures = vex::test::fsckFigures(floppy_);
  const std::string space = withCommas(figures.clusters * figures.clusterBytes) +
                            " disk bytes total" + "|" + withCommas(free) + " disk bytes free";
  const auto spaceOf = [](const std::string& out) {
    const std::size_t total = out.find(" disk bytes total");
    const std::size_t free = out.find(" disk bytes free");
    if (total == std::string::npos || free == std::string::npos) {
      return std::string("(no disk space)");
    }
    const auto figure = [&](std::size_t end) {
      // Goes back from the phrase to the space before the figure. If there is none, rfind returns
      // npos, and npos + 1 wraps to 0, so the figure is taken from the start of the text.
      const std::size_t start = out.rfind(' ', end - 1) + 1;
      return out.substr(start, end - start);
    };
    return figure(total) + " disk bytes total|" + figure(free) + " disk bytes free";
  };

  // In the directory's order, as stored; the label entry and the long-name
  // entries are no files.
  const RunResult shown = runFloppy({"A:", "+H", "+S"});
  ASSERT_TRUE(shown.exited && shown.status == 0) << describe(shown);
  EXPECT_EQ(shown.err, "");
  const std::vector<std::string> lines = linesOf(shown.out);
  // Label, directory header, eight entries and two lines of totals. It is an ASSERT because the
  // fixed indexes and the slice below would run past a shorter list.
  ASSERT_EQ(lines.size(), 12u) << shown.out;
  EXPECT_EQ(trimmed(lines[0]), "Volume label of drive A: is : " + vex::test::mdirLabel(floppy_));
  // The check above ties the label to what mdir reads; this one pins the text, so that both
  // readers going wrong in the same way would still show.
  EXPECT_EQ(trimmed(lines[0]), "Volume label of drive A: is : WORK DISK");
  EXPECT_EQ(trimmed(lines[1]), "Directory of A:\\");
  EXPECT_EQ(std::vector<std::string>(lines.begin() + 2, lines.begin() + 10),
            (std::vector<std::string>{
                "README   TXT         6  12-31-99 11:58p   ARC             ",
                "HIDDEN   DAT     3,000   3-04-21  5:06a * ARC         HID ",
                "SYSTEM   SYS       100   1-01-00 12:00a * ARC     SYS     ",
                "RDONLY   TXT       700   7-15-10 12:30p * ARC             R-O",
                "ALONGF~1 TXT     1,234   6-07-85  8:09a   ARC             ",
                "PLAIN    TXT        50   2-03-01  4:05a *                 ",
                "SUB           {DIR}      2-02-20 10:20a *     DIR         ",
                "LONGDI~1      {DIR}      2-02-20 10:21a *     DIR         ",
            }))
      << shown.out;
  // The six files add up to 5,090 bytes and take 7,168 in whole clusters. The directories add
  // nothing to either figure.
  EXPECT_EQ(
      lines[10].rfind(
          "5,090 (" + withCommas(allocated({6, 3000, 100, 700, 1234, 50}, 512)) + ") Bytes", 0),
      0u)
      << lines[10];
  // The two directories are counted as files here: 6 + 2 = 8.
  EXPECT_EQ(lines[11].rfind("       8  Files", 0), 0u) << lines[11];
  EXPECT_EQ(spaceOf(shown.out), space);

  // Without +H +S the hidden and the system file are left out, and their bytes.
  const RunResult plain = runFloppy({"A:"});
  ASSERT_TRUE(plain.exited && plain.status == 0) << describe(plain);
  EXPECT_EQ(plain.err, "");
  EXPECT_FALSE(has(plain.out, "HIDDEN")) << plain.out;
  EXPECT_FALSE(has(plain.out, "SYSTEM")) << plain.out;
  for (const char* name : {"README   TXT", "RDONLY   TXT", "ALONGF~1 TXT", "PLAIN    TXT",
                           "SUB           {DIR}", "LONGDI~1      {DIR}"}) {
    EXPECT_TRUE(has(plain.out, name)) << name << "\n" << plain.out;
  }
  EXPECT_FALSE(has(plain.out, "long file name")) << plain.out;
  // 6 + 700 + 1,234 + 50 = 1,990 bytes, in clusters 512 + 1,024 + 1,536 + 512 = 3,584. The line
  // end in front makes sure that the figure starts its line and is not the tail of a longer one.
  EXPECT_TRUE(has(plain.out, "\r\n1,990 (3,584) Bytes")) << plain.out;
  EXPECT_TRUE(has(plain.out, "\r\n       6  Files")) << plain.out;
  // Leaving files out of the listing must not change the drive's total or free space.
  EXPECT_EQ(spaceOf(plain.out), space);
}

TEST_F(ImageDrives, RecursionAndAPathIntoTheImage) {
  const RunResult all = runFloppy({"A:", "/E"});
  ASSERT_TRUE(all.exited && all.status == 0) << describe(all);
  EXPECT_EQ(all.err, "");
  std::vector<std::string> headers;
  for (const std::string& line : centred(all.out)) {
    if (line.rfind("Directory of ", 0) == 0) {
      headers.push_back(line);
    }
  }
  // SUB comes before LONGDI~1 because subdirectories are visited in stored order too, which here
  // is not alphabetical.
  EXPECT_EQ(headers, (std::vector<std::string>{"Directory of A:\\", "Directory of A:\\SUB",
                                               "Directory of A:\\LONGDI~1"}))
      << all.out;
  EXPECT_EQ(lineStarting(all.out, "PROG     EXE"),
            "PROG     EXE     5,000  11-30-22  6:45p   ARC             ");
  EXPECT_EQ(lineStarting(all.out, "NOTES    TXT"),
            "NOTES    TXT        20  11-30-22  6:46p   ARC             ");
  EXPECT_EQ(lineStarting(all.out, "INSIDE   TXT"),
            "INSIDE   TXT         1   2-02-20 10:22a   ARC             ");
  EXPECT_FALSE(has(all.out, "HIDDEN")) << all.out;

  const RunResult exe = runFloppy({"A:\\SUB\\*.EXE"});
  ASSERT_TRUE(exe.exited && exe.status == 0) << describe(exe);
  EXPECT_EQ(exe.err, "");
  const std::vector<std::string> lines = linesOf(exe.out);
  // Label, header, the two matching files and two lines of totals; NOTES.TXT in the same directory
  // does not match the pattern.
  ASSERT_EQ(lines.size(), 6u) << exe.out;
  EXPECT_EQ(trimmed(lines[1]), "Directory of A:\\SUB");
  EXPECT_EQ(lines[2], "PROG     EXE     5,000  11-30-22  6:45p   ARC             ");
  EXPECT_EQ(lines[3], "TOOL     EXE        10  11-30-22  6:47p   ARC             ");
  // 5,000 bytes take ten clusters and 10 bytes take one: 5,120 + 512 = 5,632.
  EXPECT_EQ(lines[4].rfind("5,010 (5,632) Bytes", 0), 0u) << lines[4];
  EXPECT_EQ(lines[5].rfind("       2  Files", 0), 0u) << lines[5];
}

// Names stored with a bell and a line end in them, as a damaged or hostile
// disk may hold: every line names each entry once, on one line, with the
// code page's characters for the codes and never the codes themselves.
TEST_F(ImageDrives, ControlCodesOfStoredNamesAreDrawnAsCharacters) {
  const std::vector<std::uint8_t> image = vex::test::fileBytes(floppy_);
  const FloppyLayout layout = layoutOf(image);
  // Overwrites only the name field of an entry, so the new name must be exactly 11 bytes; a longer
  // one would run into the attribute byte. The search uses the bytes read before any renaming, so
  // entries are found by their original names.
  const auto rename = [&](const std::string& from, const std::string& to) {
    for (std::uint64_t i = 0; i < layout.rootEntries; ++i) {
      const std::size_t at = layout.rootAt + 32 * i;
      if (std::string(image.begin() + at, image.begin() + at + 11) == from) {
        vex::test::writeBytes(floppy_, at, std::vector<std::uint8_t>(to.begin(), to.end()));
        return;
      }
    }
    ADD_FAILURE() << from << " is not in the root";
  };
  rename("README  TXT", "READ\aE  \rXT");
  rename("SUB        ", "S\rB        ");
  // The C locale has no characters for these codes and shows a question mark for both. In UTF-8
  // the bell is the bullet U+2022 and the carriage return the eighth note U+266A, as code page 437
  // draws them.
  const struct {
    const char* locale;
    std::string bell;
    std::string lineEnd;
  } cases[] = {{"C", "?", "?"}, {"C.UTF-8", "\xe2\x80\xa2", "\xe2\x99\xaa"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.locale);
    const std::vector<std::string> env = {std::string("LC_ALL=") + c.locale};
    const RunResult bare = run({"--drive", "A:=" + floppy_, "A:", "/B", "/E"}, {floppy_}, env);
    ASSERT_TRUE(bare.exited && bare.status == 0) << describe(bare);
    for (std::size_t i = 0; i < bare.out.size(); ++i) {
      const auto ch = static_cast<unsigned char>(bare.out[i]);
      // A CR counts as a line end only with an LF right after it, and an LF only with a CR right
      // before it, so a CR let through from a stored name is caught. Bytes of UTF-8 characters are
      // all above 0x20 and pass.
      const bool lineEnd = (ch == '\r' && i + 1 < bare.out.size() && bare.out[i + 1] == '\n') ||
                           (ch == '\n' && i > 0 && bare.out[i - 1] == '\r');
      EXPECT_TRUE(ch >= 0x20 || lineEnd) << "control code " << int{ch} << " at " << i;
    }
    const std::vector<std::string> lines = linesOf(bare.out);
    // /B drops the padding and puts a dot before the extension, so the stored "READ", bell, "E",
    // two spaces, CR, "XT" becomes READ?E.?XT in the C locale.
    const std::string readme = "A:\\READ" + c.bell + "E." + c.lineEnd + "XT";
    const std::string prog = "A:\\S" + c.lineEnd + "B\\PROG.EXE";
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [&](const std::string& line) { return line.starts_with(readme); }),
              1)
        << bare.out;
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [&](const std::string& line) { return line.starts_with(prog); }),
              1)
        << bare.out;

    const RunResult listed = run({"--drive", "A:=" + floppy_, "A:", "/E"}, {floppy_}, env);
    ASSERT_TRUE(listed.exited && listed.status == 0) << describe(listed);
    // Only the bell can be searched for in the whole text, since each proper line end contains a
    // CR.
    EXPECT_EQ(listed.out.find('\a'), std::string::npos) << listed.out;
    EXPECT_TRUE(has(listed.out, "Directory of A:\\S" + c.lineEnd + "B ")) << listed.out;
    EXPECT_TRUE(has(listed.out, "\r\nREAD" + c.bell + "E   " + c.lineEnd + "XT         6"))
        << listed.out;
  }
}

TEST_F(ImageDrives, SpaceUsedByEachFileIsCountedInTheFloppysClusters) {
  // /Z: the bytes each file takes in whole 512-byte clusters, the read-only
  // (R) and not-archived (N) marks beside the size.
  const RunResult r = runFloppy({"A:", "/Z", "+H", "+S"});
  ASSERT_TRUE(r.exited && r.status == 0) << describe(r);
  EXPECT_EQ(r.err, "");
  // A std::string, so that the + between the literals below joins text; two plain literals cannot
  // be added.
  const std::string bar = kBar;
  const std::vector<std::string> lines = linesOf(r.out);
  ASSERT_EQ(lines.size(), 12u) << r.out;
  // 700 bytes need two clusters and 1,234 need three, hence 1,024 and 1,536. Directories are shown
  // with 0 bytes used.
  EXPECT_EQ(
      std::vector<std::string>(lines.begin() + 2, lines.begin() + 10),
      (std::vector<std::string>{
          "README   TXT         6  12-31-99 11:58p" + bar + " ->        512 Bytes used on drive A:",
          "HIDDEN   DAT     3,000   3-04-21  5:06a" + bar + " ->      3,072 Bytes used on drive A:",
          "SYSTEM   SYS       100   1-01-00 12:00a" + bar + " ->        512 Bytes used on drive A:",
          "RDONLY   TXT       700R  7-15-10 12:30p" + bar + " ->      1,024 Bytes used on drive A:",
          "ALONGF~1 TXT     1,234   6-07-85  8:09a" + bar + " ->      1,536 Bytes used on drive A:",
          "PLAIN    TXT        50 N 2-03-01  4:05a" + bar + " ->        512 Bytes used on drive A:",
          "SUB           {DIR}      2-02-20 10:20a" + bar + " ->          0 Bytes used on drive A:",
          "LONGDI~1      {DIR}      2-02-20 10:21a" + bar + " ->          0 Bytes used on drive A:",
      }))
      << r.out;
}

TEST_F(ImageDrives, AnotherDrivesClustersSizeTheFilesOfTheCurrentOne) {
  // Sizes on either side of 512 and of the host's usual 4096.
  const std::vector<std::uint64_t> sizes = {1, 513, 4097, 10000};
  tree_.dir("host");
  for (std::size_t n = 0; n < sizes.size(); ++n) {
    hostFile("host/FILE" + std::to_string(n) + ".BIN", sizes[n], utc(2020, 1, 1, 0, 0));
  }
  struct statvfs host {};
  ASSERT_EQ(::statvfs(path("host").c_str(), &host), 0);
  // Asked of the file system that holds the tree, so the expected figures hold on hosts whose
  // clusters are not 4,096 bytes.
  const std::uint64_t hostCluster = host.f_frsize;
  const std::uint64_t total = 1 + 513 + 4097 + 10000;

  // With "}A:" the listed files are still those of the current directory; drive A: supplies the
  // cluster size and the disk space.
  const RunResult onA = runFloppy({"}A:"}, "host");
  ASSERT_TRUE(onA.exited && onA.status == 0) << describe(onA);
  EXPECT_EQ(onA.err, "");
  EXPECT_TRUE(has(onA.out, "FILE3    BIN    10,000")) << "C:'s files: " << onA.out;
  // In 512-byte clusters the four files take 512 + 1,024 + 4,608 + 10,240 = 16,384 bytes.
  EXPECT_TRUE(has(
      onA.out, "\r\n" + withCommas(total) + " (" + withCommas(allocated(sizes, 512)) + ") Bytes"))
      << onA.out;
  EXPECT_TRUE(has(onA.out, "1,457,664 disk bytes total")) << "A:'s space: " << onA.out;

  // The same files without another drive named: with clusters of 4,096 bytes they would take 4,096
  // + 4,096 + 8,192 + 12,288 = 28,672.
  const RunResult onC = runFloppy({}, "host");
  ASSERT_TRUE(onC.exited && onC.status == 0) << describe(onC);
  EXPECT_TRUE(has(onC.out, "\r\n" + withCommas(total) + " (" +
                               withCommas(allocated(sizes, hostCluster)) + ") Bytes"))
      << "clusters of " << hostCluster << ": " << onC.out;
  // Shows that the chosen sizes tell the two cluster sizes apart. On a host with 512-byte clusters
  // the figures are equal by nature, so the check is left out.
  if (hostCluster != 512) {
    EXPECT_NE(allocated(sizes, hostCluster), allocated(sizes, 512));
  }

  const RunResult each = runFloppy({"}A:", "/Z"}, "host");
  ASSERT_TRUE(each.exited && each.status == 0) << describe(each);
  EXPECT_TRUE(has(lineStarting(each.out, "FILE1    BIN"), " ->      1,024 Bytes used on drive A:"))
      << each.out;
  EXPECT_TRUE(has(lineStarting(each.out, "FILE3    BIN"), " ->     10,240 Bytes used on drive A:"))
      << each.out;
}

TEST_F(ImageDrives, EachPartitionOfAnMbrDiskIsADriveOfItsOwn) {
  makeDisk();
  const std::string fat16 = "FAT16    TXT        16   6-16-16  4:16p   ARC             ";
  const std::string fat32 = "FAT32    EXE    32,000   3-02-32  3:02a   ARC             ";
  // Each case names one partition, by option or by environment, together with the file it must
  // list. absent is part of the other partition's file name, which must not turn up.
  const struct {
    std::vector<std::string> args;
    std::vector<std::string> env;
    std::string letter;
    std::uint64_t start;
    std::string line;
    std::string absent;
  } cases[] = {
      {{"--drive", "D:=" + disk_ + "#1", "D:"}, {}, "D:", kFat16At, fat16, "FAT32"},
      {{"--drive", "E:=" + disk_ + "#2", "E:"}, {}, "E:", kFat32At, fat32, "FAT16"},
      {{"--drive", "D:=" + disk_, "D:"}, {}, "D:", kFat16At, fat16, "FAT32"},  // the first
      {{"E:"},
       {"VEX_DRIVES=D:=" + disk_ + "#1;E:=" + disk_ + "#2"},
       "E:",
       kFat32At,
       fat32,
       "FAT16"},
  };
  for (const auto& c : cases) {
    const std::string what = c.args[0] + " " + (c.env.empty() ? "" : c.env[0]);
    const RunResult r = run(c.args, {disk_}, c.env);
    ASSERT_TRUE(r.exited && r.status == 0) << describe(r) << " " << what;
    EXPECT_EQ(r.err, "") << what;
    const std::vector<std::string> lines = linesOf(r.out);
    // Label, header, the partition's single file and two lines of totals.
    ASSERT_EQ(lines.size(), 5u) << what << "\n" << r.out;
    EXPECT_EQ(trimmed(lines[0]), "Volume label of drive " + c.letter +
                                     " is : " + vex::test::mdirLabel(partition(c.start)))
        << what;
    EXPECT_EQ(trimmed(lines[1]), "Directory of " + c.letter + "\\") << what;
    EXPECT_EQ(lines[2], c.line) << what;
    EXPECT_FALSE(has(r.out, c.absent)) << what;
    EXPECT_TRUE(
        has(r.out, withCommas(vex::test::mdirFreeBytes(partition(c.start))) + " disk bytes free"))
        << what << "\n"
        << r.out;
  }
}

TEST_F(ImageDrives, ADamagedOrMissingImageIsOneReportAndStatusOne) {
  const std::vector<std::uint8_t> good = vex::test::fileBytes(floppy_);
  const FloppyLayout layout = layoutOf(good);
  const std::uint64_t sub = firstCluster(good, layout, "SUB        ");
  // Guards the unsigned sub - 2 in the cases below, which would wrap for 0 or 1.
  ASSERT_GE(sub, 2u);
  const std::string bad = path("bad.img");
  // The damage functions capture by reference and run later, once bad holds a fresh copy; offsets
  // taken from the good floppy fit it. A loop is made by pointing SUB's FAT entry at SUB itself.
  // 0xFE0 is cluster 4,064, while the floppy's 2,847 clusters end at number 2,848, so that chain
  // leads out of the volume.
  const struct {
    const char* name;
    std::function<void()> damage;  // done to a fresh copy of the floppy
    std::vector<std::string> args;
    std::string report;
  } cases[] = {
      {"not there yet, in a directory that is", [&] { fs::remove(bad); }, {"A:"}, "Disk not ready"},
      {"empty", [&] { fs::resize_file(bad, 0); }, {"A:"}, kMediaError},
      {"cut inside the FAT", [&] { fs::resize_file(bad, layout.fatAt + 512); }, {"A:"}, kDamage},
      {"cut before SUB's cluster",
       [&] { fs::resize_file(bad, layout.dataAt + (sub - 2) * layout.clusterBytes); },
       {"A:", "/E"},
       kDamage},
      {"SUB's chain loops",
       [&] { setFat12(bad, layout, sub, static_cast<std::uint16_t>(sub)); },
       {"A:\\SUB"},
       kDamage},
      {"SUB's chain leaves the volume",
       [&] { setFat12(bad, layout, sub, 0xFE0); },
       {"A:\\SUB"},
       kDamage},
      {"garbage boot sector",
       [&] {
         // The fixed seed gives the same garbage on each run, so a failure can be repeated.
         std::mt19937 random(1);
         std::vector<std::uint8_t> sector(512);
         for (std::uint8_t& byte : sector) {
           byte = static_cast<std::uint8_t>(random());
         }
         vex::test::writeBytes(bad, 0, sector);
       },
       {"A:"},
       kMediaError},
      {"media byte not FAT's",
       [&] { vex::test::writeBytes(bad, 21, {0x00}); },
       {"A:"},
       kMediaError},
  };
  for (const auto& c : cases) {
    // copy_file without options fails when its target exists, so the copy damaged by the previous
    // case has to go first. Removing a missing file is no error.
    fs::remove(bad);
    fs::copy_file(floppy_, bad);
    c.damage();
    std::vector<std::string> args = {"--drive", "A:=" + bad};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const RunResult r = run(args, {bad});
    EXPECT_TRUE(r.exited && r.status == 1) << describe(r) << " " << c.name;
    // A chain that loops must be noticed and reported, not followed round and round until
    // something else stops the run.
    EXPECT_LT(elapsed_, std::chrono::seconds(5)) << c.name;
    // The whole of stderr is compared, so a second message would fail here; the next check wants
    // the same report exactly once in stdout.
    EXPECT_EQ(r.err, "vex: " + c.report + "\n") << c.name;
    EXPECT_EQ(countOf(r.out, c.report), 1u) << c.name << "\n" << r.out;
  }

  // A partition the table does not have.
  makeDisk();
  const RunResult none = run({"--drive", "D:=" + disk_ + "#3", "D:"}, {disk_});
  EXPECT_TRUE(none.exited && none.status == 1) << describe(none);
  EXPECT_EQ(none.err, "vex: " + std::string(kMediaError) + "\n");
}

}  // namespace
