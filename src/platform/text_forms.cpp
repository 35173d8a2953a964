#include "platform/text_forms.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>

#include "platform/dos_error.h"

namespace vex {

namespace {

std::uint64_t magnitude(std::int64_t value) {
  // Negating in unsigned arithmetic keeps the most negative value exact.
  return value < 0 ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
}

std::string digitsOf(std::uint64_t value) {
  std::string digits;
  do {
    digits.insert(digits.begin(), static_cast<char>('0' + value % 10));
    value /= 10;
  } while (value != 0);
  return digits;
}

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

bool isDigit(char c) { return c >= '0' && c <= '9'; }

int digitValue(char c, int base) {
  int value = -1;
  if (c >= '0' && c <= '9') value = c - '0';
  if (c >= 'A' && c <= 'F') value = c - 'A' + 10;
  if (c >= 'a' && c <= 'f') value = c - 'a' + 10;
  return value < base ? value : -1;
}

// The digits after "&H" or "&O"; blanks end the number here.
double radixValue(std::string_view text, std::size_t pos, int base) {
  double value = 0;
  for (; pos < text.size(); ++pos) {
    int digit = digitValue(text[pos], base);
    if (digit < 0) break;
    value = value * base + digit;
  }
  return value;
}

}  // namespace

std::string numberText(std::int64_t value) {
  return (value < 0 ? "-" : " ") + digitsOf(magnitude(value));
}

std::string hexText(std::int64_t value) {
  // A negative value that a 32-bit integer holds shows its 32-bit form, as
  // the 32-bit original did; anything lower shows all 64 bits.
  std::uint64_t bits = static_cast<std::uint64_t>(value);
  if (value < 0 && value >= std::numeric_limits<std::int32_t>::min()) bits &= 0xFFFFFFFFu;
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string text;
  do {
    text.insert(text.begin(), kDigits[bits & 0xF]);
    bits >>= 4;
  } while (bits != 0);
  return text;
}

std::string commaText(std::int64_t value, int flags) {
  const bool parentheses = (flags & 1) != 0;
  const bool separators = (flags & 2) != 0;
  std::string text;  // built right to left, reversed at the end
  if (parentheses) text.push_back(value < 0 ? ')' : ' ');
  std::string digits = digitsOf(magnitude(value));
  int count = 0;
  for (auto it = digits.rbegin(); it != digits.rend(); ++it) {
    if (separators && count > 0 && count % 3 == 0) text.push_back(',');
    text.push_back(*it);
    ++count;
  }
  if (value < 0) text.push_back(parentheses ? '(' : '-');
  // 17 characters; a 64-bit value too wide for them keeps all its digits.
  if (text.size() < 17) text.append(17 - text.size(), ' ');
  return std::string(text.rbegin(), text.rend());
}

double numberValue(std::string_view text) {
  std::size_t pos = 0;
  while (pos < text.size() && isBlank(text[pos])) ++pos;
  if (pos < text.size() && text[pos] == '&') {
    ++pos;
    if (pos < text.size() && (text[pos] == 'H' || text[pos] == 'h'))
      return radixValue(text, pos + 1, 16);
    if (pos < text.size() && (text[pos] == 'O' || text[pos] == 'o'))
      return radixValue(text, pos + 1, 8);
    return radixValue(text, pos, 8);
  }

  // Gather the characters of the number without its blanks, then read them
  // in one go (from_chars does not depend on the locale).
  std::string number;
  auto next = [&]() -> char {
    while (pos < text.size() && isBlank(text[pos])) ++pos;
    return pos < text.size() ? text[pos] : '\0';
  };
  if (char c = next(); c == '+' || c == '-') {
    if (c == '-') number.push_back('-');
    ++pos;
  }
  bool anyDigit = false;
  while (isDigit(next())) {
    number.push_back(text[pos++]);
    anyDigit = true;
  }
  if (next() == '.') {
    ++pos;
    number.push_back('.');
    while (isDigit(next())) {
      number.push_back(text[pos++]);
      anyDigit = true;
    }
  }
  if (!anyDigit) return 0;
  if (char c = next(); c == 'E' || c == 'e' || c == 'D' || c == 'd') {
    ++pos;
    std::string exponent = "e";
    if (char s = next(); s == '+' || s == '-') {
      exponent.push_back(s);
      ++pos;
    }
    bool exponentDigit = false;
    while (isDigit(next())) {
      exponent.push_back(text[pos++]);
      exponentDigit = true;
    }
    if (exponentDigit) number += exponent;
  }

  double value = 0;
  const char* first = number.data();
  if (number.front() == '-') ++first;
  auto [end, error] = std::from_chars(first, number.data() + number.size(), value);
  (void)end;
  if (error == std::errc::result_out_of_range) {
    // Too large gives infinity (and the caller's range error); too small, 0.
    bool tooLarge = number.find("e-") == std::string::npos;
    value = tooLarge ? std::numeric_limits<double>::infinity() : 0.0;
  }
  return number.front() == '-' ? -value : value;
}

int wholeNumberValue(std::string_view text) {
  double value = numberValue(text);
  // Nearest whole number, a half going to the even neighbour.
  double whole = std::floor(value);
  double fraction = value - whole;
  if (fraction > 0.5 || (fraction == 0.5 && std::fmod(whole, 2.0) != 0.0)) whole += 1.0;
  if (!(whole >= -32768.0 && whole <= 32767.0)) throw DosError{6};
  return static_cast<int>(whole);
}

std::size_t centeredLead(std::size_t length) {
  // Longer than 78 characters there is no room for the trailing blanks of a
  // 79-column line: the text stays as it is.
  if (length > 78) return 0;
  // An odd length is taken as one more: its blank goes after the text.
  return (80 - (length + length % 2)) / 2;
}

std::string centerText(std::string_view text) {
  std::string line(centeredWidth(text.size()), ' ');
  line.replace(centeredLead(text.size()), text.size(), text);
  return line;
}

}  // namespace vex
