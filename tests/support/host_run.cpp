/*
 * Builds temporary directory trees for tests and runs the vex binary in a child process under
 * chosen conditions: its standard output, user, environment, resource limits, a signal and a
 * timeout. A run goes through preparation, fork, set-up in the child and exec, while the parent
 * drains the output against a deadline and then reaps the child for its status and peak memory.
 * The remaining functions turn output and results into text that tests can compare or print.
 */
#include "support/host_run.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <thread>

namespace vex::test {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

TempTree::TempTree(const fs::path& under) {
  std::string name = (under / "vxXXXXXX").string();
  // mkdtemp replaces the X's in place, so name holds the real path afterwards. It makes the
  // directory with mode 0700, which other users could not enter.
  if (::mkdtemp(name.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = name;
  // Also for runs as nobody.
  ::chmod(name.c_str(), 0755);
}

namespace {

// Removes everything below the directory open as fd, unlinking the entries
// that are not directories and returning the names of the directories, each
// given back its modes first (a test may have locked it).
std::vector<std::string> clearFiles(int fd) {
  std::vector<std::string> dirs;
  // closedir also closes the descriptor that fdopendir took over, so the listing uses one of its
  // own and fd stays open for the caller.
  const int readFd = ::openat(fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  DIR* dir = readFd >= 0 ? ::fdopendir(readFd) : nullptr;
  if (dir == nullptr) {
    if (readFd >= 0) ::close(readFd);
    return dirs;
  }
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    struct stat st {};
    // A symbolic link to a directory counts as a file here: the link is unlinked and its target is
    // left alone.
    if (::fstatat(fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode)) {
      ::fchmodat(fd, entry->d_name, 0755, 0);
      dirs.emplace_back(name);
    } else {
      ::unlinkat(fd, entry->d_name, 0);
    }
  }
  ::closedir(dir);
  return dirs;
}

}  // namespace

TempTree::~TempTree() {
  // Through descriptors, one level at a time going down and ".." going up,
  // so that a tree of any depth goes with a few descriptors.
  struct Level {
    // levels.back() describes the directory open as fd. next is the index of the subdirectory to
    // enter next, so after coming back up dirs[next - 1] is the one just emptied.
    std::vector<std::string> dirs;
    std::size_t next = 0;
  };
  ::chmod(path_.c_str(), 0755);
  int fd = ::open(path_.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  std::vector<Level> levels;
  if (fd >= 0) levels.push_back({clearFiles(fd)});
  while (!levels.empty() && fd >= 0) {
    Level& level = levels.back();
    if (level.next < level.dirs.size()) {
      const std::string& name = level.dirs[level.next++];
      const int child = ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      // A directory that cannot be opened is passed over and stays, and so do the directories
      // above it, as they are not empty.
      if (child < 0) continue;
      ::close(fd);
      fd = child;
      // push_back may move the levels, so level and name must not be used after it; the loop
      // fetches them afresh.
      levels.push_back({clearFiles(fd)});
      continue;
    }
    levels.pop_back();
    // The top directory has no parent level to unlink it from; the rmdir by path at the end
    // removes it.
    if (levels.empty()) break;
    const int up = ::openat(fd, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ::close(fd);
    fd = up;
    if (fd >= 0) {
      const Level& parent = levels.back();
      ::unlinkat(fd, parent.dirs[parent.next - 1].c_str(), AT_REMOVEDIR);
    }
  }
  if (fd >= 0) ::close(fd);
  ::rmdir(path_.c_str());
}

// Each step is relative to the directory made before it, so the whole chain may be longer than the
// longest path a single system call accepts.
void TempTree::chain(const fs::path& relative, const std::string& name, int levels,
                     const std::string& bottomFile) {
  int fd = ::open((path_ / relative).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(fd, 0) << relative;
  for (int level = 0; level < levels; ++level) {
    const int next = ::mkdirat(fd, name.c_str(), 0755) == 0
                         ? ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)
                         : -1;
    ::close(fd);
    ASSERT_GE(next, 0) << "level " << level;
    fd = next;
  }
  if (!bottomFile.empty()) {
    const int file = ::openat(fd, bottomFile.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
    EXPECT_GE(file, 0) << bottomFile;
    if (file >= 0) ::close(file);
  }
  ::close(fd);
}

void TempTree::file(const fs::path& relative, std::uint64_t size, mode_t mode) {
  const fs::path full = path_ / relative;
  const int fd = ::open(full.c_str(), O_CREAT | O_WRONLY | O_TRUNC | O_CLOEXEC, 0644);
  ASSERT_GE(fd, 0) << relative;
  // Sets the size without writing data, so even a very large file takes hardly any disk space
  // where the file system supports holes.
  const int truncated = ::ftruncate(fd, static_cast<off_t>(size));
  ::close(fd);
  ASSERT_EQ(truncated, 0) << relative;
  // chmod, not the mode of open, which the umask would cut.
  ASSERT_EQ(::chmod(full.c_str(), mode), 0) << relative;
}

// The parent must exist and the directory must not. Put the entries in before locking it with a
// strict mode by a later chmod; the destructor restores the modes.
void TempTree::dir(const fs::path& relative, mode_t mode) {
  const fs::path full = path_ / relative;
  ASSERT_EQ(::mkdir(full.c_str(), 0755), 0) << relative;
  ASSERT_EQ(::chmod(full.c_str(), mode), 0) << relative;
}

void TempTree::link(const fs::path& target, const fs::path& relative) {
  ASSERT_EQ(::symlink(target.c_str(), (path_ / relative).c_str()), 0) << relative;
}

// Stamps a link itself, not its target. Stamp a directory after filling it, since adding an entry
// sets its write time anew.
void TempTree::stamp(const fs::path& relative, std::time_t when) {
  const timespec times[2] = {{when, 0}, {when, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, (path_ / relative).c_str(), times, AT_SYMLINK_NOFOLLOW), 0)
      << relative;
}

std::vector<std::string> runEnvironment(const std::vector<std::string>& extra) {
  std::vector<std::string> env = {"TZ=UTC", "LC_ALL=C", "TERM=xterm", "PATH=/usr/bin:/bin"};
  for (const std::string& setting : extra) {
    // The name keeps its "=", so that "TERM=dumb" replaces TERM but not TERMINFO. Each setting
    // must therefore have the form NAME=value; of two with the same name the later wins.
    const std::string name = setting.substr(0, setting.find('=') + 1);
    std::erase_if(env, [&](const std::string& entry) { return entry.starts_with(name); });
    env.push_back(setting);
  }
  return env;
}

namespace {

// The result borrows from texts, which must outlive it unchanged. execve needs the closing null.
std::vector<char*> pointers(std::vector<std::string>& texts) {
  std::vector<char*> result;
  for (std::string& text : texts) result.push_back(text.data());
  result.push_back(nullptr);
  return result;
}

// How much the parent reads in an earlyClose run before it closes its end, so that later writes of
// the child meet a broken pipe.
constexpr std::size_t kEarlyCloseBytes = 200;

}  // namespace

// If the set-up fails before the child exists, the reason is in err. The child reports its own
// failures by exit code: 126 for the working directory, kSetupRefused for the hook or a limit, 127
// for the exec.
RunResult runBinary(const RunOptions& options) {
  RunResult result;
  // Everything the child needs is made before the fork: a test may run
  // threads, and after fork only the calling thread exists.
  std::vector<std::string> argv;
  // Only root can switch users; any other user runs the binary as itself.
  if (options.asNobody && ::geteuid() == 0) {
    argv = {kSetpriv, "--reuid=65534", "--regid=65534", "--clear-groups"};
  }
  argv.push_back(VEX_BINARY);
  argv.insert(argv.end(), options.args.begin(), options.args.end());
  std::vector<std::string> env = runEnvironment(options.env);
  std::vector<char*> argp = pointers(argv);
  std::vector<char*> envp = pointers(env);
  const std::string cwd = options.cwd.string();

  int err[2];
  if (::pipe2(err, O_CLOEXEC) != 0) {
    result.err = "pipe2 failed";
    return result;
  }
  int out[2] = {-1, -1};
  int target = -1;  // the child's standard output
  switch (options.stdoutTo) {
    case Stdout::pipe:
    case Stdout::closedPipe:
    case Stdout::earlyClose:
      if (::pipe2(out, O_CLOEXEC) == 0) target = out[1];
      // With no reader left before the child starts, its very first write already fails.
      if (options.stdoutTo == Stdout::closedPipe && out[0] >= 0) {
        ::close(out[0]);
        out[0] = -1;
      }
      break;
    case Stdout::file: {
      char name[] = "/tmp/vxout-XXXXXX";
      target = ::mkostemp(name, O_CLOEXEC);
      // The file lives on without a name until target is closed, so nothing is left behind in
      // /tmp.
      if (target >= 0) ::unlink(name);
      break;
    }
    case Stdout::devFull:
      // Every write to /dev/full fails with ENOSPC, as on a full disk.
      target = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
      break;
    case Stdout::terminal:
      // The parent keeps the master side in out[0] and the child writes to the other. O_NOCTTY
      // stops the test runner from taking it as its controlling terminal.
      out[0] = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
      if (out[0] >= 0 && ::grantpt(out[0]) == 0 && ::unlockpt(out[0]) == 0) {
        target = ::open(::ptsname(out[0]), O_RDWR | O_NOCTTY | O_CLOEXEC);
      }
      break;
  }
  const pid_t pid = target >= 0 ? ::fork() : -1;
  // The child leaves by execve or _exit alone, so it does not run the test runner's exit handlers
  // or flush its buffers a second time.
  if (pid == 0) {
    ::setsid();
    const int in = ::open("/dev/null", O_RDONLY);
    ::dup2(in, 0);
    ::dup2(target, 1);
    ::dup2(err[1], 2);
    // Nothing the test runner left open reaches the binary: a test of few
    // descriptors counts on 0, 1 and 2 alone.
    ::close_range(3, ~0U, 0);
    // The test runner may ignore SIGPIPE; vex must cope with it on its own.
    ::signal(SIGPIPE, SIG_DFL);
    if (::chdir(cwd.c_str()) != 0) ::_exit(126);
    if (options.beforeExec && !options.beforeExec()) ::_exit(kSetupRefused);
    // Limits come after the hook, so they do not hamper it. Soft and hard limit are set alike.
    for (const Limit& limit : options.limits) {
      const rlimit value{limit.value, limit.value};
      if (::setrlimit(limit.resource, &value) != 0) ::_exit(kSetupRefused);
    }
    ::execve(argp[0], argp.data(), envp.data());
    ::_exit(127);
  }
  ::close(err[1]);
  // The parent must drop its copy of the write end, or the reads below would not see the end of
  // the output. The file is kept open to be read back at the end.
  if (options.stdoutTo != Stdout::file && target >= 0) ::close(target);
  if (pid < 0) {
    ::close(err[0]);
    if (out[0] >= 0) ::close(out[0]);
    if (options.stdoutTo == Stdout::file && target >= 0) ::close(target);
    result.err = target < 0 ? "no standard output for the run" : "fork failed";
    return result;
  }

  if (options.signal != 0) {
    std::this_thread::sleep_for(options.signalAfter);
    ::kill(pid, options.signal);
  }
  const auto deadline = Clock::now() + std::chrono::seconds(options.timeoutSeconds);
  std::vector<pollfd> fds;
  if (out[0] >= 0) fds.push_back({out[0], POLLIN, 0});
  fds.push_back({err[0], POLLIN, 0});
  char buffer[65536];
  // Both streams are read as data comes. Draining one first could leave the child blocked on the
  // other once its pipe is full.
  while (!fds.empty()) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) {
      result.timedOut = true;
      ::kill(pid, SIGKILL);
      break;
    }
    ::poll(fds.data(), fds.size(), static_cast<int>(left.count()));
    // i moves on only past a descriptor that stays; after an erase the next one has slid into its
    // place.
    for (std::size_t i = 0; i < fds.size();) {
      if (fds[i].revents == 0) {
        ++i;
        continue;
      }
      const bool isOut = fds[i].fd == out[0];
      std::size_t room = sizeof buffer;
      if (isOut && options.stdoutTo == Stdout::earlyClose) {
        // With 150 bytes read, room is 50. It cannot be 0, since the descriptor is dropped once
        // 200 bytes are in.
        room = kEarlyCloseBytes - result.out.size();
      }
      const ssize_t n = ::read(fds[i].fd, buffer, room);
      if (n < 0 && errno == EINTR) continue;
      if (n > 0) {
        (isOut ? result.out : result.err).append(buffer, static_cast<std::size_t>(n));
      }
      const bool enough =
          isOut && options.stdoutTo == Stdout::earlyClose && result.out.size() >= kEarlyCloseBytes;
      // 0 is the end of a pipe. A terminal's master gives an error instead once the other side is
      // closed, so an error ends the stream too.
      if (n <= 0 || enough) {
        ::close(fds[i].fd);
        fds.erase(fds.begin() + static_cast<std::ptrdiff_t>(i));
      } else {
        ++i;
      }
    }
  }
  for (const pollfd& f : fds) ::close(f.fd);
  int status = 0;
  rusage usage{};
  ::wait4(pid, &status, 0, &usage);
  result.maxResidentKb = usage.ru_maxrss;
  result.exited = WIFEXITED(status);
  result.status = result.exited ? WEXITSTATUS(status) : -1;
  result.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;

  if (options.stdoutTo == Stdout::file) {
    off_t at = 0;
    // pread with its own offset, because the child shared this descriptor's file position and left
    // it where its writing ended.
    for (ssize_t n; (n = ::pread(target, buffer, sizeof buffer, at)) > 0; at += n) {
      result.out.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(target);
  }
  return result;
}

// Unlike RunResult, this tells nothing of failure: the exit status is dropped, and a command that
// cannot be started gives "".
std::string commandOutput(const std::string& command) {
  std::string text;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return text;
  char buffer[4096];
  std::size_t count = 0;
  while ((count = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) text.append(buffer, count);
  ::pclose(pipe);
  return text;
}

// A run killed at its deadline reads "timed out; signal 9; stderr: ...".
std::string describe(const RunResult& result) {
  std::string text = result.timedOut ? "timed out; " : "";
  text += result.exited ? "exit " + std::to_string(result.status)
                        : "signal " + std::to_string(result.signal);
  return text + "; stderr: " + result.err.substr(0, 500);
}

// The probe runs once and its answer is kept for later calls. Without root there is no switch of
// user to check, so the answer is "".
std::string whyNobodyCannotRun() {
  static const std::string why = []() -> std::string {
    if (::geteuid() != 0) return "";
    if (::access(kSetpriv, X_OK) != 0) return std::string("no ") + kSetpriv;
    const RunResult run = runBinary({.args = {"--version"}, .cwd = "/", .asNobody = true});
    if (run.exited && run.status == 0) return "";
    return std::string("nobody cannot run ") + VEX_BINARY + ": " + describe(run);
  }();
  return why;
}

std::string withoutFreeSpace(std::string out) {
  for (std::size_t at = out.find(" bytes free"); at != std::string::npos;
       at = out.find(" bytes free", at + 1)) {
    // Works back from the phrase, one '#' for each digit or comma, so the columns stay in place:
    // "1,457,664 bytes free" becomes "######### bytes free".
    for (std::size_t digit = at;
         digit > 0 &&
         (std::isdigit(static_cast<unsigned char>(out[digit - 1])) || out[digit - 1] == ',');
         --digit) {
      out[digit - 1] = '#';
    }
  }
  return out;
}

std::size_t countOf(const std::string& text, std::string_view part) {
  std::size_t count = 0;
  // Moves on by one character, so overlapping matches count: "aa" is found twice in "aaa".
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
    ++count;
  }
  return count;
}

std::string withCommas(std::uint64_t number) {
  std::string digits = std::to_string(number);
  // Goes from the right, so earlier insertions do not shift later positions: 1457664 gets commas
  // at 4 and then at 1, giving 1,457,664. Stopping at 0 avoids a leading comma for 664.
  for (int at = static_cast<int>(digits.size()) - 3; at > 0; at -= 3) {
    digits.insert(static_cast<std::size_t>(at), ",");
  }
  return digits;
}

}  // namespace vex::test
