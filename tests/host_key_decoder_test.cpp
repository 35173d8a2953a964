/*
 * Tests the decoder that turns terminal bytes into key codes, first alone and then inside the
 * keyboard that reads a file descriptor. The decoder tests push bytes by hand and call expire()
 * themselves, so real time plays no part in them. The fixture tests type on the master side of a
 * pseudo-terminal and read the slave side, and there the waits are measured against lower and
 * upper bounds. In both halves 0 from next() or pollKey() means that no key is ready, so the
 * checks often end by asking for it.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/posix/terminal_keyboard.h"
#include "platform/terminal/key_decoder.h"

namespace vex::posix {
namespace {

// Feeds the bytes, then lets the caller's 25 ms pass once when expire is set.
std::vector<int> decode(const std::string& bytes, bool expire = true) {
  KeyDecoder decoder;
  for (char c : bytes) decoder.push(static_cast<unsigned char>(c));
  // An unfinished sequence is settled only here: a lone "\x1b" becomes 27, while the cut-off
  // "\x1b[1;" gives no key.
  if (expire && decoder.pending()) decoder.expire();
  // The loop ends at the first 0, which works only because no key has that code: a typed NUL comes
  // out as 259.
  std::vector<int> keys;
  while (int key = decoder.next()) keys.push_back(key);
  return keys;
}

struct Case {
  const char* name;
  // A std::string made from a literal stops at the first NUL, so the NUL row uses the count
  // constructor instead.
  std::string bytes;
  std::vector<int> keys;
};

// Maps 1 to 10 onto consecutive codes, so F(5) is kF1 + 4; 11 and 12 are looked up by name.
// Anything above 11 gives kF12, so callers must stay within 1 to 12.
constexpr int F(int n) { return n <= 10 ? keys::kF1 + n - 1 : (n == 11 ? keys::kF11 : keys::kF12); }

TEST(KeyDecoder, DecodesTheKeysOfEveryTerminalKind) {
  // Rows about swallowed sequences end in a plain x. Getting just 'x' back shows that the decoder
  // found the end of the sequence, neither leaking its bytes nor eating the next key. Modifiers
  // are dropped: "\x1b[A" and "\x1b[1;5A" both give kUp.
  const std::vector<Case> cases = {
      {"plain letter", "a", {'a'}},
      {"Ctrl+C", "\x03", {3}},
      {"Enter", "\r", {13}},
      {"bytes above 127 as they come", "\xc3\xa9", {0xc3, 0xa9}},
      {"NUL is Ctrl+@, never 0", std::string(1, '\0'), {256 + 3}},
      {"Up CSI", "\x1b[A", {keys::kUp}},
      {"Down CSI", "\x1b[B", {keys::kDown}},
      {"Right CSI", "\x1b[C", {keys::kRight}},
      {"Left CSI", "\x1b[D", {keys::kLeft}},
      {"Up SS3", "\x1bOA", {keys::kUp}},
      {"Down SS3", "\x1bOB", {keys::kDown}},
      {"Right SS3", "\x1bOC", {keys::kRight}},
      {"Left SS3", "\x1bOD", {keys::kLeft}},
      {"Home CSI H", "\x1b[H", {keys::kHome}},
      {"Home SS3 H", "\x1bOH", {keys::kHome}},
      {"Home 1~", "\x1b[1~", {keys::kHome}},
      {"Home rxvt 7~", "\x1b[7~", {keys::kHome}},
      {"End CSI F", "\x1b[F", {keys::kEnd}},
      {"End SS3 F", "\x1bOF", {keys::kEnd}},
      {"End 4~", "\x1b[4~", {keys::kEnd}},
      {"End rxvt 8~", "\x1b[8~", {keys::kEnd}},
      {"PgUp", "\x1b[5~", {keys::kPageUp}},
      {"PgDn", "\x1b[6~", {keys::kPageDown}},
      {"Ins", "\x1b[2~", {keys::kInsert}},
      {"Del", "\x1b[3~", {keys::kDelete}},
      {"F1 xterm", "\x1bOP", {F(1)}},
      {"F2 xterm", "\x1bOQ", {F(2)}},
      {"F3 xterm", "\x1bOR", {F(3)}},
      {"F4 xterm", "\x1bOS", {F(4)}},
      {"F5", "\x1b[15~", {F(5)}},
      {"F6", "\x1b[17~", {F(6)}},
      {"F7", "\x1b[18~", {F(7)}},
      {"F8", "\x1b[19~", {F(8)}},
      {"F9", "\x1b[20~", {F(9)}},
      {"F10", "\x1b[21~", {F(10)}},
      {"F11", "\x1b[23~", {F(11)}},
      {"F12", "\x1b[24~", {F(12)}},
      {"F1 vt220/rxvt", "\x1b[11~", {F(1)}},
      {"F4 vt220/rxvt", "\x1b[14~", {F(4)}},
      {"F1 Linux console", "\x1b[[A", {F(1)}},
      {"F5 Linux console", "\x1b[[E", {F(5)}},
      {"Ctrl+Up xterm", "\x1b[1;5A", {keys::kUp}},
      {"Shift+End xterm", "\x1b[1;2F", {keys::kEnd}},
      {"Ctrl+Del xterm", "\x1b[3;5~", {keys::kDelete}},
      {"Shift+F1 xterm", "\x1b[1;2P", {F(1)}},
      {"Ctrl+F12 xterm", "\x1b[24;5~", {F(12)}},
      {"Ctrl+Up old SS3 form", "\x1bO5A", {keys::kUp}},
      {"Shift+Up rxvt", "\x1b[a", {keys::kUp}},
      {"Ctrl+Left rxvt", "\x1bOd", {keys::kLeft}},
      {"Ctrl+PgUp rxvt", "\x1b[5^", {keys::kPageUp}},
      {"Shift+Del rxvt", "\x1b[3$", {keys::kDelete}},
      {"Alt+Up", "\x1b\x1b[A", {keys::kUp}},
      {"Shift+Tab", "\x1b[Z", {keys::kShiftTab}},
      {"unknown tilde number swallowed", "\x1b[99~x", {'x'}},
      {"private-marker reply swallowed", "\x1b[?1;2cx", {'x'}},
      {"focus report swallowed", "\x1b[Ix", {'x'}},
      {"unknown SS3 swallowed", "\x1bOzx", {'x'}},
      {"overlong sequence swallowed",
       "\x1b[1;2;3;4;5;6;7;8;9;10;11;12A"
       "x",
       {'x'}},
      {"keys around a sequence", "a\x1b[Ab", {'a', keys::kUp, 'b'}},
      {"two sequences in one read", "\x1b[A\x1b[B", {keys::kUp, keys::kDown}},
      {"lone Esc after the wait", "\x1b", {27}},
      {"Esc after a key", "q\x1b", {'q', 27}},
      {"Alt+letter is the letter", "\x1bx", {'x'}},
      {"Alt+Esc is one Esc", "\x1b\x1b", {27}},
      {"cut-off CSI dropped", "\x1b[1;", {}},
      {"control byte ends a sequence and counts", "\x1b[1\x03", {3}},
      {"Esc inside a sequence starts a new one", "\x1b[1\x1b[B", {keys::kDown}},
  };
  for (const Case& c : cases) {
    // Whole vectors are compared, so a surplus key fails a row as surely as a missing one.
    EXPECT_EQ(decode(c.bytes), c.keys) << c.name;
  }
}

TEST(KeyDecoder, NoSequenceIsEverTakenForEsc) {
  // Every prefix of a sequence keeps the decoder waiting instead of giving Esc.
  for (std::string sequence : {"\x1b[1;5A", "\x1b[24~", "\x1bOP", "\x1b[[A", "\x1b\x1bOA"}) {
    KeyDecoder decoder;
    // Stops short of the last byte: of the five bytes of "\x1b[24~", four are pushed here and the
    // '~' after the loop.
    for (std::size_t i = 0; i + 1 < sequence.size(); ++i) {
      decoder.push(static_cast<unsigned char>(sequence[i]));
      EXPECT_TRUE(decoder.pending()) << "after byte " << i;
      EXPECT_EQ(decoder.next(), 0) << "after byte " << i;
    }
    decoder.push(static_cast<unsigned char>(sequence.back()));
    EXPECT_FALSE(decoder.pending());
    int key = decoder.next();
    // Codes above 256 rule out 27 and every plain byte, without naming the key for each sequence.
    EXPECT_GT(key, 256);
    EXPECT_EQ(decoder.next(), 0);
  }
}

TEST(KeyDecoder, EscWaitsForTheCallersDecision) {
  KeyDecoder decoder;
  decoder.push(27);
  EXPECT_TRUE(decoder.pending());
  EXPECT_FALSE(decoder.hasKey());
  EXPECT_EQ(decoder.next(), 0);
  // Without this call the '[' below would join the Esc as the start of a sequence.
  decoder.expire();
  EXPECT_FALSE(decoder.pending());
  // A key that follows the Esc later than the wait is a key of its own.
  decoder.push('[');
  // The Esc was settled but not fetched before '[' was pushed, and must still come out first.
  EXPECT_EQ(decoder.next(), 27);
  EXPECT_EQ(decoder.next(), '[');
  EXPECT_EQ(decoder.next(), 0);
}

// TerminalKeyboard reading the slave side of a pseudo-terminal in the modes
// the session sets, with the test typing on the master side.
class TerminalKeyboardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(::openpty(&master_, &slave_, nullptr, nullptr, nullptr), 0);
    termios modes{};
    // cfmakeraw clears ICANON, which would hold bytes back until a newline, and ISIG, which would
    // turn byte 3 into a signal instead of a key.
    ASSERT_EQ(::tcgetattr(slave_, &modes), 0);
    ::cfmakeraw(&modes);
    modes.c_cc[VMIN] = 1;
    modes.c_cc[VTIME] = 0;
    ASSERT_EQ(::tcsetattr(slave_, TCSANOW, &modes), 0);
    ::fcntl(slave_, F_SETFL, ::fcntl(slave_, F_GETFL) | O_NONBLOCK);
    keyboard_ = std::make_unique<TerminalKeyboard>(slave_);
  }
  void TearDown() override {
    // The keyboard goes first, while its descriptor is still open. A test that closes the master
    // itself sets master_ to -1, so that it is not closed twice.
    keyboard_.reset();
    if (master_ >= 0) ::close(master_);
    if (slave_ >= 0) ::close(slave_);
  }
  // A failed ASSERT leaves only this helper; the calling test goes on to its own checks.
  void type(const std::string& bytes) {
    ASSERT_EQ(::write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    // Let the line discipline hand the bytes over to the slave side.
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  static double millisecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
        .count();
  }

  int master_ = -1;
  int slave_ = -1;
  std::unique_ptr<TerminalKeyboard> keyboard_;
};

TEST_F(TerminalKeyboardTest, PollGivesNothingAtOnceAndKeysInOrder) {
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(keyboard_->pollKey(), 0);
  // With no Esc pending there is nothing to wait for, so the limit lies below the 25 ms of the Esc
  // wait.
  EXPECT_LT(millisecondsSince(start), 20.0);
  type("a\x1b[A\x03");
  EXPECT_EQ(keyboard_->pollKey(), 'a');
  EXPECT_EQ(keyboard_->pollKey(), keys::kUp);
  EXPECT_EQ(keyboard_->pollKey(), 3);
  EXPECT_EQ(keyboard_->pollKey(), 0);
}

TEST_F(TerminalKeyboardTest, LoneEscIsEscAfterAboutTwentyFiveMilliseconds) {
  type("\x1b");
  // The clock starts after type() has slept, so those 5 ms do not count towards the bounds.
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(keyboard_->pollKey(), 27);
  double waited = millisecondsSince(start);
  EXPECT_GE(waited, 20.0);
  EXPECT_LT(waited, 200.0);
}

TEST_F(TerminalKeyboardTest, SequenceSplitAcrossReadsIsOneKey) {
  type("\x1b[");
  // The rest arrives about 8 ms later, well inside the 25 ms, so the poll must keep the unfinished
  // "\x1b[" and complete it.
  std::thread typist([this] {
    std::this_thread::sleep_for(std::chrono::milliseconds(8));
    type("1;5D");
  });
  int key = keyboard_->pollKey();
  // Joined before the checks: a std::thread destroyed while joinable ends the program.
  typist.join();
  EXPECT_EQ(key, keys::kLeft);
  EXPECT_EQ(keyboard_->pollKey(), 0);
}

TEST_F(TerminalKeyboardTest, KeyLaterThanTheWaitFollowsTheEsc) {
  type("\x1b");
  std::this_thread::sleep_for(std::chrono::milliseconds(60));
  EXPECT_EQ(keyboard_->pollKey(), 27);
  // The Esc has already been given out, so these bytes are two plain characters and not kUp.
  type("[A");
  EXPECT_EQ(keyboard_->pollKey(), '[');
  EXPECT_EQ(keyboard_->pollKey(), 'A');
}

TEST_F(TerminalKeyboardTest, WaitEndsOnAKeyAndLeavesItForThePoll) {
  std::thread typist([this] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    type("x");
  });
  auto start = std::chrono::steady_clock::now();
  keyboard_->waitTicks(0);  // no limit: only the key ends it
  double waited = millisecondsSince(start);
  typist.join();
  // The typist's 50 ms may begin shortly before the clock does, so the measured time can fall a
  // little under 50.
  EXPECT_GE(waited, 40.0);
  EXPECT_LT(waited, 1000.0);
  EXPECT_EQ(keyboard_->pollKey(), 'x');
  EXPECT_EQ(keyboard_->pollKey(), 0);
}

TEST_F(TerminalKeyboardTest, OutputIsHandedOnBeforeAWaitButNotBeforeAPoll) {
  int flushes = 0;
  // The callback is handed over at construction, hence a second keyboard on the same slave;
  // keyboard_ is not polled here and takes none of the bytes.
  TerminalKeyboard keyboard(slave_, [&flushes] { ++flushes; });
  type("ab");
  EXPECT_EQ(keyboard.pollKey(), 'a');
  EXPECT_EQ(flushes, 0);
  // Output is handed on once even though 'b' has already been typed.
  keyboard.waitTicks(1);
  EXPECT_EQ(flushes, 1);
  EXPECT_EQ(keyboard.pollKey(), 'b');
}

TEST_F(TerminalKeyboardTest, WaitOnAnEscEndsWithTheEscKey) {
  type("\x1b");
  auto start = std::chrono::steady_clock::now();
  keyboard_->waitTicks(0);
  EXPECT_LT(millisecondsSince(start), 200.0);
  EXPECT_EQ(keyboard_->pollKey(), 27);
}

TEST_F(TerminalKeyboardTest, WaitIsNotEndedByASwallowedSequence) {
  type("\x1b[?1;2c");  // a terminal's reply, no key
  auto start = std::chrono::steady_clock::now();
  keyboard_->waitTicks(2);  // 2 ticks: about 110 ms
  double waited = millisecondsSince(start);
  // The reply is there before the wait begins, so reaching 100 ms shows that its bytes did not cut
  // the wait short.
  EXPECT_GE(waited, 100.0);
  EXPECT_LT(waited, 400.0);
  EXPECT_EQ(keyboard_->pollKey(), 0);
}

TEST_F(TerminalKeyboardTest, WaitOfEighteenTicksLastsAboutASecond) {
  auto start = std::chrono::steady_clock::now();
  keyboard_->waitTicks(18);
  double waited = millisecondsSince(start);
  // 18 ticks of about 55 ms make some 990 ms, just above this bound.
  EXPECT_GE(waited, 980.0);
  EXPECT_LT(waited, 1300.0);
}

TEST_F(TerminalKeyboardTest, HungUpTerminalStopsTheRun) {
  ::close(master_);
  master_ = -1;
  keyboard_->waitTicks(0);  // must not hang
  // The hang-up is reported as 3, the same code as Ctrl+C.
  EXPECT_EQ(keyboard_->pollKey(), 3);
}

// The look for a stop key between the entries of a slow reading: it tells
// Ctrl+C and Esc among the keys typed, never an arrow's Esc, and takes none.
TEST_F(TerminalKeyboardTest, StopKeyWaitingFindsCtrlCOrEscAndLeavesEveryKey) {
  struct Look {
    const char* typed;
    bool stop;
    std::vector<int> keys;  // what the polls give afterwards
  };
  for (const Look& look :
       {Look{"", false, {}}, Look{"x", false, {'x'}}, Look{"a\x03", true, {'a', 3}},
        Look{"\x1b", true, {27}}, Look{"\x1b[A", false, {keys::kUp}},
        Look{"b\x1b[Bc\x1b", true, {'b', keys::kDown, 'c', 27}}}) {
    // A new keyboard for each row, so that no decoder state carries over from the one before.
    TerminalKeyboard keyboard(slave_);
    if (*look.typed != '\0') type(look.typed);
    // The look has to go past 'a' to find the 3 behind it, and has to settle a lone Esc before it
    // can tell it from an arrow.
    EXPECT_EQ(keyboard.stopKeyWaiting(), look.stop) << testing::PrintToString(look.typed);
    for (int key : look.keys) EXPECT_EQ(keyboard.pollKey(), key);
    EXPECT_EQ(keyboard.pollKey(), 0);
  }
}

}  // namespace
}  // namespace vex::posix
