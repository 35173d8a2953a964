#!/usr/bin/env python3
"""Makes the directory trees the benchmark lists.

Every tree comes from a fixed seed, so two machines get the same names, sizes
and times. A tree is built under a temporary name and renamed into place when
complete; a stamp file beside it records the parameters, and a later run that
finds a matching stamp re-uses the tree as it is.

    make_tree.py [BASE]        BASE defaults to $BENCH_DIR or /tmp/vex-bench

Made under BASE:
    big/       about 200,000 files in 4,000 directories, depth up to 12
    small/     the same mix at a quarter of the size
    wide10k/   10,000 empty subdirectories
    wide20k/   20,000 empty subdirectories
    flat500k/  500,000 empty files in one directory, the names of the big mix
    fat32/     disk.img, a FAT32 image of 100,000 files in 2,000 directories
               (needs mkfs.fat and mcopy; left out without them)
"""

import os
import random
import shutil
import subprocess
import sys
import time

GENERATOR_VERSION = 5

# name: (files, directories, maximum depth, seed)
DEEP_TREES = {
    "big": (200_000, 4_000, 12, 1987),
    "small": (50_000, 1_000, 12, 1988),
}
# name: number of subdirectories
WIDE_TREES = {
    "wide10k": 10_000,
    "wide20k": 20_000,
}

# name: (number of empty files in the one directory, seed)
FLAT_TREES = {
    "flat500k": (500_000, 1990),
}

# name: (files, directories, maximum depth, seed, image sectors of 512 bytes)
FAT_IMAGES = {
    "fat32": (100_000, 2_000, 8, 1989, 524_288),
}
# 2 KiB clusters: every file but the empty ones takes one, and the 256 MiB
# image has about 130,000 clusters, well inside FAT32's range.
FAT_SECTORS_PER_CLUSTER = 4

# File times fall between 1995-01-01 and 2024-12-31 (UTC).
TIME_FIRST = 788_918_400
TIME_LAST = 1_735_603_200

SHORT_STEMS = ["main", "util", "data", "note", "img", "read", "rept", "test", "conf", "lib"]
SHORT_EXTS = ["c", "h", "txt", "dat", "exe", "cfg", "md", "bat", "", "o"]
WORDS = [
    "Quarterly", "Report", "Project", "Archive", "Holiday", "Photos", "Meeting",
    "Minutes", "Budget", "Draft", "Final", "Version", "Backup", "Source", "Invoice",
]
LONG_EXTS = ["docx", "jpeg", "xlsx", "text", "html", "tar.gz", "json", "Markdown"]
CAMEL_PARTS = ["My", "Long", "Source", "File", "Widget", "Factory", "Abstract", "Helper"]
CAMEL_EXTS = ["Java", "CPP", "py", "Swift", "kt"]


def file_size(rng):
    """A small size most of the time, now and then a large one (the files are sparse)."""
    roll = rng.random()
    if roll < 0.15:
        return 0
    if roll < 0.85:
        return rng.randrange(1, 65_536)
    if roll < 0.999:
        return rng.randrange(65_536, 4 << 20)
    return rng.randrange(4 << 20, 3 << 30)


def file_name(rng, index):
    """A host name; the index keeps names unique inside one directory."""
    roll = rng.random()
    if roll < 0.60:
        ext = rng.choice(SHORT_EXTS)
        base = "%s%04d" % (rng.choice(SHORT_STEMS)[:4], index % 10_000)
        name = base if not ext else base + "." + ext
        # Keep the index whole when it has more than four digits.
        return name if index < 10_000 else "%s.%d" % (name, index)
    if roll < 0.85:
        words = " ".join(rng.sample(WORDS, 2))
        return "%s %d.%s" % (words, index, rng.choice(LONG_EXTS))
    if roll < 0.95:
        parts = "".join(rng.sample(CAMEL_PARTS, 3))
        return "%s%d.%s" % (parts, index, rng.choice(CAMEL_EXTS))
    return ".%s%drc" % (rng.choice(SHORT_STEMS), index)


def dir_name(rng, index):
    roll = rng.random()
    if roll < 0.65:
        return "dir%05d" % index
    if roll < 0.90:
        return "%s %s %d" % (rng.choice(WORDS), rng.choice(WORDS), index)
    return ".cache%d" % index


