#include "platform/posix/start_directory.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <stdexcept>

#include "platform/posix/directory_stream.h"

namespace vex::posix {

namespace {

// The working directory as the kernel spells it; "" when it cannot (a path
// too long, a directory removed or not below the root).
std::string kernelWorkingDirectory() {
  std::vector<char> buffer(PATH_MAX);
  while (buffer.size() <= (std::size_t{1} << 24)) {
    if (getcwd(buffer.data(), buffer.size()) != nullptr) {
      return buffer.data();
    }
    if (errno != ERANGE) {
      return "";
    }
    buffer.resize(buffer.size() * 2);
  }
  return "";
}

// The path of an open directory as the kernel spells it; "" when it cannot.
std::string kernelPathOf(int fd) {
  const std::string link = "/proc/self/fd/" + std::to_string(fd);
  std::vector<char> buffer(PATH_MAX);
  while (buffer.size() <= (std::size_t{1} << 24)) {
    const ssize_t length = readlink(link.c_str(), buffer.data(), buffer.size());
    if (length < 0) {
      return "";
    }
    if (static_cast<std::size_t>(length) < buffer.size()) {
      return std::string(buffer.data(), static_cast<std::size_t>(length));
    }
    buffer.resize(buffer.size() * 2);
  }
  return "";
}

// The names of an absolute host path; none for anything else.
std::vector<std::string> splitHostPath(std::string_view path) {
  std::vector<std::string> names;
  if (path.empty() || path[0] != '/') {
    return names;
  }
  std::size_t at = 0;
  while (at < path.size()) {
    const std::size_t end = std::min(path.find('/', at), path.size());
    const std::string_view name = path.substr(at, end - at);
    at = end + 1;
    if (!name.empty() && name != ".") {
      names.emplace_back(name);
    }
  }
  return names;
}

// The name under which the directory (device, inode) stands in the directory
// open as parentFd: 0, or the errno that kept it from being found.
int nameInParent(int parentFd, dev_t parentDevice, dev_t device, ino_t inode, std::string& name) {
  DirectoryStream stream(parentFd);
  // On one file system the inode number of the entry tells; the top of a
  // file system mounted there, or one whose entries carry other numbers, is
  // known only by its stat.
  for (int pass = parentDevice == device ? 0 : 1; pass < 2 && stream.error() == 0; ++pass) {
    stream.rewind();
    while (const dirent* entry = stream.next()) {
      if ((pass == 0 && entry->d_ino != inode) ||
          (entry->d_type != DT_DIR && entry->d_type != DT_UNKNOWN)) {
        continue;
      }
      struct stat st {};
      if (fstatat(stream.fd(), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
          S_ISDIR(st.st_mode) && st.st_dev == device && st.st_ino == inode) {
        name = entry->d_name;
        return 0;
      }
    }
  }
  return stream.error() != 0 ? stream.error() : ENOENT;
}

}  // namespace

std::runtime_error startFailure(int error) {
  return std::runtime_error(std::string("cannot find the working directory: ") +
                            std::strerror(error));
}

int openStartDirectory(const std::string& directory) {
  Descriptor opened(::open(directory.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  // A directory is entered as cd enters it: its "." is looked up, which
  // needs the right to search it.
  const Descriptor entered(
      opened.get() < 0 ? -1 : openat(opened.get(), ".", O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (entered.get() < 0) {
    throw std::runtime_error("cannot enter " + directory + ": " + std::strerror(errno));
  }
  return opened.release();
}

namespace {

std::vector<DirKey> startKeys(const DirKey& rootKey, int startFd) {
  Descriptor current(startFd >= 0 ? fcntl(startFd, F_DUPFD_CLOEXEC, 0)
                                  : ::open(".", O_PATH | O_DIRECTORY | O_CLOEXEC));
  struct stat st {};
  if (current.get() < 0 || fstat(current.get(), &st) != 0) {
    throw startFailure(errno);
  }
  // A directory that was removed keeps no links; its ".." can no longer be
  // looked up either.
  if (st.st_nlink == 0) {
    throw startFailure(ENOENT);
  }
  std::vector<DirKey> keys;
  DirKey key{st.st_dev, st.st_ino};
  while (!(key == rootKey)) {
    keys.push_back(key);
    Descriptor up(openat(current.get(), "..", O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (up.get() < 0 || fstat(up.get(), &st) != 0) {
      throw startFailure(errno);
    }
    const DirKey upKey{st.st_dev, st.st_ino};
    // The top of a file system that is no longer mounted below the root.
    if (upKey == key) {
      throw std::runtime_error(
          "cannot find the working directory: it is not reachable from the root directory");
    }
    current = std::move(up);
    key = upKey;
  }
  std::reverse(keys.begin(), keys.end());
  return keys;
}

std::vector<std::string> startNames(int rootFd, const DirKey& rootKey, int startFd,
                                    const std::vector<DirKey>& keys) {
  // The kernel knows the names even where a parent may not be read, but
  // only for paths it can spell; every step is checked against the keys,
  // so a name that now leads elsewhere is never taken.
  std::vector<std::string> names =
      splitHostPath(startFd >= 0 ? kernelPathOf(startFd) : kernelWorkingDirectory());
  if (names.size() == keys.size()) {
    Descriptor passing;
    int parentFd = rootFd;
    bool same = true;
    for (std::size_t i = 0; i < names.size() && same; ++i) {
      Descriptor next(openat(parentFd, names[i].c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
      struct stat st {};
      same =
          next.get() >= 0 && fstat(next.get(), &st) == 0 && DirKey{st.st_dev, st.st_ino} == keys[i];
      passing = std::move(next);
      parentFd = passing.get();
    }
    if (same) {
      return names;
    }
  }
  names.clear();
  Descriptor passing;
  int parentFd = rootFd;
  DirKey parentKey = rootKey;
  for (const DirKey& key : keys) {
    std::string name;
    if (const int error = nameInParent(parentFd, parentKey.device, key.device, key.inode, name);
        error != 0) {
      throw startFailure(error);
    }
    Descriptor next(openat(parentFd, name.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (next.get() < 0) {
      throw startFailure(errno);
    }
    names.push_back(std::move(name));
    passing = std::move(next);
    parentFd = passing.get();
    parentKey = key;
  }
  return names;
}

}  // namespace

std::vector<StartStep> locateStart(int rootFd, const DirKey& rootKey, int startFd) {
  const std::vector<DirKey> keys = startKeys(rootKey, startFd);
  std::vector<std::string> names = startNames(rootFd, rootKey, startFd, keys);
  std::vector<StartStep> steps;
  DirKey parent = rootKey;
  for (std::size_t i = 0; i < keys.size(); ++i) {
    steps.push_back({parent, keys[i], std::move(names[i])});
    parent = keys[i];
  }
  return steps;
}

}  // namespace vex::posix
