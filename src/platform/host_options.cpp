/*
 * Splits the arguments into host options at the front and the tail behind them. parseHostOptions
 * walks the list with one index, which an option also moves when it takes the next argument as its
 * value. The walk ends at "--", which is dropped, or at the first argument that is no host option,
 * which is kept. A wrong option ends it at once with status 2 and a message in place of the
 * options read so far. commandTailOf turns a list of arguments such as tailArguments into one
 * text.
 */
#include "platform/host_options.h"

namespace vex {

namespace {

// A second -C with a relative directory goes on from the first, as make and
// git take it.
void addDirectory(HostOptions& options, std::string_view directory) {
  // An absolute directory drops what came before: "-C a -C b" gives "a/b", "-C a -C /b" gives
  // "/b".
  if (!options.directory || directory.starts_with('/')) {
    options.directory = std::string(directory);
    return;
  }
  *options.directory += '/';
  *options.directory += directory;
}

std::optional<ColourChoice> colourChoiceFor(std::string_view when) {
  if (when == "auto") return ColourChoice::automatic;
  if (when == "always") return ColourChoice::always;
  if (when == "never") return ColourChoice::never;
  return std::nullopt;
}

// 1 to 64 threads, in decimal.
std::optional<int> jobsFor(std::string_view text) {
  // Two digits at most keep the sum below 100, so it cannot overflow. The check for a leading zero
  // refuses "0" as well as "08".
  if (text.empty() || text.size() > 2 || text[0] == '0') return std::nullopt;
  int jobs = 0;
  for (const char digit : text) {
    if (digit < '0' || digit > '9') return std::nullopt;
    // "64" goes 6, then 6 * 10 + 4 = 64, the largest number accepted.
    jobs = jobs * 10 + (digit - '0');
  }
  if (jobs > 64) return std::nullopt;
  return jobs;
}

// The options that take no value, or nullptr.
bool* flagFor(HostOptions& options, std::string_view name) {
  if (name == "--help") return &options.help;
  if (name == "--version") return &options.version;
  if (name == "--dos-attributes") return &options.dosAttributes;
  return nullptr;
}

// Starts from a fresh result, so options read before the wrong one do not reach the caller.
HostCommandLine wrongOption(std::string message) {
  HostCommandLine wrong;
  wrong.status = 2;
  wrong.error = std::move(message);
  return wrong;
}

}  // namespace

HostCommandLine parseHostOptions(std::span<const std::string_view> arguments) {
  HostCommandLine command;
  HostOptions& options = command.options;
  std::size_t at = 0;
  for (; at < arguments.size(); ++at) {
    const std::string_view argument = arguments[at];
    if (argument == "--") {
      ++at;
      break;
    }
    // Must be tested before any ++at that fetches a value, or the index would run past the end.
    const bool last = at + 1 == arguments.size();
    if (argument == "-C") {
      if (last) return wrongOption("option '-C' needs a directory");
      // The value is taken as it stands, even if it begins with "--"; the loop's own step then
      // passes over it.
      addDirectory(options, arguments[++at]);
      continue;
    }
    // Every DOS switch, "-L" and "/E" alike, is text of the tail.
    if (!argument.starts_with("--")) break;

    // Only the first '=' splits: "--drive=L:=PATH" gives the name "--drive" and the value
    // "L:=PATH". Without one, the name is the whole argument.
    const std::size_t equals = argument.find('=');
    const std::string_view name = argument.substr(0, equals);
    const bool hasValue = equals != std::string_view::npos;
    const std::string_view value = hasValue ? argument.substr(equals + 1) : std::string_view();
    if (name == "--directory") {
      if (!hasValue && last) return wrongOption("option '--directory' needs a directory");
      addDirectory(options, hasValue ? value : arguments[++at]);
      continue;
    }
    if (name == "--drive") {
      if (!hasValue && last) return wrongOption("option '--drive' needs L:=PATH");
      options.drives.emplace_back(hasValue ? value : arguments[++at]);
      continue;
    }
    if (name == "--jobs") {
      // A missing number becomes an empty text, which jobsFor refuses, so both cases share one
      // message.
      const std::optional<int> jobs = jobsFor(hasValue ? value : (last ? "" : arguments[++at]));
      if (!jobs) return wrongOption("option '--jobs' needs a number from 1 to 64");
      options.jobs = *jobs;
      continue;
    }
    if (name == "--color" || name == "--colour") {
      // The choice is read only after '=': in "--colour always" the next argument is not consumed
      // and the option is refused.
      const std::optional<ColourChoice> choice = colourChoiceFor(value);
      if (!hasValue || !choice) {
        return wrongOption("option '" + std::string(name) + "' needs auto, always or never");
      }
      options.colour = *choice;
      continue;
    }
    if (bool* flag = flagFor(options, name)) {
      if (hasValue) return wrongOption("option '" + std::string(name) + "' takes no value");
      *flag = true;
      continue;
    }
    return wrongOption("unknown option '" + std::string(argument) + "' (vex --help lists them)");
  }
  // When the options used up all arguments, at equals the size and the tail is empty.
  command.tailArguments.assign(arguments.begin() + static_cast<std::ptrdiff_t>(at),
                               arguments.end());
  return command;
}

std::string commandTailOf(const std::vector<std::string>& arguments) {
  std::string tail;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    // Nothing is quoted, and an empty argument still gets its blank: "A", "", "B" become "A", two
    // blanks and "B".
    if (i > 0) tail += ' ';
    tail += arguments[i];
  }
  return tail;
}

}  // namespace vex
