/*
 * Turns mask texts and numbers into names for parameterised tests by walking the text run by run
 * and spelling out what is not a letter or digit.
 */
#include "support/test_names.h"

namespace vex::test {

namespace {

bool isLetterOrDigit(char ch) {
  return (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9');
}

std::string wordFor(char ch) {
  switch (ch) {
    case ' ':
      return "_";
    case '#':
      return "Hash";
    case '*':
      return "Star";
    case '?':
      return "Any";
    case '.':
      return "Dot";
    case ',':
      return "Comma";
    case ':':
      return "Colon";
    case '-':
      return "Minus";
    case '+':
      return "Plus";
    case '&':
      return "Amp";
    case '\t':
      return "Tab";
    case '\r':
      return "Cr";
    case '\n':
      return "Lf";
    default:
      break;
  }
  const char* hex = "0123456789ABCDEF";
  // Without the cast a byte above 7Fh could be negative where char is signed and index outside the
  // table; 0xC2 gives "xC2".
  const auto byte = static_cast<unsigned char>(ch);
  return std::string("x") + hex[byte >> 4] + hex[byte & 0x0F];
}

}  // namespace

std::string nameFor(std::string_view text) {
  if (text.empty()) {
    return "Empty";
  }
  std::string name;
  for (std::size_t at = 0; at < text.size();) {
    const char ch = text[at];
    if (isLetterOrDigit(ch)) {
      name += ch;
      ++at;
      continue;
    }
    // Takes the whole run of one character at once: "#########," has a run of 9 and a run of 1 and
    // becomes "Hash9Comma".
    std::size_t run = 1;
    while (at + run < text.size() && text[at + run] == ch) {
      ++run;
    }
    name += wordFor(ch);
    // Blanks stay one underscore each: "__" reads as two.
    if (ch == ' ') {
      name.append(run - 1, '_');
    } else if (run > 1) {
      name += std::to_string(run);
    }
    at += run;
  }
  return name;
}

std::string nameFor(std::int64_t number) {
  const std::string digits = std::to_string(number);
  // Cutting the sign from the digits avoids negating the number, which would overflow for the
  // smallest 64-bit value.
  return number < 0 ? "Minus" + digits.substr(1) : digits;
}

}  // namespace vex::test
