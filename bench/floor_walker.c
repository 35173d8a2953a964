/* The floor of a one-thread directory listing: what a walk of the tree costs
 * when nothing is done beyond the system calls every listing needs.
 *
 *     floor_walker [--sorted] [--enter-stat] [DIR]
 *
 * Lists DIR (default ".") and every directory below it: openat, getdents64
 * and one fstatat per entry, without following links and without entering a
 * link's target. Each directory gives one line with its path and one
 * fixed-width line per entry (name, size, modification time, kind), collected
 * in a 1 MiB buffer that goes out with write(2). The entries of a directory
 * are listed before its subdirectories are entered; with --sorted they are
 * listed (and entered) in byte order of their names, otherwise in the order
 * the file system returns them. Hidden (dot) entries are listed like any
 * other. With --enter-stat each directory entered is also stat'ed through
 * its "." (fstatat(fd, ".")), the one call per directory beyond these that a
 * DOS listing cannot do without: entering a directory takes search
 * permission on it as chdir does, and its "." entry shows its times as they
 * are when it is entered. Exit status: 0, 1 when a directory or an entry could not be read,
 * 2 on a usage or write error.
 */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

enum { OUT_SIZE = 1 << 20, DENTS_SIZE = 64 << 10, PATH_SIZE = 4096 };
/* name, size, time and kind, a blank between each, and the line end */
enum { NAME_COLUMNS = 36, SIZE_COLUMNS = 13, TIME_COLUMNS = 11 };
enum { LINE_COLUMNS = NAME_COLUMNS + 1 + SIZE_COLUMNS + 1 + TIME_COLUMNS + 1 + 1 + 1 };

struct linux_dirent64 {
  uint64_t d_ino;
  int64_t d_off;
  unsigned short d_reclen;
  unsigned char d_type;
  char d_name[];
};

struct entry {
  size_t name; /* offset into the directory's name pool */
  long long size;
  long long mtime;
  char kind; /* d, l, f or o(ther) */
};

struct directory {
  char* names;
  size_t names_used, names_size;
  struct entry* entries;
  size_t count, capacity;
};

static char out[OUT_SIZE];
static size_t out_used;
static int failed;
static int sorted;
static int enter_stat;

static void flush_out(void) {
  size_t done = 0;
  while (done < out_used) {
    ssize_t wrote = write(STDOUT_FILENO, out + done, out_used - done);
    if (wrote < 0) {
      if (errno == EINTR) continue;
      perror("floor_walker: write");
      exit(2);
    }
    done += (size_t)wrote;
  }
  out_used = 0;
}

static char* reserve_out(size_t bytes) {
  if (out_used + bytes > OUT_SIZE) flush_out();
  char* at = out + out_used;
  out_used += bytes;
  return at;
}

/* Right-aligned decimal in a field of width; digits past the width are cut
 * from the left, as a fixed-width listing must. */