def random_time(rng):
    return rng.randrange(TIME_FIRST, TIME_LAST)


def plan_directories(rng, count, max_depth):
    """Returns (relative path, depth) for every directory, the root first."""
    dirs = [("", 0)]
    # One chain reaches the deepest level.
    for index in range(1, max_depth + 1):
        parent = dirs[-1][0]
        dirs.append((os.path.join(parent, "level%02d" % index), index))
    while len(dirs) < count:
        if rng.random() < 0.6:
            parent, depth = dirs[rng.randrange(max(0, len(dirs) - 40), len(dirs))]
        else:
            parent, depth = rng.choice(dirs)
        # Hidden directories stay leaves, so that a listing without hidden
        # entries still covers most of the tree.
        if depth >= max_depth or os.path.basename(parent).startswith("."):
            continue
        dirs.append((os.path.join(parent, dir_name(rng, len(dirs))), depth + 1))
    return dirs


def make_file(path, size, stamp):
    fd = os.open(path, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o644)
    try:
        if size:
            os.ftruncate(fd, size)
        os.utime(fd, ns=(stamp * 1_000_000_000, stamp * 1_000_000_000))
    finally:
        os.close(fd)


def build_deep(root, files, dir_count, max_depth, seed):
    rng = random.Random(seed)
    dirs = plan_directories(rng, dir_count, max_depth)
    for rel, _ in dirs[1:]:
        os.mkdir(os.path.join(root, rel))

    weights = [rng.lognormvariate(0.0, 1.2) for _ in dirs]
    per_dir = [0] * len(dirs)
    for slot in rng.choices(range(len(dirs)), weights=weights, k=files):
        per_dir[slot] += 1

    for (rel, _), count in zip(dirs, per_dir):
        here = os.path.join(root, rel)
        for index in range(count):
            path = os.path.join(here, file_name(rng, index))
            make_file(path, file_size(rng), random_time(rng))
            if rng.random() < 0.002:
                os.chmod(path, 0o444)

    # A few links: to a file, to a directory, one that dangles, and a loop.
    link_dirs = rng.sample(range(1, len(dirs)), 12)
    for number, slot in enumerate(link_dirs):
        rel, depth = dirs[slot]
        here = os.path.join(root, rel)
        entries = sorted(os.listdir(here))
        target_file = next((e for e in entries if os.path.isfile(os.path.join(here, e))), None)
        if target_file:
            os.symlink(target_file, os.path.join(here, "link to file %d" % number))
        os.symlink("../" * depth + "level01", os.path.join(here, "linkdir%d" % number))
        if number == 0:
            os.symlink("no-such-file", os.path.join(here, "dangling"))
        if number == 1:
            os.symlink("..", os.path.join(here, "loop"))
    for link_dir in link_dirs:
        here = os.path.join(root, dirs[link_dir][0])
        for entry in os.listdir(here):
            path = os.path.join(here, entry)
            if os.path.islink(path):
                stamp = random_time(rng)
                os.utime(path, (stamp, stamp), follow_symlinks=False)

    # Directory times last, deepest first, since making entries changes them.
    for rel, _ in sorted(dirs, key=lambda d: d[1], reverse=True):
        stamp = random_time(rng)
        os.utime(os.path.join(root, rel), (stamp, stamp))


def build_wide(root, count):
    rng = random.Random(count)
    for index in range(count):
        os.mkdir(os.path.join(root, "sub%05d" % index))
    for index in range(count):
        stamp = random_time(rng)
        os.utime(os.path.join(root, "sub%05d" % index), (stamp, stamp))
    stamp = random_time(rng)
    os.utime(root, (stamp, stamp))


def build_flat(root, count, seed):
    rng = random.Random(seed)
    for index in range(count):
        make_file(os.path.join(root, file_name(rng, index)), 0, random_time(rng))
    stamp = random_time(rng)
    os.utime(root, (stamp, stamp))


def fat_tools():
    """mkfs.fat and mcopy, or None; mkfs.fat lives in /usr/sbin, often not on PATH."""
    mkfs = shutil.which("mkfs.fat", path=os.environ.get("PATH", "") + ":/usr/sbin:/sbin")
    mcopy = shutil.which("mcopy")
    return (mkfs, mcopy) if mkfs and mcopy else None


