/*
 * Writes partition tables into disk images and reads images back through two independent routes:
 * the output of mdir, mattrib and fsck.fat, and a walk over a Volume. Both routes end in the same
 * structures, with paths in upper case from "::/" as keys, so a test can compare them directly.
 * All commands whose output is parsed go through one runner, which reports a failure to the
 * current test and still returns what was printed; the parsers then work on that text.
 */
#include "support/host_fat_images.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <sstream>

#include "platform/find_record.h"

namespace vex::test {

namespace {

// Stores the low bytes of value, lowest first: 0x1234 in two bytes gives 34 12. The buffer must
// already reach at + bytes; nothing grows it.
void putLe(std::vector<std::uint8_t>& b, std::size_t at, std::uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) {
    b[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
  }
}

// Lays out one MBR or EBR sector: four 16-byte entries from offset 446, so the second starts at
// 462, and the signature in the last two bytes. Entries past the fourth are dropped. Start and
// count keep 32 bits, and the other entry fields stay zero.
std::vector<std::uint8_t> tableSector(const std::vector<PartitionSpec>& entries) {
  std::vector<std::uint8_t> sector(512, 0);
  for (std::size_t i = 0; i < entries.size() && i < 4; ++i) {
    const std::size_t at = 446 + 16 * i;
    sector[at + 4] = entries[i].type;
    putLe(sector, at + 8, entries[i].start, 4);
    putLe(sector, at + 12, entries[i].count, 4);
  }
  sector[510] = 0x55;
  sector[511] = 0xAA;
  return sector;
}

// The bit-reflected CRC-32 that GPT headers use, one bit at a time.
std::uint32_t crc32(const std::uint8_t* data, std::size_t size) {
  std::uint32_t crc = 0xFFFFFFFF;
  for (std::size_t i = 0; i < size; ++i) {
    crc ^= data[i];
    for (int k = 0; k < 8; ++k) {
      // 0 - (crc & 1) is all ones when the low bit is set and 0 otherwise, so the polynomial is
      // applied only for a set bit.
      crc = (crc >> 1) ^ (0xEDB88320 & (0 - (crc & 1)));
    }
  }
  return ~crc;
}

// Changes ASCII letters only, whatever the locale; other bytes in a long name stay as they are.
std::string upper(std::string text) {
  for (char& ch : text) {
    if (ch >= 'a' && ch <= 'z') {
      ch = static_cast<char>(ch - 'a' + 'A');
    }
  }
  return text;
}

std::string trimmed(const std::string& text) {
  const std::size_t first = text.find_first_not_of(' ');
  // Text of blanks only has to end here, since substr would throw on npos.
  if (first == std::string::npos) {
    return "";
  }
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    out.push_back(line);
  }
  return out;
}

}  // namespace

std::ostream& operator<<(std::ostream& out, const ToolEntry& entry) {
  return out << entry.shortName << (entry.directory ? " <DIR> " : " ") << entry.size << " "
             << entry.date << " " << entry.time << " [" << entry.longName << "]";
}

// The dosfstools programs are looked up by full path, the way fsckFigures calls its one; the
// mtools are searched along PATH.
std::string missingFatTools() {
  std::string missing;
  for (const char* name : {"/usr/sbin/mkfs.fat", "/usr/sbin/fsck.fat"}) {
    if (!std::filesystem::exists(name)) {
      missing += std::string(missing.empty() ? "" : ", ") + name;
    }
  }
  for (const char* name :
       {"mformat", "mcopy", "mmd", "mattrib", "mlabel", "mdel", "mdir", "minfo"}) {
    if (std::system(("command -v " + std::string(name) + " >/dev/null 2>&1").c_str()) != 0) {
      missing += std::string(missing.empty() ? "" : ", ") + name;
    }
  }
  return missing.empty() ? "" : "the FAT tools are not installed (dosfstools, mtools): " + missing;
}

// The path must hold no single quote, which would end the quoting early.
std::string quoted(const std::string& path) { return "'" + path + "'"; }

// The variables stand before the command, so in a pipeline or list they reach only its first
// program. Standard error is dropped.
std::string tool(const std::string& command) {
  const std::string full = "MTOOLS_SKIP_CHECK=1 TZ=UTC LC_ALL=C " + command + " 2>/dev/null";
  std::FILE* pipe = ::popen(full.c_str(), "r");
  if (pipe == nullptr) {
    ADD_FAILURE() << "cannot run: " << command;
    return "";
  }
  std::string out;
  std::array<char, 4096> chunk;
  // Reads to the end before pclose, so the command can't block on a full pipe while it is being
  // waited for.
  for (std::size_t got; (got = std::fread(chunk.data(), 1, chunk.size(), pipe)) > 0;) {
    out.append(chunk.data(), got);
  }
  const int status = ::pclose(pipe);
  // The message shows the raw wait status: a plain exit with 1 appears as 256.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    ADD_FAILURE() << "failed (" << status << "): " << command;
  }
  return out;
}

