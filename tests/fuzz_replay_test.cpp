// Replays every input of fuzz/corpus through the fuzz target's own run and
// property check, so each build (plain and under the sanitizers) runs the
// corpus without libFuzzer.

#define VEX_FUZZ_REPLAY
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "../fuzz/vex_fuzz.cpp"

namespace {

std::vector<std::uint8_t> bytesOf(const std::string& text) {
  return std::vector<std::uint8_t>(text.begin(), text.end());
}

vexfuzz::Case decode(const std::string& text) {
  std::vector<std::uint8_t> bytes = bytesOf(text);
  vexfuzz::InputReader in(bytes.data(), bytes.size());
  return vexfuzz::decodeCase(in);
}

TEST(FuzzInputFormat, TailTakesLiteralsTokensAndEscapedBytes) {
  // 0x88 is "/P", 0xA1 "C:", 0xFE escapes the next byte, 0xFF ends the tail.
  EXPECT_EQ(decode("dir \x88 \xA1").tail, "dir /P C:");
  EXPECT_EQ(decode(std::string("a\xFE\xFF"
                               "b\xFF"
                               "c",
                               6))
                .tail,
            "a\xFF"
            "b");
  EXPECT_EQ(decode("").tail, "");
  EXPECT_EQ(decode("\xFD").tail, vex::hiddenKeyword());
}

TEST(FuzzInputFormat, ControlBytesChooseMachineFaultsAndKeys) {
  // machine 0x05: drive A, redirected; one fault: findNext (5), error 57
  // (index 5), call 3, 2 times; one key: Ctrl+C (index 0) at poll 7.
  vexfuzz::Case c = decode(std::string("/E\xFF\x05\x01\x05\x05\x02\x01\x01\x00\x06\x00", 13));
  EXPECT_EQ(c.currentDrive, 'A');
  EXPECT_TRUE(c.redirected);
  EXPECT_TRUE(c.keyboard);
  ASSERT_EQ(c.faults.size(), 1u);
  EXPECT_EQ(c.faults[0].operation, vex::test::Operation::findNext);
  EXPECT_EQ(c.faults[0].number, 57);
  EXPECT_EQ(c.faults[0].onCall, 3);
  EXPECT_EQ(c.faults[0].times, 2);
  // The scripted key, then the closing Esc at its default poll; an Esc in a wait too.
  ASSERT_EQ(c.keysAtPoll.size(), 2u);
  EXPECT_EQ(c.keysAtPoll[0], std::make_pair(7, 3));
  EXPECT_EQ(c.keysAtPoll[1], std::make_pair(4000, 27));
  ASSERT_EQ(c.keysInWaits.size(), 1u);
  EXPECT_EQ(c.keysInWaits[0].second, 27);
}

TEST(FuzzReplay, EveryCorpusInputEndsCleanAndPutsTheStartStateBack) {
  const std::filesystem::path corpus = std::filesystem::path(VEX_SOURCE_DIR) / "fuzz" / "corpus";
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::directory_iterator(corpus)) {
    if (entry.is_regular_file()) files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  ASSERT_FALSE(files.empty()) << "no inputs in " << corpus;
  for (const auto& file : files) {
    std::ifstream stream(file, std::ios::binary);
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(stream)),
                                    std::istreambuf_iterator<char>());
    vexfuzz::Outcome outcome = vexfuzz::runOneInput(bytes.data(), bytes.size());
    EXPECT_EQ(outcome.failure, "") << file.filename();
  }
}

}  // namespace
