#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vex {

struct Program;

/// Sets every switch flag of Options from the trimmed command tail.
void detectSwitches(Program& program);
/// The tail without blanks, detected switches and date and time arguments;
/// sets the filter values, the implications and consoleOutput.
std::string stripOptions(Program& program, std::string_view text);
/// The switch texts, page switches included, that a tail holding the
/// (upper-case) text would act on, in the order in which they stand, each
/// once. "/ND" hides "/N" and "/??" hides "/?", as they do in a run.
std::vector<std::string_view> switchTextsIn(std::string_view text);
/// The text with the first occurrence of the switch text cut out; DosError 5
/// when it is not there.
std::string removeSwitchText(std::string_view text, std::string_view switchText);

}  // namespace vex
