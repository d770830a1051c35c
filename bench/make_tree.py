#!/usr/bin/env python3
"""Generates a seeded tree of mixed files for the backup benchmarks.

The same seed, size and file count always give the same names, bytes and
modification times, so runs on different days compare like with like.
Mix: text-like compressible files, random incompressible ones, tiny and empty
files, a few empty folders, some non-ASCII names, and a few large files that
take up the rest of the requested total.
"""

import argparse
import math
import os
import random
import shutil
import sys

WORDS = (
    "backup archive folder restore entry offset header central directory stream "
    "chunk deflate stored window buffer name path drive attribute time size crc "
    "the a of to and in is it that for on with as was be by this are from or "
    "report invoice summary meeting draft final notes photo holiday budget plan "
    "2019 2020 2021 2022 2023 0 1 2 3 4 5 6 7 8 9 10 42 100 1024 65535"
).split()

FOLDER_NAMES = [
    "Documents", "Photos", "Music", "Projects", "Mail", "Notes", "Invoices",
    "src", "build logs", "Archive 2021", "Fotos für Oma", "résumés", "misc",
    "data", "Rechnungen", "old", "new", "shared", "tmp-keep", "config",
]

# (kind, share of the file count)
KINDS = [("text", 0.40), ("random", 0.25), ("tiny", 0.25), ("empty", 0.05), ("mixed", 0.05)]

FIXED_MTIME = 1_600_000_000  # 2020-09-13, even seconds for DOS times


def text_pool(rng, size):
    """A block of word-salad lines to cut text files from."""
    out = []
    total = 0
    while total < size:
        n = rng.randint(4, 14)
        line = " ".join(rng.choice(WORDS) for _ in range(n))
        if rng.random() < 0.2:
            line = "%d;%s;%0.2f" % (rng.randint(0, 99999), line, rng.random() * 1000)
        out.append(line)
        total += len(line) + 1
    return ("\n".join(out) + "\n").encode("ascii")[:size]


def text_bytes(rng, pool, size):
    """Text cut from random places of the pool, so files differ but compress like text."""
    parts = []
    left = size
    while left > 0:
        piece = min(left, rng.randint(2048, 65536))
        start = rng.randrange(0, len(pool) - piece) if len(pool) > piece else 0
        parts.append(pool[start:start + piece])
        left -= piece
    return b"".join(parts)[:size]


def log_uniform(rng, lo, hi):
    return int(math.exp(rng.uniform(math.log(lo), math.log(hi))))


def make_folders(rng, root, count):
    folders = [root]
    for i in range(count):
        parent = rng.choice(folders)
        depth = os.path.relpath(parent, root).count(os.sep)
        if depth >= 4:
            parent = root
        name = "%s %02d" % (rng.choice(FOLDER_NAMES), i) if rng.random() < 0.5 else rng.choice(FOLDER_NAMES) + str(i)
        path = os.path.join(parent, name)
        os.makedirs(path, exist_ok=True)
        folders.append(path)
    return folders


def plan_files(rng, count, mixed_budget):
    """Kinds and sizes of the mixed files, scaled so they sum to about the budget."""
    plan = []
    for i in range(count):
        r = rng.random()
        acc = 0.0
        kind = KINDS[-1][0]
        for k, share in KINDS:
            acc += share
            if r < acc:
                kind = k
                break
        if kind == "empty":
            size = 0
        elif kind == "tiny":
            size = rng.randint(1, 1024)
        else:
            size = log_uniform(rng, 1024, 512 * 1024)
        plan.append([kind, size])
    scalable = sum(s for k, s in plan if k not in ("empty", "tiny"))
    fixed = sum(s for k, s in plan if k == "tiny")
    if scalable:
        factor = max(0.01, (mixed_budget - fixed) / scalable)
        for item in plan:
            if item[0] not in ("empty", "tiny"):
                item[1] = max(1, int(item[1] * factor))
    return plan


def write_file(path, data):
    with open(path, "wb") as f:
        f.write(data)
    os.utime(path, (FIXED_MTIME, FIXED_MTIME))


def content(rng, pool, kind, size):
    if kind in ("text", "tiny"):
        return text_bytes(rng, pool, size)
    if kind == "random":
        return rng.randbytes(size)
    if kind == "mixed":  # half text, half noise, like many binary formats
        half = size // 2
        return text_bytes(rng, pool, half) + rng.randbytes(size - half)
    return b""


def write_large(rng, pool, path, kind, size):
    """Large files are written in pieces so memory stays small."""
    with open(path, "wb") as f:
        left = size
        while left > 0:
            piece = min(left, 4 * 1024 * 1024)
            f.write(content(rng, pool, kind, piece))
            left -= piece
    os.utime(path, (FIXED_MTIME, FIXED_MTIME))


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("dest", help="folder to create (must not exist unless --force)")
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--size-mb", type=int, default=300, help="total size in MiB (default 300)")
    ap.add_argument("--files", type=int, default=3000, help="number of mixed files (default 3000)")
    ap.add_argument("--small", action="store_true", help="about 30 MiB in 2000 files")
    ap.add_argument("--force", action="store_true", help="replace dest if it exists")
    args = ap.parse_args()

    if args.small:
        args.size_mb, args.files = 30, 2000
    if os.path.lexists(args.dest):
        if not args.force:
            sys.exit("make_tree: %s exists (use --force to replace it)" % args.dest)
        shutil.rmtree(args.dest)

    rng = random.Random(args.seed)
    total = args.size_mb * 1024 * 1024
    pool = text_pool(rng, 4 * 1024 * 1024)
    root = os.path.abspath(args.dest)
    os.makedirs(root)
    folders = make_folders(rng, root, max(10, args.files // 30))

    # 40% of the bytes in the mixed files, the rest in four large files.
    plan = plan_files(rng, args.files, int(total * 0.4))
    written = 0
    for i, (kind, size) in enumerate(plan):
        folder = rng.choice(folders)
        ext = {"text": ".txt", "tiny": ".ini", "random": ".bin", "empty": ".empty", "mixed": ".dat"}[kind]
        name = "%s_%05d%s" % (kind, i, ext)
        if i % 97 == 0:
            name = "Übersicht %05d%s" % (i, ext)
        write_file(os.path.join(folder, name), content(rng, pool, kind, size))
        written += size

    large_kinds = ["text", "random", "mixed", "text"]
    rest = max(0, total - written)
    for i, kind in enumerate(large_kinds):
        size = rest // len(large_kinds) + (rest % len(large_kinds) if i == 0 else 0)
        write_large(rng, pool, os.path.join(root, "large_%d_%s.bin" % (i, kind)), kind, size)
        written += size

    for i in range(3):
        os.makedirs(os.path.join(rng.choice(folders), "empty folder %d" % i), exist_ok=True)
    for dirpath, _dirs, _files in os.walk(root):
        os.utime(dirpath, (FIXED_MTIME, FIXED_MTIME))

    print("make_tree: %s: %d files + 4 large, %d bytes (%.1f MiB), seed %d"
          % (root, len(plan), written, written / 1048576.0, args.seed))


if __name__ == "__main__":
    main()