// A file that can't be opened gives an empty vector, not an error.
std::vector<std::uint8_t> fileBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

void writeBytes(const std::filesystem::path& path, std::uint64_t offset,
                const std::vector<std::uint8_t>& bytes) {
  // Opening with both in and out keeps the existing contents; out alone would truncate the image.
  // The file must therefore exist already.
  std::fstream out(path, std::ios::binary | std::ios::in | std::ios::out);
  out.seekp(static_cast<std::streamoff>(offset));
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  // ASSERT_TRUE leaves only this function, so a caller writing several sectors goes on after a
  // failure.
  ASSERT_TRUE(out.good()) << "cannot write " << path;
}

void writeMbr(const std::filesystem::path& image, const std::vector<PartitionSpec>& primaries) {
  writeBytes(image, 0, tableSector(primaries));
}

// With the extended partition at 100 and logical ones at 101 (50 sectors) and 201 (30 sectors),
// EBRs go to sectors 100 and 200. The first logical partition must start right after
// extendedStart, because readers look for the first EBR at the start of the extended partition.
void writeLogicalPartitions(const std::filesystem::path& image, std::uint64_t extendedStart,
                            std::uint64_t extendedCount,
                            const std::vector<PartitionSpec>& logical) {
  writeMbr(image, {{extendedStart, extendedCount, 0x05}});
  for (std::size_t i = 0; i < logical.size(); ++i) {
    const std::uint64_t ebr = logical[i].start - 1;
    // The partition's own start is relative to its EBR, hence always 1.
    std::vector<PartitionSpec> entries{{1, logical[i].count, logical[i].type}};
    if (i + 1 < logical.size()) {
      const std::uint64_t next = logical[i + 1].start - 1;
      // The link to the next EBR is relative to the extended partition, not to this EBR: 200 - 100
      // = 100 in the example above, with 31 sectors to include the EBR itself.
      entries.push_back({next - extendedStart, logical[i + 1].count + 1, 0x05});
    }
    writeBytes(image, ebr * 512, tableSector(entries));
  }
}

void writeGpt(const std::filesystem::path& image, std::uint64_t totalSectors,
              const std::vector<PartitionSpec>& partitions) {
  writeMbr(image, {{1, totalSectors - 1, 0xEE}});
  static constexpr std::array<std::uint8_t, 16> kEfiSystem = {0x28, 0x73, 0x2A, 0xC1, 0x1F, 0xF8,
                                                              0xD2, 0x11, 0xBA, 0x4B, 0x00, 0xA0,
                                                              0xC9, 0x3E, 0xC9, 0x3B};
  static constexpr std::array<std::uint8_t, 16> kBasicData = {0xA2, 0xA0, 0xD0, 0xEB, 0xE5, 0xB9,
                                                              0x33, 0x44, 0x87, 0xC0, 0x68, 0xB6,
                                                              0xB7, 0x26, 0x99, 0xC7};
  static constexpr std::array<std::uint8_t, 16> kLinuxData = {0xAF, 0x3D, 0xC6, 0x0F, 0x83, 0x84,
                                                              0x72, 0x47, 0x8E, 0x79, 0x3D, 0x69,
                                                              0xD8, 0x47, 0x7D, 0xE4};
  // 128 entries of 128 bytes fill 32 sectors, LBA 2 to 33, which makes 34 the first usable sector
  // below. The caller may pass at most 128 partitions.
  std::vector<std::uint8_t> entries(128 * 128, 0);
  // The fixed seed gives the same partition GUIDs on each run.
  std::mt19937 random(7);
  for (std::size_t i = 0; i < partitions.size(); ++i) {
    const PartitionSpec& p = partitions[i];
    const auto& type = p.type == 0xEF ? kEfiSystem : p.type == 0x07 ? kBasicData : kLinuxData;
    std::copy(type.begin(), type.end(), entries.begin() + static_cast<std::ptrdiff_t>(128 * i));
    for (int k = 16; k < 32; ++k) {
      entries[128 * i + k] = static_cast<std::uint8_t>(random());
    }
    putLe(entries, 128 * i + 32, p.start, 8);
    // The last LBA is inclusive: start 2048 with 100 sectors ends at 2147.
    putLe(entries, 128 * i + 40, p.start + p.count - 1, 8);
  }
  std::vector<std::uint8_t> header(512, 0);
  std::copy_n("EFI PART", 8, header.begin());
  putLe(header, 8, 0x00010000, 4);
  putLe(header, 12, 92, 4);
  putLe(header, 24, 1, 8);
  putLe(header, 32, totalSectors - 1, 8);
  putLe(header, 40, 34, 8);
  // Leaves 33 sectors at the end, room for a backup table and header: of 10000 sectors, 9966 is
  // the last usable one.
  putLe(header, 48, totalSectors - 34, 8);
  putLe(header, 72, 2, 8);
  putLe(header, 80, 128, 4);
  putLe(header, 84, 128, 4);
  // The checksum of the entries has to be in place first, because the header checksum covers it.
  putLe(header, 88, crc32(entries.data(), entries.size()), 4);
  // Computed while its own field at 16 is still zero, as GPT requires, and over the 92 header
  // bytes only.
  putLe(header, 16, crc32(header.data(), 92), 4);
  writeBytes(image, 512, header);
  writeBytes(image, 1024, entries);
}

