#include "platform/name_match.h"

#include <algorithm>

#include "platform/find_record.h"

namespace vex {

namespace {

// One part of the 11-character form: upper-cased, "*" filling the rest with
// "?", cut or padded with blanks to the width. A further dot ends the part.
void appendPart(std::string& out, std::string_view part, std::size_t width, bool dotEnds) {
  std::size_t written = 0;
  for (char ch : part) {
    if (written == width || (dotEnds && ch == '.')) {
      break;
    }
    if (ch == '*') {
      out.append(width - written, '?');
      return;
    }
    out += upperDos(ch);
    ++written;
  }
  out.append(width - written, ' ');
}

}  // namespace

char upperDos(char ch) { return (ch >= 'a' && ch <= 'z') ? static_cast<char>(ch - 'a' + 'A') : ch; }

bool sameIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return upperDos(x) == upperDos(y);
         });
}

std::string toPattern11(std::string_view text) {
  std::string out;
  out.reserve(11);
  // "." and ".." are names of their own, not an empty base with an extension.
  if (text == "." || text == "..") {
    appendPart(out, text, 8, false);
    appendPart(out, {}, 3, true);
    return out;
  }
  // DOS splits at the first dot; a second dot ends the extension.
  const std::size_t dot = text.find('.');
  if (dot == std::string_view::npos) {
    appendPart(out, text, 8, true);
    appendPart(out, {}, 3, true);
    return out;
  }
  appendPart(out, text.substr(0, dot), 8, true);
  appendPart(out, text.substr(dot + 1), 3, true);
  return out;
}

bool matchesPattern11(std::string_view pattern11, std::string_view name) {
  // All eleven places "?" (as *.* gives): every name matches, and the name
  // need not be put in its 11-character form.
  if (pattern11.size() >= 11 &&
      pattern11.substr(0, 11).find_first_not_of('?') == std::string_view::npos) {
    return true;
  }
  const std::string name11 = toPattern11(name);
  for (std::size_t i = 0; i < name11.size(); ++i) {
    const char want = i < pattern11.size() ? upperDos(pattern11[i]) : ' ';
    if (want != '?' && want != name11[i]) {
      return false;
    }
  }
  return true;
}

bool matchesPattern(std::string_view pattern, std::string_view name) {
  return matchesPattern11(toPattern11(pattern), name);
}

}  // namespace vex
