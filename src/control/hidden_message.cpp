#include "control/hidden_message.h"

#include <string>
#include <string_view>

#include "platform/console.h"

namespace vex {

namespace {

// Each character is stored one code lower, so the texts do not stand in the
// program file as they are shown.
constexpr int kScrambleAmount = 1;
constexpr std::string_view kScrambledKeyword = "UDW\037JMNVR\037VGDQD\037SGD\037EHKDR\037@QD ";
constexpr std::string_view kScrambledMessageStart = "UDW9\037sgd\037";
constexpr std::string_view kScrambledMessageEnd = "0\037khrsdq\037ne\037chqdbsnqhdr ";
constexpr char kJoiningCharacter = 34;

}  // namespace

std::string unscrambleText(std::string_view text) {
  std::string plain;
  plain.reserve(text.size());
  for (char c : text) {
    plain.push_back(static_cast<char>(static_cast<unsigned char>(c) + kScrambleAmount));
  }
  return plain;
}

std::string hiddenKeyword() { return unscrambleText(kScrambledKeyword); }

void showHiddenMessage(Program& program) {
  Console& console = program.console;
  console.setColor(31);
  std::string message(kScrambledMessageStart);
  message += kJoiningCharacter;
  message += kScrambledMessageEnd;
  console.printLine(unscrambleText(message));
  console.setColor(7);
}

}  // namespace vex