ToolTree mdirTree(const std::string& image) {
  ToolTree tree;
  std::vector<ToolEntry>* current = nullptr;
  for (const std::string& line : lines(tool("mdir -/ -a -i " + quoted(image) + " ::"))) {
    if (line.rfind("Directory for ", 0) == 0) {
      std::string path = line.substr(14);
      // Drops a trailing slash but keeps the root's: "::/DOS/" becomes "::/DOS", while "::/"
      // stays.
      if (path.size() > 3 && path.back() == '/') {
        path.pop_back();
      }
      // The pointer stays valid as more directories are added, since a map doesn't move its
      // elements. A directory without entries still gets its key.
      current = &tree[upper(path)];
      continue;
    }
    // Entry lines: base (8), a blank, extension (3), then size or <DIR>, date, time, long name.
    if (current == nullptr || line.size() < 13 || line[0] == ' ' || line.rfind("Total", 0) == 0) {
      continue;
    }
    ToolEntry entry;
    const std::string base = trimmed(line.substr(0, 8));
    const std::string ext = trimmed(line.substr(9, 3));
    // "README   TXT" becomes "README.TXT"; a name without an extension gets no dot.
    entry.shortName = upper(ext.empty() ? base : base + "." + ext);
    std::istringstream rest(line.substr(12));
    std::string sizeField;
    rest >> sizeField >> entry.date >> entry.time;
    entry.directory = sizeField == "<DIR>";
    entry.size = entry.directory ? 0 : std::stoull(sizeField);
    // Takes the rest of the line, so a long name keeps the blanks inside it.
    std::getline(rest, entry.longName);
    entry.longName = trimmed(entry.longName);
    current->push_back(entry);
  }
  return tree;
}

std::string mdirLabel(const std::string& image) {
  const std::string out = tool("mdir -i " + quoted(image) + " ::");
  const std::string mark = "Volume in drive : is ";
  const std::size_t at = out.find(mark);
  if (at == std::string::npos) {
    return "";
  }
  const std::string label = out.substr(at + mark.size(), out.find('\n', at) - at - mark.size());
  // For a label of blanks only, npos + 1 wraps to 0 and the result is "".
  return label.substr(0, label.find_last_not_of(' ') + 1);
}

std::uint64_t mdirFreeBytes(const std::string& image) {
  for (const std::string& line : lines(tool("mdir -a -i " + quoted(image) + " ::"))) {
    const std::size_t at = line.find(" bytes free");
    if (at != std::string::npos) {
      std::string digits;
      // Keeps digits only, so grouped figures such as "1 457 664" read as 1457664.
      for (char ch : line.substr(0, at)) {
        if (ch >= '0' && ch <= '9') {
          digits.push_back(ch);
        }
      }
      return std::stoull(digits);
    }
  }
  ADD_FAILURE() << "mdir gave no free bytes for " << image;
  return 0;
}

std::map<std::string, std::string> mattribTree(const std::string& image) {
  std::map<std::string, std::string> attributes;
  for (const std::string& line : lines(tool("mattrib -/ -i " + quoted(image) + " ::"))) {
    const std::size_t at = line.find("::/");
    // Skips the root itself, which has nothing after "::/", and lines too short to hold the
    // attribute columns read below.
    if (at == std::string::npos || at < 8 || line.size() == at + 3) {
      continue;
    }
    // Columns: A at 2, S at 5, H at 6, R at 7.
    std::string bits;
    for (std::size_t column : {2, 5, 6, 7}) {
      if (line[column] != ' ') {
        bits.push_back(line[column]);
      }
    }
    attributes[upper(line.substr(at))] = bits;
  }
  return attributes;
}

