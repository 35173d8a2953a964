/*
 * Turns the switch texts of a command tail into option flags, then cuts those texts out again so
 * that the rest can be read on its own. Flags use -1 for on and 0 for off. detectSwitches must run
 * before stripOptions, which takes its list of cuts from the flags and so needs a text holding the
 * same switches. Date and time arguments are handed to their own parsers, whose results come back
 * through the parsed fields of Options.
 */
#include "control/switches.h"

#include <algorithm>
#include <utility>

#include "control/date_time_args.h"
#include "listing/listing.h"
#include "platform/dos_error.h"
#include "run/program.h"

namespace vex {

namespace {

// A plain substring test: case counts, and a match inside a file name sets the flag too.
int flagFor(std::string_view tail, std::string_view switchText) {
  return tail.find(switchText) != std::string_view::npos ? -1 : 0;
}

std::string compacted(std::string_view text) {
  std::string result;
  for (char c : text) {
    if (c != ' ') {
      result.push_back(c);
    }
  }
  return result;
}

}  // namespace

void detectSwitches(Program& program) {
  Options& options = program.options;
  const std::string_view tail = program.commandTail;
  options.timeAfter = flagFor(tail, "/:");
  options.timeBefore = flagFor(tail, "/;");
  options.dateEquals = flagFor(tail, "/=");
  options.dateOnOrAfter = flagFor(tail, "/+");
  options.dateBefore = flagFor(tail, "/-");
  options.excludeArchive = flagFor(tail, "-A");
  options.onlyArchive = flagFor(tail, "/A");
  options.barePaths = flagFor(tail, "/B");
  options.pauseEachPage = flagFor(tail, "/P");
  options.twoColumns = flagFor(tail, "/2");
  options.fourColumns = flagFor(tail, "/4");
  options.includeSystem = flagFor(tail, "+S");
  options.onlySystem = flagFor(tail, "/S");
  options.includeHidden = flagFor(tail, "+H");
  options.onlyHidden = flagFor(tail, "/H");
  // This flag and showSummary are on by default, so their switches turn them off; the cut table
  // tests them against -1 for that reason.
  options.includeDirs = flagFor(tail, "-D") ? 0 : -1;
  options.onlyDirs = flagFor(tail, "/D");
  options.decimalDumpNames = flagFor(tail, "/ND");
  // "/ND" holds "/N": the decimal dump wins.
  options.hexDumpNames = (flagFor(tail, "/N") && !options.decimalDumpNames) ? -1 : 0;
  options.excludeReadOnly = flagFor(tail, "-R");
  options.onlyReadOnly = flagFor(tail, "/R");
  options.showSummary = flagFor(tail, "/L") ? 0 : -1;
  options.hideEntries = flagFor(tail, "-L");
  options.showAllocated = flagFor(tail, "/Z");
  options.recurse = flagFor(tail, "/E");
}

std::string stripOptions(Program& program, std::string_view text) {
  Options& options = program.options;
  // No switch text holds a blank, so compacting cannot break up a detected one.
  std::string rest = compacted(text);

  // The order matters: a letter switch cut here can take a character that a
  // date switch needs, which then fails to find its text.
  const struct {
    std::string_view text;
    bool cut;
  } cuts[] = {
      {"/P", options.pauseEachPage != 0},   {"/2", options.twoColumns != 0},
      {"/4", options.fourColumns != 0},     {"/A", options.onlyArchive != 0},
      {"-A", options.excludeArchive != 0},  {"+S", options.includeSystem != 0},
      {"/S", options.onlySystem != 0},      {"+H", options.includeHidden != 0},
      {"/H", options.onlyHidden != 0},      {"/ND", options.decimalDumpNames != 0},
      {"/N", options.hexDumpNames != 0},    {"-D", options.includeDirs != -1},
      {"/D", options.onlyDirs != 0},        {"/R", options.onlyReadOnly != 0},
      {"-R", options.excludeReadOnly != 0}, {"/L", options.showSummary != -1},
      {"/B", options.barePaths != 0},       {"-L", options.hideEntries != 0},
      {"/Z", options.showAllocated != 0},   {"/E", options.recurse != 0},
  };
  // Each cut takes the first occurrence only: "/P/P" leaves "/P". With "/-D" both "/-" and "-D"
  // are detected, and cutting "-D" leaves just "/".
  for (const auto& cut : cuts) {
    if (cut.cut) {
      rest = removeSwitchText(rest, cut.text);
    }
  }

  if (options.dateEquals || options.dateOnOrAfter) {
    rest = takeDateArgument(program, rest, "/+");
    // Copied before a "/-" argument is parsed, because that result is left in the same parsed
    // fields.
    options.filterYear = options.parsedYear;
    options.filterMonth = options.parsedMonth;
    options.filterDay = options.parsedDay;
  }
  if (options.dateBefore) {
    rest = takeDateArgument(program, rest, "/-");
  }
  if (options.timeAfter) {
    rest = takeTimeArgument(program, rest, "/:");
    options.afterHour = options.parsedHour;
    options.afterMinute = options.parsedMinute;
  }
  if (options.timeBefore) {
    rest = takeTimeArgument(program, rest, "/;");
  }

  // The implications wait until the cuts are done. Set earlier, "/S" alone would also ask for a
  // cut of "+S", which is not in the text, and removeSwitchText would throw; "/B" and "-D" are
  // tied in the same way.
  if (options.onlySystem) {
    options.includeSystem = -1;
  }
  if (options.onlyHidden) {
    options.includeHidden = -1;
  }
  options.consoleOutput = -1;
  if (options.barePaths) {
    options.consoleOutput = stdoutIsDevice(program);
    options.includeDirs = 0;
  }
  return rest;
}

std::vector<std::string_view> switchTextsIn(std::string_view text) {
  // Every text that detectSwitches and the page test look for.
  static constexpr std::string_view kTexts[] = {
      "/:", "/;", "/=", "/+", "/-", "-A", "/A", "/B", "/P", "/2", "/4",  "+S",  "/S",    "+H",
      "/H", "-D", "/D", "/N", "-R", "/R", "/L", "-L", "/Z", "/E", "/ND", "/??", "/INFO", "/?"};
  std::vector<std::pair<std::size_t, std::string_view>> found;
  for (const std::string_view switchText : kTexts) {
    const std::size_t at = text.find(switchText);
    if (at == std::string_view::npos) continue;
    if (switchText == "/N" && text.find("/ND") != std::string_view::npos) continue;
    if (switchText == "/?" && text.find("/??") != std::string_view::npos) continue;
    found.emplace_back(at, switchText);
  }
  // Sorts by position. Two texts never share one, since the longer forms have already displaced
  // "/N" and "/?". Overlaps both stay: "/-D" gives "/-" at 0, then "-D" at 1.
  std::sort(found.begin(), found.end());
  std::vector<std::string_view> texts;
  // The views point to the static literals, so they outlive the text searched.
  for (const auto& [at, switchText] : found) texts.push_back(switchText);
  return texts;
}

std::string removeSwitchText(std::string_view text, std::string_view switchText) {
  const std::size_t at = text.find(switchText);
  // The cut of a text that is not there asks for a negative count.
  if (at == std::string_view::npos) {
    throw DosError{5};
  }
  // At the start, at the end or inside: the same characters go.
  std::string result(text.substr(0, at));
  result += text.substr(at + switchText.size());
  return result;
}

}  // namespace vex