static void put_number(char* field, int width, long long value) {
  unsigned long long magnitude =
      value < 0 ? 0ULL - (unsigned long long)value : (unsigned long long)value;
  int at = width;
  do {
    field[--at] = (char)('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude && at > 0);
  if (value < 0 && at > 0) field[--at] = '-';
  memset(field, ' ', (size_t)at);
}

static void put_entry_line(const char* name, const struct entry* entry) {
  char* line = reserve_out(LINE_COLUMNS);
  size_t length = strlen(name);
  if (length > NAME_COLUMNS) length = NAME_COLUMNS;
  memcpy(line, name, length);
  memset(line + length, ' ', NAME_COLUMNS - length);
  char* field = line + NAME_COLUMNS;
  *field++ = ' ';
  put_number(field, SIZE_COLUMNS, entry->size);
  field += SIZE_COLUMNS;
  *field++ = ' ';
  put_number(field, TIME_COLUMNS, entry->mtime);
  field += TIME_COLUMNS;
  *field++ = ' ';
  *field++ = entry->kind;
  *field = '\n';
}

static void put_path_line(const char* path, size_t length) {
  memcpy(reserve_out(length + 1), path, length);
  out[out_used - 1] = '\n';
}

static int add_entry(struct directory* dir, const char* name) {
  size_t length = strlen(name) + 1;
  if (dir->names_used + length > dir->names_size) {
    size_t size = dir->names_size ? dir->names_size * 2 : 4096;
    while (size < dir->names_used + length) size *= 2;
    char* names = realloc(dir->names, size);
    if (!names) return -1;
    dir->names = names;
    dir->names_size = size;
  }
  if (dir->count == dir->capacity) {
    size_t capacity = dir->capacity ? dir->capacity * 2 : 64;
    struct entry* entries = realloc(dir->entries, capacity * sizeof *entries);
    if (!entries) return -1;
    dir->entries = entries;
    dir->capacity = capacity;
  }
  memcpy(dir->names + dir->names_used, name, length);
  dir->entries[dir->count++].name = dir->names_used;
  dir->names_used += length;
  return 0;
}

static const char* sort_names;

static int by_name(const void* left, const void* right) {
  const struct entry *a = left, *b = right;
  return strcmp(sort_names + a->name, sort_names + b->name);
}

/* Reads every entry of the open directory fd (all but . and ..). */
static int read_entries(int fd, struct directory* dir) {
  static char dents[DENTS_SIZE];
  for (;;) {
    long got = syscall(SYS_getdents64, fd, dents, sizeof dents);
    if (got < 0) return -1;
    if (got == 0) return 0;
    for (long at = 0; at < got;) {
      struct linux_dirent64* dent = (struct linux_dirent64*)(dents + at);
      at += dent->d_reclen;
      const char* name = dent->d_name;
      if (name[0] == '.' && (!name[1] || (name[1] == '.' && !name[2]))) continue;
      if (add_entry(dir, name) < 0) return -1;
    }
  }
}

static void walk(int fd, char* path, size_t path_length) {
  struct directory dir = {0};
  if (enter_stat) {
    struct stat self;
    if (fstatat(fd, ".", &self, 0) < 0) {
      fprintf(stderr, "floor_walker: %.*s: %s\n", (int)path_length, path, strerror(errno));
      failed = 1;
      return;
    }
  }
  if (read_entries(fd, &dir) < 0) {
    fprintf(stderr, "floor_walker: %.*s: %s\n", (int)path_length, path, strerror(errno));
    failed = 1;
  }
  for (size_t index = 0; index < dir.count; ++index) {
    struct entry* entry = &dir.entries[index];
    struct stat info;
    if (fstatat(fd, dir.names + entry->name, &info, AT_SYMLINK_NOFOLLOW) < 0) {
      entry->kind = '?';
      entry->size = 0;
      entry->mtime = 0;
      failed = 1;
      continue;
    }
    entry->kind = S_ISDIR(info.st_mode)   ? 'd'
                  : S_ISLNK(info.st_mode) ? 'l'
                  : S_ISREG(info.st_mode) ? 'f'
                                          : 'o';
    entry->size = (long long)info.st_size;
    entry->mtime = (long long)info.st_mtime;
  }
  if (sorted) {
    sort_names = dir.names;
    qsort(dir.entries, dir.count, sizeof *dir.entries, by_name);
  }
  put_path_line(path, path_length);
  for (size_t index = 0; index < dir.count; ++index)
    put_entry_line(dir.names + dir.entries[index].name, &dir.entries[index]);

  for (size_t index = 0; index < dir.count; ++index) {
    if (dir.entries[index].kind != 'd') continue;
    const char* name = dir.names + dir.entries[index].name;
    size_t length = strlen(name);
    if (path_length + 1 + length >= PATH_SIZE) {
      fprintf(stderr, "floor_walker: %.*s/%s: path too long\n", (int)path_length, path, name);
      failed = 1;
      continue;
    }
    /* O_NOFOLLOW: a directory replaced by a link since the stat is not entered. */
    int child = openat(fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (child < 0) {
      fprintf(stderr, "floor_walker: %.*s/%s: %s\n", (int)path_length, path, name, strerror(errno));
      failed = 1;
      continue;
    }
    path[path_length] = '/';
    memcpy(path + path_length + 1, name, length + 1);
    walk(child, path, path_length + 1 + length);
    path[path_length] = '\0';
    close(child);
  }
  free(dir.names);
  free(dir.entries);
}

int main(int argc, char** argv) {
  const char* root = ".";
  int argi = 1;
  for (; argi < argc; ++argi) {
    if (strcmp(argv[argi], "--sorted") == 0) {
      sorted = 1;
    } else if (strcmp(argv[argi], "--enter-stat") == 0) {
      enter_stat = 1;
    } else {
      break;
    }
  }
  if (argi < argc) root = argv[argi++];
  if (argi < argc || root[0] == '-') {
    fprintf(stderr, "usage: floor_walker [--sorted] [--enter-stat] [DIR]\n");
    return 2;
  }
  static char path[PATH_SIZE];
  size_t length = strlen(root);
  if (length >= PATH_SIZE) {
    fprintf(stderr, "floor_walker: %s: path too long\n", root);
    return 2;
  }
  memcpy(path, root, length + 1);
  int fd = openat(AT_FDCWD, root, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    fprintf(stderr, "floor_walker: %s: %s\n", root, strerror(errno));
    return 1;
  }
  walk(fd, path, length);
  close(fd);
  flush_out();
  return failed;
}
