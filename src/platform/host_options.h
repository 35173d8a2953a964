#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vex {

/// When the output carries colour codes.
enum class ColourChoice {
  automatic,  // on a terminal, unless NO_COLOR or TERM=dumb say otherwise
  always,     // also into a file or a pipe
  never,
};

/// The options for the host, taken from the front of the arguments.
struct HostOptions {
  /// -C DIR / --directory=DIR: the directory to start in instead of the
  /// working directory. Several are joined as make and git join them.
  std::optional<std::string> directory;
  ColourChoice colour = ColourChoice::automatic;
  /// --drive L:=PATH / --drive=L:=PATH, the texts after it as typed, in
  /// order; the drive layer reads them (mergeDriveMaps).
  std::vector<std::string> drives;
  /// --dos-attributes: read user.DOSATTRIB on C: too, not only on the
  /// mapped drives.
  bool dosAttributes = false;
  /// --jobs=N: threads that read directories ahead of the walk (1: none);
  /// 0 when not given, for the host to choose.
  int jobs = 0;
  bool help = false;
  bool version = false;
};

/// The arguments as the host reads them.
struct HostCommandLine {
  HostOptions options;
  /// The arguments after the host options, to be joined into the tail.
  std::vector<std::string> tailArguments;
  /// 0, or 2 for a wrong host option, whose message (without "vex: ") is in error.
  int status = 0;
  std::string error;
};

/// Reads the host options from the front of the arguments (those after the
/// program name): "-C DIR", "--drive L:=PATH" and the options that begin
/// with "--". "--" ends
/// them; the first other argument, a DOS switch such as "-L" among them,
/// starts the tail. Never fails but with status 2.
HostCommandLine parseHostOptions(std::span<const std::string_view> arguments);

/// The arguments joined by single blanks, as DOS hands over the typed tail.
std::string commandTailOf(const std::vector<std::string>& arguments);

}  // namespace vex
