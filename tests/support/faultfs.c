/* A read-only pass-through file system that answers slowly or fails where
 * its tree says so, for tests of what VEX does on a slow or broken server.
 *
 *     faultfs DELAY_MS SOURCE MOUNTPOINT [FUSE OPTIONS]
 *
 * Shows SOURCE at MOUNTPOINT (libfuse3, high-level API); unmount with
 * fusermount3 -u MOUNTPOINT. By the names of SOURCE's directories:
 * - one whose name begins with "slow" gives its entries one at a time, each
 *   after DELAY_MS milliseconds ("." and ".." at once), and every attribute
 *   request for an entry inside it takes DELAY_MS too, as a round trip to a
 *   distant server would;
 * - one whose name begins with "eio" cannot be read: reading it fails with
 *   EIO, as a failing disk or a broken connection does.
 * Everything else answers at once. The kernel keeps names but no
 * attributes, so every stat of an entry reaches getattr.
 */
#define FUSE_USE_VERSION 31
#define _GNU_SOURCE
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <fuse.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

static int source_fd = -1;
static long delay_ms = 0;

/* FUSE paths start with "/"; relative to the source directory they do not. */
static const char* relative(const char* path) {
  while (*path == '/') ++path;
  return *path ? path : ".";
}

/* Whether the last component of path (of its first length bytes) begins with prefix. */
static int named(const char* path, size_t length, const char* prefix) {
  size_t start = length;
  while (start > 0 && path[start - 1] != '/') --start;
  size_t wanted = strlen(prefix);
  return length - start >= wanted && strncmp(path + start, prefix, wanted) == 0;
}

static int slow_directory(const char* path) { return named(path, strlen(path), "slow"); }

/* Whether path is an entry of a slow directory. */
static int in_slow_directory(const char* path) {
  const char* slash = strrchr(path, '/');
  return slash != NULL && named(path, (size_t)(slash - path), "slow");
}

static void delay(void) {
  struct timespec wait = {delay_ms / 1000, (delay_ms % 1000) * 1000000L};
  while (clock_nanosleep(CLOCK_MONOTONIC, 0, &wait, &wait) == EINTR) {
  }
}

static void* fault_init(struct fuse_conn_info* conn, struct fuse_config* cfg) {
  (void)conn;
  cfg->entry_timeout = 3600;
  cfg->attr_timeout = 0;
  cfg->negative_timeout = 0;
  cfg->use_ino = 1;
  return NULL;
}

static int fault_getattr(const char* path, struct stat* info, struct fuse_file_info* fi) {
  (void)fi;
  if (in_slow_directory(path)) delay();
  if (fstatat(source_fd, relative(path), info, AT_SYMLINK_NOFOLLOW) < 0) return -errno;
  return 0;
}

static int fault_readlink(const char* path, char* buffer, size_t size) {
  if (size == 0) return -EINVAL;
  ssize_t length = readlinkat(source_fd, relative(path), buffer, size - 1);
  if (length < 0) return -errno;
  buffer[length] = '\0';
  return 0;
}

static int fault_opendir(const char* path, struct fuse_file_info* fi) {
  int fd = openat(source_fd, relative(path), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return -errno;
  DIR* dir = fdopendir(fd);
  if (!dir) {
    int error = errno;
    close(fd);
    return -error;
  }
  fi->fh = (uint64_t)(uintptr_t)dir;
  return 0;
}

static int fault_readdir(const char* path, void* buffer, fuse_fill_dir_t fill, off_t offset,
                         struct fuse_file_info* fi, enum fuse_readdir_flags flags) {
  (void)flags;
  if (named(path, strlen(path), "eio")) return -EIO;
  const int slow = slow_directory(path);
  DIR* dir = (DIR*)(uintptr_t)fi->fh;
  /* Offsets are the source's own telldir positions: each call resumes
   * where the last one stopped. */
  if (offset != 0)
    seekdir(dir, offset);
  else
    rewinddir(dir);
  for (;;) {
    errno = 0;
    struct dirent* entry = readdir(dir);
    if (!entry) return errno ? -errno : 0;
    const int dots = strcmp(entry->d_name, ".") == 0 || strcmp(entry->d_name, "..") == 0;
    if (slow && !dots) delay();
    struct stat info;
    memset(&info, 0, sizeof info);
    info.st_ino = entry->d_ino;
    info.st_mode = (mode_t)DTTOIF(entry->d_type);
    if (fill(buffer, entry->d_name, &info, telldir(dir), 0)) return 0;
    /* One entry a request: the reader gets it before the next one is due. */
    if (slow && !dots) return 0;
  }
}

static int fault_releasedir(const char* path, struct fuse_file_info* fi) {
  (void)path;
  closedir((DIR*)(uintptr_t)fi->fh);
  return 0;
}

static int fault_statfs(const char* path, struct statvfs* info) {
  (void)path;
  return fstatvfs(source_fd, info) < 0 ? -errno : 0;
}

static const struct fuse_operations operations = {
    .init = fault_init,
    .getattr = fault_getattr,
    .readlink = fault_readlink,
    .opendir = fault_opendir,
    .readdir = fault_readdir,
    .releasedir = fault_releasedir,
    .statfs = fault_statfs,
};

int main(int argc, char** argv) {
  if (argc < 4) {
    fprintf(stderr, "usage: %s DELAY_MS SOURCE MOUNTPOINT [FUSE OPTIONS]\n", argv[0]);
    return 2;
  }
  char* end = NULL;
  delay_ms = strtol(argv[1], &end, 10);
  if (*argv[1] == '\0' || *end != '\0' || delay_ms < 0) {
    fprintf(stderr, "%s: not a delay in milliseconds: %s\n", argv[0], argv[1]);
    return 2;
  }
  source_fd = open(argv[2], O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (source_fd < 0) {
    perror(argv[2]);
    return 1;
  }
  /* fuse_main sees the program name, the mount point and the options. */
  argv[2] = argv[0];
  return fuse_main(argc - 2, argv + 2, &operations, NULL);
}
