#pragma once

#include <sys/resource.h>
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace vex::test {

/// A fresh directory under /tmp (or under the given directory) whose name is
/// a valid 8.3 name ("vxABC123"), readable by everyone, removed with
/// everything in it at the end, even what a test locked with chmod.
class TempTree {
 public:
  explicit TempTree(const std::filesystem::path& under = "/tmp");
  ~TempTree();
  TempTree(const TempTree&) = delete;
  TempTree& operator=(const TempTree&) = delete;

  const std::filesystem::path& path() const { return path_; }

  // Relative to path(); each fails the current test when the host refuses.
  void file(const std::filesystem::path& relative, std::uint64_t size = 0, mode_t mode = 0644);
  void dir(const std::filesystem::path& relative, mode_t mode = 0755);
  void link(const std::filesystem::path& target, const std::filesystem::path& relative);
  /// Sets both times of the entry itself (not of a link's target).
  void stamp(const std::filesystem::path& relative, std::time_t when);
  /// A chain of `levels` directories called `name` below `relative`, with an
  /// empty file `bottomFile` in the deepest unless it is "". Made through
  /// descriptors, so it may be deeper than any path a system call takes.
  void chain(const std::filesystem::path& relative, const std::string& name, int levels,
             const std::string& bottomFile = "");

 private:
  std::filesystem::path path_;
};

/// Where the binary's standard output goes.
enum class Stdout {
  pipe,        // read to the end
  file,        // a regular file, read once the run is over
  devFull,     // every write fails with ENOSPC
  closedPipe,  // the reader has gone before the run starts
  earlyClose,  // the reader takes 200 bytes, then goes (vex /E | head -c 200)
  terminal,    // a pseudo-terminal, read to the end; not the child's controlling one
};

inline constexpr const char* kSetpriv = "/usr/bin/setpriv";

/// The tests and the binary are built with the sanitizers (the sanitize
/// preset): they need far more memory, and their runtime misreads objects
/// when the process is out of descriptors.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool kSanitized = true;
#else
inline constexpr bool kSanitized = false;
#endif
#else
inline constexpr bool kSanitized = false;
#endif

/// A resource limit set in the child before it runs the binary (ulimit).
struct Limit {
  int resource;  // RLIMIT_STACK, RLIMIT_NOFILE ...
  rlim_t value;
};

/// What beforeExec answers when the child cannot be set up here (no right
/// to mount, say): the run then ends with this status, for the test to skip.
inline constexpr int kSetupRefused = 125;

struct RunOptions {
  std::vector<std::string> args{};
  std::filesystem::path cwd{};
  std::vector<std::string> env{};  // "NAME=value", in place of the default of that name
  Stdout stdoutTo = Stdout::pipe;
  // Root may read anything: as root, run as nobody through setpriv instead.
  bool asNobody = false;
  int timeoutSeconds = 20;
  int signal = 0;  // sent after signalAfter, before any output is read
  std::chrono::milliseconds signalAfter{0};
  std::vector<Limit> limits{};
  // Runs in the child after the change to cwd, just before the binary starts;
  // false ends the child with kSetupRefused. Only async-signal-safe calls.
  std::function<bool()> beforeExec{};
};

/// How the run ended and what it wrote.
struct RunResult {
  bool exited = false;
  int status = -1;  // the exit status, when it exited
  int signal = 0;   // the signal that ended it, when it did not
  bool timedOut = false;
  std::string out;
  std::string err;
  long maxResidentKb = 0;  // the peak of the child's resident memory
};

/// TZ=UTC, LC_ALL=C, TERM=xterm and a PATH, with each of extra in place of
/// the default of its name.
std::vector<std::string> runEnvironment(const std::vector<std::string>& extra = {});

/// Runs VEX_BINARY without a terminal (a session of its own), standard input
/// /dev/null, SIGPIPE at its default, and collects standard output and error
/// until it ends; killed when the time is up, so a hang fails one test only.
RunResult runBinary(const RunOptions& options);

/// What a shell command writes to standard output (popen).
std::string commandOutput(const std::string& command);

/// "exit 0", "timed out; signal 9" ... and the start of standard error.
std::string describe(const RunResult& result);

/// Why runs with asNobody cannot be made here, or "" when they can: as root,
/// nobody must be able to reach and run the binary (a build tree under a
/// private home directory, a user namespace without nobody, no setpriv).
/// Tried once, with a harmless run of the binary as nobody.
std::string whyNobodyCannotRun();

/// The output with the figures of free space blanked: other programs write to
/// the disk between two runs.
std::string withoutFreeSpace(std::string out);

/// How often the part stands in the text.
std::size_t countOf(const std::string& text, std::string_view part);

/// 1234567 as "1,234,567", as the listings write figures.
std::string withCommas(std::uint64_t number);

}  // namespace vex::test
