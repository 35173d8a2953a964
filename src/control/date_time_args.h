#pragma once

#include <string>
#include <string_view>

namespace vex {

struct Program;

/// Cuts the date switch and its MM-DD-YYYY argument out of the text and sets
/// parsedMonth, parsedDay, parsedYear ("Invalid Date." ends the run).
std::string takeDateArgument(Program& program, std::string_view text, std::string_view switchText);
/// Cuts the time switch and its HH:MM argument out of the text and sets
/// parsedHour, parsedMinute ("Invalid Time." ends the run).
std::string takeTimeArgument(Program& program, std::string_view text, std::string_view switchText);
/// Today's date into parsedMonth, parsedDay, parsedYear.
void readToday(Program& program);
/// The present hour and minute into parsedHour, parsedMinute.
void readCurrentTime(Program& program);

}  // namespace vex
