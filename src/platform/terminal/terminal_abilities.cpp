/*
 * Works out what the terminal can do from environment values: one function fetches the variables,
 * and the rest work only on the strings handed to them and keep no state.
 */
#include "platform/terminal/terminal_abilities.h"

#include <cstdlib>
#include <string_view>

namespace vex {

namespace {

bool isSet(const char* value) { return value != nullptr && *value != '\0'; }

}  // namespace

TextEncoding localeEncoding(const char* lcAll, const char* lcCtype, const char* lang) {
  std::string_view name = isSet(lcAll) ? lcAll : isSet(lcCtype) ? lcCtype : isSet(lang) ? lang : "";
  // language_TERRITORY.CHARSET@modifier
  if (const std::size_t dot = name.find('.'); dot != std::string_view::npos) {
    name = name.substr(dot + 1);
  }
  // "de_DE.UTF-8@euro" is "UTF-8@euro" by now and gives "UTF-8"; without an "@", find returns npos
  // and substr keeps the whole name.
  return encodingForCharset(name.substr(0, name.find('@')));
}

TerminalAbilities terminalAbilitiesFor(const char* term, const char* noColor, const char* lcAll,
                                       const char* lcCtype, const char* lang) {
  // The null test must come first, since a string_view cannot be built from null; an unset TERM
  // counts as not dumb.
  const bool dumb = term != nullptr && std::string_view(term) == "dumb";
  TerminalAbilities abilities;
  abilities.encoding = localeEncoding(lcAll, lcCtype, lang);
  // Any non-empty NO_COLOR turns colours off, even "0", and leaves cursor moves alone.
  abilities.colours = !dumb && !isSet(noColor);
  abilities.cursorMoves = !dumb;
  return abilities;
}

TerminalAbilities terminalAbilitiesFromEnvironment() {
  return terminalAbilitiesFor(std::getenv("TERM"), std::getenv("NO_COLOR"), std::getenv("LC_ALL"),
                              std::getenv("LC_CTYPE"), std::getenv("LANG"));
}

}  // namespace vex
