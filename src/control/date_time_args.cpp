#include "control/date_time_args.h"

#include "control/switches.h"
#include "platform/dos_error.h"
#include "platform/text_forms.h"
#include "run/program.h"
#include "run/run_end.h"

namespace vex {

namespace {

// 1-based position of the first occurrence, 0 when there is none.
int positionOf(std::string_view text, std::string_view part) {
  const std::size_t at = text.find(part);
  return at == std::string_view::npos ? 0 : static_cast<int>(at) + 1;
}

// The characters from the 1-based position on.
std::string_view middle(std::string_view text, int position, int count) {
  return text.substr(static_cast<std::size_t>(position - 1), static_cast<std::size_t>(count));
}

int fieldValue(std::string_view field, std::string_view wildcard) {
  return field == wildcard ? -1 : wholeNumberValue(field);
}

// The switch as the last thing typed: keep what stands before it. Nothing
// stands before a missing switch, and that cut fails.
std::string beforeSwitch(std::string_view text, int position) {
  if (position - 1 < 0) {
    throw DosError{5};
  }
  return std::string(text.substr(0, static_cast<std::size_t>(position - 1)));
}

[[noreturn]] void endWith(Program& program, std::string_view message) {
  // Nothing has been changed yet, so there is nothing to restore.
  program.console.printLine(message);
  noteFailure(program, message);
  exitProgram();
}

}  // namespace

std::string takeDateArgument(Program& program, std::string_view text, std::string_view switchText) {
  Options& options = program.options;
  // Given both, "/=" wins and "/+" stays in the text.
  if (switchText == "/+" && options.dateEquals) {
    switchText = "/=";
  }
  const int length = static_cast<int>(text.size());
  const int at = positionOf(text, switchText);
  if (at == length - 1) {
    std::string rest = beforeSwitch(text, at);
    readToday(program);
    return rest;
  }
  std::string rest = removeSwitchText(text, switchText);
  const int newLength = static_cast<int>(rest.size());
  // The first "-" anywhere is taken as the separator, wherever the switch stood.
  const int g = positionOf(rest, "-");
  if (g == 0) {
    return rest;
  }
  if (g < 3 || g + 7 > newLength) {
    endWith(program, "Invalid Date.");
  }
  options.parsedMonth = fieldValue(middle(rest, g - 2, 2), "**");
  options.parsedDay = fieldValue(middle(rest, g + 1, 2), "**");
  options.parsedYear = fieldValue(middle(rest, g + 4, 4), "****");
  return rest.substr(0, static_cast<std::size_t>(g - 3)) +
         rest.substr(static_cast<std::size_t>(g + 7));
}

std::string takeTimeArgument(Program& program, std::string_view text, std::string_view switchText) {
  Options& options = program.options;
  const int length = static_cast<int>(text.size());
  const int at = positionOf(text, switchText);
  if (at == length - 1) {
    std::string rest = beforeSwitch(text, at);
    readCurrentTime(program);
    return rest;
  }
  std::string rest = removeSwitchText(text, switchText);
  const int newLength = static_cast<int>(rest.size());
  const int g = positionOf(rest, ":");
  if (g == 0) {
    return rest;
  }
  if (g < 3 || g + 2 > newLength) {
    endWith(program, "Invalid Time.");
  }
  options.parsedHour = fieldValue(middle(rest, g - 2, 2), "**");
  options.parsedMinute = fieldValue(middle(rest, g + 1, 2), "**");
  return rest.substr(0, static_cast<std::size_t>(g - 3)) +
         rest.substr(static_cast<std::size_t>(g + 2));
}

void readToday(Program& program) {
  int dayOfWeek = 0;
  Options& options = program.options;
  program.dos.getDate(options.parsedMonth, options.parsedDay, options.parsedYear, dayOfWeek);
}

void readCurrentTime(Program& program) {
  const std::string clock = program.dos.getTimeText();
  const std::string_view text = clock;
  program.options.parsedHour = wholeNumberValue(text.substr(0, 2));
  program.options.parsedMinute = wholeNumberValue(text.substr(3, 2));
}

}  // namespace vex