def build_fat_image(root, files, dir_count, max_depth, seed, sectors):
    """A host tree of small files, copied into a fresh image by one mcopy -s.

    One mcopy call for the whole tree takes seconds; a call per file or
    directory would take many minutes. The host tree is removed afterwards.
    """
    mkfs, mcopy = fat_tools()
    rng = random.Random(seed)
    tree = os.path.join(root, "tree")
    os.mkdir(tree)
    dirs = plan_directories(rng, dir_count, max_depth)
    for rel, _ in dirs[1:]:
        os.mkdir(os.path.join(tree, rel))
    weights = [rng.lognormvariate(0.0, 1.2) for _ in dirs]
    per_dir = [0] * len(dirs)
    for slot in rng.choices(range(len(dirs)), weights=weights, k=files):
        per_dir[slot] += 1
    for (rel, _), count in zip(dirs, per_dir):
        here = os.path.join(tree, rel)
        for index in range(count):
            size = 0 if rng.random() < 0.15 else rng.randrange(1, 2049)
            make_file(os.path.join(here, file_name(rng, index)), size, random_time(rng))
    for rel, _ in sorted(dirs, key=lambda d: d[1], reverse=True):
        stamp = random_time(rng)
        os.utime(os.path.join(tree, rel), (stamp, stamp))

    image = os.path.join(root, "disk.img")
    subprocess.run([mkfs, "-F", "32", "-S", "512", "-s", str(FAT_SECTORS_PER_CLUSTER),
                    "-n", "BENCH", "-i", "19890101", "-C", image, str(sectors // 2)],
                   check=True, stdout=subprocess.DEVNULL)
    top = [os.path.join(tree, entry) for entry in sorted(os.listdir(tree))]
    # No standard input: a name clash would ask, and must fail instead.
    subprocess.run([mcopy, "-s", "-m", "-i", image] + top + ["::"], check=True,
                   stdin=subprocess.DEVNULL)
    shutil.rmtree(tree)


def ensure(base, name, description, builder):
    target = os.path.join(base, name)
    stamp_path = os.path.join(base, name + ".stamp")
    want = "generator %d: %s\n" % (GENERATOR_VERSION, description)
    try:
        with open(stamp_path, encoding="utf-8") as stamp:
            if stamp.read() == want and os.path.isdir(target):
                return False
    except FileNotFoundError:
        pass
    if os.path.lexists(stamp_path):
        os.unlink(stamp_path)
    if os.path.lexists(target):
        shutil.rmtree(target)
    scratch = "%s.partial-%d" % (target, os.getpid())
    os.mkdir(scratch)
    started = time.monotonic()
    try:
        builder(scratch)
        os.rename(scratch, target)
    except BaseException:
        shutil.rmtree(scratch, ignore_errors=True)
        raise
    with open(stamp_path, "w", encoding="utf-8") as stamp:
        stamp.write(want)
    print("made %s (%s) in %.1f s" % (target, description, time.monotonic() - started),
          file=sys.stderr)
    return True


def main(argv):
    base = argv[1] if len(argv) > 1 else os.environ.get("BENCH_DIR") or "/tmp/vex-bench"
    os.makedirs(base, exist_ok=True)
    for name, (files, dirs, depth, seed) in DEEP_TREES.items():
        description = "%d files, %d directories, depth %d, seed %d" % (files, dirs, depth, seed)
        ensure(base, name, description,
               lambda root, f=files, d=dirs, m=depth, s=seed: build_deep(root, f, d, m, s))
    for name, count in WIDE_TREES.items():
        ensure(base, name, "%d subdirectories" % count, lambda root, c=count: build_wide(root, c))
    for name, (count, seed) in FLAT_TREES.items():
        ensure(base, name, "%d empty files, seed %d" % (count, seed),
               lambda root, c=count, s=seed: build_flat(root, c, s))
    for name, (files, dirs, depth, seed, sectors) in FAT_IMAGES.items():
        if not fat_tools():
            print("%s left out: mkfs.fat or mcopy (dosfstools, mtools) is missing" % name,
                  file=sys.stderr)
            continue
        description = "FAT32 image, %d files, %d directories, depth %d, seed %d, %d sectors" % (
            files, dirs, depth, seed, sectors)
        ensure(base, name, description,
               lambda root, f=files, d=dirs, m=depth, s=seed, n=sectors:
               build_fat_image(root, f, d, m, s, n))
    print(base)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