namespace {

// The long name where there is one, else the short name; used for path components and attribute
// keys alike.
std::string nameOf(const Listing& listing, const ListingEntry& entry) {
  const std::string_view longName = listing.longName(entry);
  return std::string(longName.empty() ? entry.shortName.view() : longName);
}

/// Calls visit(path, listing) for every directory, parents first, depth first.
/// A volume that lists a directory inside itself fails the test, not the stack.
void walk(Volume& volume, DirId dir, const std::string& path,
          const std::function<void(const std::string&, const Listing&)>& visit, int depth = 0) {
  if (depth > 32) {
    ADD_FAILURE() << "directories nested deeper than 32 levels at " << path;
    return;
  }
  // Each level has its own listing, since the loop still reads its entries after a subdirectory
  // has been walked.
  Listing listing;
  volume.list(dir, listing);
  visit(path, listing);
  for (const ListingEntry& entry : listing.entries()) {
    const std::string_view name = entry.shortName.view();
    // Following "." or ".." would walk the same directories again until the depth limit.
    if ((entry.attribute & kDirectory) == 0 || name == "." || name == "..") {
      continue;
    }
    DirId child;
    // A failure leaves this directory's remaining entries unwalked, but the callers above carry
    // on.
    ASSERT_EQ(volume.enter(dir, listing, entry, child), 0) << path << "/" << name;
    walk(volume, child, (path == "::/" ? "::/" : path + "/") + nameOf(listing, entry), visit,
         depth + 1);
  }
}

}  // namespace

ToolTree volumeTree(Volume& volume) {
  ToolTree tree;
  walk(volume, volume.root(), "::/", [&](const std::string& path, const Listing& listing) {
    std::vector<ToolEntry>& entries = tree[upper(path)];
    for (const ListingEntry& e : listing.entries()) {
      ToolEntry entry;
      entry.shortName = std::string(e.shortName.view());
      entry.directory = (e.attribute & kDirectory) != 0;
      entry.size = e.size;
      char date[16];
      // Unpacks the FAT date: day in the low five bits, month in the next four, years since 1980
      // above. 23143 is 45, 3 and 7, so "2025-03-07".
      std::snprintf(date, sizeof date, "%04d-%02d-%02d", 1980 + (e.date >> 9), (e.date >> 5) & 15,
                    e.date & 31);
      char time[8];
      // The hour has no leading zero and the seconds are left out, matching ToolEntry's H:MM:
      // 26784 gives "13:05".
      std::snprintf(time, sizeof time, "%d:%02d", e.time >> 11, (e.time >> 5) & 63);
      entry.date = date;
      entry.time = time;
      entry.longName = std::string(listing.longName(e));
      entries.push_back(entry);
    }
  });
  return tree;
}

std::map<std::string, std::string> volumeAttributes(Volume& volume) {
  std::map<std::string, std::string> attributes;
  walk(volume, volume.root(), "::/", [&](const std::string& path, const Listing& listing) {
    for (const ListingEntry& e : listing.entries()) {
      const std::string_view name = e.shortName.view();
      if (name == "." || name == "..") {
        continue;
      }
      std::string bits;
      // The order A, S, H, R must match the column order in mattribTree, because the letters are
      // compared as strings.
      for (const auto& [bit, letter] : {std::pair{kArchive, 'A'}, std::pair{kSystem, 'S'},
                                        std::pair{kHidden, 'H'}, std::pair{kReadOnly, 'R'}}) {
        if ((e.attribute & bit) != 0) {
          bits.push_back(letter);
        }
      }
      attributes[upper((path == "::/" ? "::/" : path + "/") + nameOf(listing, e))] = bits;
    }
  });
  return attributes;
}

// A figure whose line isn't found stays 0. The -n option keeps fsck.fat from changing the image.
FsckFigures fsckFigures(const std::filesystem::path& image) {
  FsckFigures figures;
  for (const std::string& line : lines(tool("/usr/sbin/fsck.fat -n -v " + quoted(image)))) {
    // %n tells whether the words after the number matched too.
    unsigned long long a = 0;
    int end = 0;
    const auto matches = [&](const char* format) {
      end = 0;
      // A line like "512 bytes per logical sector" also yields one number for the cluster format,
      // but end stays 0 because the later words differ.
      return std::sscanf(line.c_str(), format, &a, &end) == 1 && end > 0;
    };
    if (matches(" %llu data clusters%n")) {
      figures.clusters = a;
    } else if (matches(" %llu bytes per cluster%n")) {
      // The number of FATs is read but not stored, so sscanf still counts one conversion.
      figures.clusterBytes = a;
    } else if (matches(" %*d FATs, %llu bit entries%n")) {
      figures.bits = static_cast<int>(a);
    }
  }
  return figures;
}

}  // namespace vex::test
