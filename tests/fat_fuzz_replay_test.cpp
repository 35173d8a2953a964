// Replays every seed of fuzz/fat_corpus through the FAT fuzz target's own
// run and checks, so each build (plain and under the sanitizers) runs them
// without libFuzzer.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "../fuzz/fat_fuzz_body.h"

namespace {

std::vector<std::uint8_t> bytesOf(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

TEST(FatFuzzInputFormat, SparseRecordsPlaceSectorsAndLeaveZeros) {
  // Partition 3, 8 sectors; sector 2 holds AB.., sector 5 holds CD (cut short).
  std::vector<std::uint8_t> input = {0x83, 8, 0, 0, 0, 2, 0, 0, 0, 1};
  input.insert(input.end(), 512, 0xAB);
  input.insert(input.end(), {5, 0, 0, 0, 1, 0xCD});
  const fatfuzz::Image image = fatfuzz::decodeImage(input.data(), input.size());
  EXPECT_EQ(image.partition, 3);
  EXPECT_EQ(image.size, 8u * 512);
  fatfuzz::ImageDevice device(image);
  std::vector<std::uint8_t> all(8 * 512 + 100, 0x11);
  ASSERT_EQ(device.read(0, all), 8u * 512);
  EXPECT_EQ(all[1023], 0);
  EXPECT_EQ(all[1024], 0xAB);
  EXPECT_EQ(all[1535], 0xAB);
  EXPECT_EQ(all[1536], 0);
  EXPECT_EQ(all[2560], 0xCD);
  EXPECT_EQ(all[2561], 0);
}

TEST(FatFuzzReplay, EverySeedListsWithoutAFailure) {
  const std::filesystem::path corpus = std::filesystem::path(VEX_SOURCE_DIR) / "fuzz/fat_corpus";
  int seeds = 0;
  for (const auto& file : std::filesystem::directory_iterator(corpus)) {
    const std::vector<std::uint8_t> bytes = bytesOf(file.path());
    const fatfuzz::Image image = fatfuzz::decodeImage(bytes.data(), bytes.size());
    EXPECT_EQ(fatfuzz::runImage(image), "") << file.path().filename();
    ++seeds;
  }
  EXPECT_GT(seeds, 0);
}

TEST(FatFuzzReplay, SeedsOfEachKindListTheirFiles) {
  // The seeds are what they say: each lists its volume, not just an error.
  const std::filesystem::path corpus = std::filesystem::path(VEX_SOURCE_DIR) / "fuzz/fat_corpus";
  for (const char* name : {"fat12-floppy-160k", "fat16-8m", "fat32-40m", "fat-64k-clusters",
                           "mbr-two-primaries", "mbr-logical", "gpt-esp"}) {
    const std::vector<std::uint8_t> bytes = bytesOf(corpus / name);
    const fatfuzz::Image image = fatfuzz::decodeImage(bytes.data(), bytes.size());
    const std::unique_ptr<vex::Volume> volume = vex::imageVolume(
        [&image] { return std::make_unique<fatfuzz::ImageDevice>(image); }, image.partition);
    vex::Listing listing;
    volume->list(volume->root(), listing);
    EXPECT_NE(listing.lookup("DOS"), nullptr) << name;
    EXPECT_EQ(volume->label(), "SEEDVOL") << name;
  }
}

}  // namespace
