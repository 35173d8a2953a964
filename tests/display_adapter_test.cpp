/*
 * Checks which code detectDisplayAdapter gives for scripted video hardware and which probes it
 * makes on the way. A test sets a mode, a display code, EGA switches or a list of status port
 * values, then compares the code and the counts of calls, reads and writes. Modes 7 and 8 lead to
 * the status port, where a moving bit 7 tells a Hercules card from a plain monochrome adapter; for
 * mode 3 the display code and the EGA information decide. An adapter object remembers some
 * answers, so the tests of that memory call one object twice.
 */
#include "platform/display_adapter.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/terminal_video.h"
#include "support/scripted_video.h"

namespace vex {
namespace {

using test::ScriptedVideo;

// Builds a new adapter for each call, so nothing remembered carries over. The code starts at 99,
// which no test expects, so a detection that left it unset would show.
int detect(VideoProbe& probe) {
  DisplayAdapter adapter(probe);
  int code = 99;
  adapter.detectDisplayAdapter(code);
  return code;
}

ScriptedVideo vgaInMode7() {
  ScriptedVideo video = test::colourVga();
  video.mode = 7;
  // One steady value: bit 7 never moves, so the monochrome path ends at code 0.
  video.statusReads = {0x00};
  return video;
}

// Also the base for the cases with other display codes, which replace only that field.
ScriptedVideo mcga() {
  ScriptedVideo video = test::colourVga();
  video.activeDisplayCode = 0x0A;
  return video;
}

// Everything but the mode keeps its default, which stands for a machine with neither a display
// code service nor an EGA.
ScriptedVideo cga() {
  ScriptedVideo video;
  video.mode = 3;
  return video;
}

// Mode 8 must be probed through the status port just as mode 7 is, and give the same 144.
ScriptedVideo herculesInMode8() {
  ScriptedVideo video = test::herculesCard(0x10);
  video.mode = 8;
  return video;
}

// make is a function so that each case gets a fresh probe, with its counts at zero and its status
// values unread.
struct AdapterCase {
  const char* what;
  std::function<ScriptedVideo()> make;
  int code;
  int brightColors;
};

// A Hercules code is 128 plus the model bits: 50h is 80, which gives 208, and 70h gives 240. For
// an EGA the switches decide: the monochrome settings 4 and 0Bh give -1, the others listed give 1.
TEST(DetectDisplayAdapter, EveryCodeOfTheTable) {
  const AdapterCase cases[] = {
      {"plain monochrome adapter", test::plainMonochrome, 0, 0},
      {"VGA in colour mode 3", test::colourVga, 3, 1},
      {"VGA showing mode 7 takes the monochrome path", vgaInMode7, 0, 0},
      {"MCGA, display code 0Ah", mcga, 2, 1},
      {"display code 0Ch",
       [] {
         auto v = mcga();
         v.activeDisplayCode = 0x0C;
         return v;
       },
       2, 1},
      {"display code 07h",
       [] {
         auto v = mcga();
         v.activeDisplayCode = 0x07;
         return v;
       },
       3, 1},
      {"no display code service, no EGA", cga, -1, 1},
      {"EGA, switches 0: colour display", [] { return test::ega(0x0); }, 1, 1},
      {"EGA, switches 3: enhanced colour", [] { return test::ega(0x3); }, 1, 1},
      {"EGA, switches 4: monochrome", [] { return test::ega(0x4); }, -1, 1},
      {"EGA, switches 7: colour display", [] { return test::ega(0x7); }, 1, 1},
      {"EGA, switches 9: enhanced colour", [] { return test::ega(0x9); }, 1, 1},
      {"EGA, switches 0Bh: monochrome", [] { return test::ega(0xB); }, -1, 1},
      {"EGA, switches 0Ch: beyond the table", [] { return test::ega(0xC); }, 1, 1},
      {"EGA, switches 0Fh: beyond the table", [] { return test::ega(0xF); }, 1, 1},
      {"Hercules Graphics Card", [] { return test::herculesCard(0x00); }, 128, 1},
      {"Hercules Graphics Card Plus", [] { return test::herculesCard(0x10); }, 144, 0},
      {"Hercules InColor", [] { return test::herculesCard(0x50); }, 208, 0},
      {"Hercules, model bits 111", [] { return test::herculesCard(0x70); }, 240, 0},
      {"Hercules in mode 8", herculesInMode8, 144, 0},
  };
  for (const AdapterCase& c : cases) {
    ScriptedVideo video = c.make();
    const int code = detect(video);
    EXPECT_EQ(code, c.code) << c.what;
    EXPECT_EQ(brightColorsFor(code), c.brightColors) << c.what;
  }
}

// The probe would answer as a VGA, yet mode 7 settles the path before either service is asked. Bit
// 7 stays still, so the configuration port is not written.
TEST(DetectDisplayAdapter, TheModeTestComesFirst) {
  ScriptedVideo video = vgaInMode7();
  detect(video);
  EXPECT_EQ(video.displayCombinationCalls, 0);
  EXPECT_EQ(video.egaInformationCalls, 0);
  EXPECT_EQ(video.portReads, 1 + 32768);  // the kept value, then every try
  EXPECT_TRUE(video.portWrites.empty());
}

// The write of 1 to port 3BFh happens once, for a card that was recognised; the tests with a plain
// adapter expect no write.
TEST(DetectDisplayAdapter, HerculesWritesTheConfigurationPortThenReadsTheModel) {
  ScriptedVideo video = test::herculesCard(0x50);
  EXPECT_EQ(detect(video), 208);
  EXPECT_EQ(video.portWrites, (std::vector<std::pair<int, int>>{{0x3BF, 1}}));
  // Kept value, three tries until bit 7 moves, one read for the model.
  EXPECT_EQ(video.portReads, 5);
}

TEST(DetectDisplayAdapter, TheRetraceBitIsWatchedFor32768Reads) {
  // The bit moves on the last allowed read: a Hercules card.
  ScriptedVideo late;
  late.mode = 7;
  // The first value is the one kept for comparison and the next 32767 are tries that match it.
  // That makes 90h the 32768th try.
  late.statusReads.assign(32768, 0x10);
  late.statusReads.push_back(0x90);
  // 90h carries the moved bit 7 and the model bits 10h, hence 128 + 16 = 144.
  EXPECT_EQ(detect(late), 144);

  // One read later is too late: a plain monochrome adapter.
  ScriptedVideo tooLate;
  tooLate.mode = 7;
  // One more steady value uses up the last try, so 90h is never compared.
  tooLate.statusReads.assign(32769, 0x10);
  tooLate.statusReads.push_back(0x90);
  EXPECT_EQ(detect(tooLate), 0);
  EXPECT_TRUE(tooLate.portWrites.empty());
}

// What counts is a difference from the first value read, not a set bit: 80h, 80h, 00h is a change,
// and model bits of 0 give 128.
TEST(DetectDisplayAdapter, ARetraceBitThatFallsAlsoCounts) {
  ScriptedVideo video;
  video.mode = 7;
  video.statusReads = {0x80, 0x80, 0x00};
  EXPECT_EQ(detect(video), 128);
}

TEST(DetectDisplayAdapter, RemembersAHerculesCard) {
  ScriptedVideo video = test::herculesCard(0x10);
  DisplayAdapter adapter(video);
  int code = 0;
  adapter.detectDisplayAdapter(code);
  ASSERT_EQ(code, 144);
  const int reads = video.portReads;
  // Cleared so that the second call has to supply the code itself. The unchanged counts then show
  // that it did so without touching the ports.
  code = 0;
  adapter.detectDisplayAdapter(code);
  EXPECT_EQ(code, 144);
  EXPECT_EQ(video.portReads, reads);
  EXPECT_EQ(video.portWrites.size(), 1u);
}

// Unlike a Hercules card, the result 0 is not kept: the second call makes its 1 + 32768 reads
// again.
TEST(DetectDisplayAdapter, ProbesAPlainMonochromeAdapterAgain) {
  ScriptedVideo video = test::plainMonochrome();
  DisplayAdapter adapter(video);
  int code = 99;
  adapter.detectDisplayAdapter(code);
  EXPECT_EQ(code, 0);
  EXPECT_EQ(video.portReads, 32769);
  code = 99;
  adapter.detectDisplayAdapter(code);
  EXPECT_EQ(code, 0);
  EXPECT_EQ(video.portReads, 2 * 32769);
}

// Setting 9 gives 1 and 0Bh would give -1, so getting 1 again proves that the first answer was
// used.
TEST(DetectDisplayAdapter, RemembersTheEgaInformation) {
  ScriptedVideo video = test::ega(0x9);
  DisplayAdapter adapter(video);
  int code = 0;
  adapter.detectDisplayAdapter(code);
  ASSERT_EQ(code, 1);
  EXPECT_EQ(video.egaInformationCalls, 1);
  // What the adapter said the first time holds, whatever it would say now.
  video.egaSwitchSetting = 0xB;
  code = 0;
  adapter.detectDisplayAdapter(code);
  EXPECT_EQ(code, 1);
  EXPECT_EQ(video.egaInformationCalls, 1);
}

// A missing EGA is remembered as well: two detections ask for the information once.
TEST(DetectDisplayAdapter, RemembersThatThereIsNoEga) {
  ScriptedVideo video = cga();
  DisplayAdapter adapter(video);
  int code = 0;
  adapter.detectDisplayAdapter(code);
  adapter.detectDisplayAdapter(code);
  EXPECT_EQ(code, -1);
  EXPECT_EQ(video.egaInformationCalls, 1);
}

// 128 is the last code here with bright colours. 129, which no detection above returns, checks the
// step just past it.
TEST(BrightColors, ZeroForMonochromeAndTheLaterHerculesCards) {
  const int cases[][2] = {{0, 0},   {-1, 1},  {1, 1},   {2, 1},   {3, 1},
                          {128, 1}, {129, 0}, {144, 0}, {208, 0}, {240, 0}};
  for (const auto& c : cases) {
    EXPECT_EQ(brightColorsFor(c[0]), c[1]) << "code " << c[0];
  }
}

// The monochrome probe must keep bit 7 steady through all the reads, or it would be taken for a
// Hercules card.
TEST(TerminalVideo, ColourIsAVgaAndMonochromeAPlainAdapter) {
  TerminalVideo colour(true);
  EXPECT_EQ(detect(colour), 3);
  TerminalVideo monochrome(false);
  EXPECT_EQ(detect(monochrome), 0);
}

}  // namespace
}  // namespace vex
