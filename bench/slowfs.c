/* A read-only pass-through file system whose every attribute request takes
 * 100 microseconds longer, the way a stat costs a round trip on a network
 * file system.
 *
 *     slowfs SOURCE MOUNTPOINT [FUSE OPTIONS]     e.g. slowfs big/ mnt/ -f
 *
 * Shows SOURCE at MOUNTPOINT (libfuse3, high-level API). The kernel keeps
 * the names it has looked up but no attributes, so each stat of a listing
 * reaches getattr and pays the delay; reading a directory does not, and no
 * attributes come with its entries. Unmount with fusermount3 -u MOUNTPOINT.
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
#include <sys/prctl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

enum { DELAY_NS = 100 * 1000 };

static int source_fd = -1;

/* FUSE paths start with "/"; relative to the source directory they do not. */
static const char* relative(const char* path) {
  while (*path == '/') ++path;
  return *path ? path : ".";
}

static void delay(void) {
  struct timespec wait = {0, DELAY_NS};
  while (clock_nanosleep(CLOCK_MONOTONIC, 0, &wait, &wait) == EINTR) {
  }
}

static void* slow_init(struct fuse_conn_info* conn, struct fuse_config* cfg) {
  (void)conn;
  /* Names stay known, as a network client keeps its directory cache, but
   * attributes are asked for afresh every time. */
  cfg->entry_timeout = 3600;
  cfg->attr_timeout = 0;
  cfg->negative_timeout = 0;
  cfg->use_ino = 1;
  /* The delay is short: without this the kernel may round it up by 50 us. */
  prctl(PR_SET_TIMERSLACK, 1UL, 0, 0, 0);
  return NULL;
}

static int slow_getattr(const char* path, struct stat* info, struct fuse_file_info* fi) {
  (void)fi;
  delay();
  if (fstatat(source_fd, relative(path), info, AT_SYMLINK_NOFOLLOW) < 0) return -errno;
  return 0;
}

static int slow_readlink(const char* path, char* buffer, size_t size) {
  if (size == 0) return -EINVAL;
  ssize_t length = readlinkat(source_fd, relative(path), buffer, size - 1);
  if (length < 0) return -errno;
  buffer[length] = '\0';
  return 0;
}

static int slow_opendir(const char* path, struct fuse_file_info* fi) {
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

static int slow_readdir(const char* path, void* buffer, fuse_fill_dir_t fill, off_t offset,
                        struct fuse_file_info* fi, enum fuse_readdir_flags flags) {
  (void)path;
  (void)flags;
  DIR* dir = (DIR*)(uintptr_t)fi->fh;
  /* Offsets are the source's own telldir positions, so a reader that
   * comes back with a smaller buffer resumes where it stopped. */
  if (offset != 0)
    seekdir(dir, offset);
  else
    rewinddir(dir);
  for (;;) {
    errno = 0;
    struct dirent* entry = readdir(dir);
    if (!entry) return errno ? -errno : 0;
    struct stat info;
    memset(&info, 0, sizeof info);
    info.st_ino = entry->d_ino;
    info.st_mode = (mode_t)DTTOIF(entry->d_type);
    if (fill(buffer, entry->d_name, &info, telldir(dir), 0)) return 0;
  }
}

static int slow_releasedir(const char* path, struct fuse_file_info* fi) {
  (void)path;
  closedir((DIR*)(uintptr_t)fi->fh);
  return 0;
}

static int slow_open(const char* path, struct fuse_file_info* fi) {
  if ((fi->flags & O_ACCMODE) != O_RDONLY) return -EROFS;
  int fd = openat(source_fd, relative(path), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return -errno;
  fi->fh = (uint64_t)fd;
  return 0;
}

static int slow_read(const char* path, char* buffer, size_t size, off_t offset,
                     struct fuse_file_info* fi) {
  (void)path;
  ssize_t got = pread((int)fi->fh, buffer, size, offset);
  return got < 0 ? -errno : (int)got;
}

static int slow_release(const char* path, struct fuse_file_info* fi) {
  (void)path;
  close((int)fi->fh);
  return 0;
}

static int slow_statfs(const char* path, struct statvfs* info) {
  (void)path;
  return fstatvfs(source_fd, info) < 0 ? -errno : 0;
}

static const struct fuse_operations operations = {
    .init = slow_init,
    .getattr = slow_getattr,
    .readlink = slow_readlink,
    .opendir = slow_opendir,
    .readdir = slow_readdir,
    .releasedir = slow_releasedir,
    .open = slow_open,
    .read = slow_read,
    .release = slow_release,
    .statfs = slow_statfs,
};

int main(int argc, char** argv) {
  if (argc < 3 || argv[1][0] == '-') {
    fprintf(stderr, "usage: slowfs SOURCE MOUNTPOINT [FUSE OPTIONS]\n");
    return 2;
  }
  source_fd = open(argv[1], O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (source_fd < 0) {
    fprintf(stderr, "slowfs: %s: %s\n", argv[1], strerror(errno));
    return 1;
  }
  /* fuse_main sees the mount point and the options, not the source. */
  argv[1] = argv[0];
  return fuse_main(argc - 1, argv + 1, &operations, NULL);
}
