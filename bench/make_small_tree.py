#!/usr/bin/env python3
"""Seeded tree of many small files, like a home folder: mail, source trees, thumbnails, settings.

    python3 bench/make_small_tree.py DEST [--files N] [--folders N] [--max-kb N] [--seed N] [--force]

Default: 200,000 files of 0 to 4 KiB in 10,000 folders (about 260 MiB),
nested two levels deep (100 top folders of 100 each). About a third of the files are text-like
(compress well), a third random bytes, the rest short settings-like lines; one file in fifty is
empty. The same arguments give the same names, bytes and modification times.
"""

import argparse
import os
import random
import shutil
import sys

WORDS = ("mail inbox draft reply thumbnail config source module header function return value "
         "index photo cache settings window panel folder archive message subject date from to "
         "import export static const include define struct class public private").split()


def text_blob(rng, size):
    out = []
    n = 0
    while n < size:
        w = rng.choice(WORDS)
        out.append(w)
        n += len(w) + 1
    return (" ".join(out)).encode()[:size]


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("dest")
    ap.add_argument("--files", type=int, default=200000)
    ap.add_argument("--folders", type=int, default=10000)
    ap.add_argument("--max-kb", type=int, default=4)
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--force", action="store_true")
    a = ap.parse_args()
    if os.path.exists(a.dest):
        if not a.force:
            sys.exit("make_small_tree: %s exists (use --force)" % a.dest)
        shutil.rmtree(a.dest)
    rng = random.Random(a.seed)
    noise = rng.randbytes(1 << 20)
    top = max(1, int(a.folders ** 0.5))
    folders = []
    for i in range(a.folders):
        d = os.path.join(a.dest, "d%03d" % (i % top), "f%05d" % i)
        os.makedirs(d, exist_ok=True)
        folders.append(d)
    base_time = 1_600_000_000
    total = 0
    max_bytes = a.max_kb * 1024
    for i in range(a.files):
        d = folders[i % len(folders)]
        kind = rng.randrange(50)
        if kind == 0:
            data = b""
        else:
            size = 1 + int(max_bytes * rng.random() ** 2)  # most files are the smallest
            if kind % 3 == 0:
                data = text_blob(rng, size)
            elif kind % 3 == 1:
                off = rng.randrange(len(noise) - size)
                data = noise[off:off + size]
            else:
                data = ("key%d = %s\n" % (i, rng.choice(WORDS)) * (size // 16 + 1)).encode()[:size]
        p = os.path.join(d, "item%06d.%s" % (i, ("txt", "eml", "jpg", "conf", "c")[i % 5]))
        with open(p, "wb") as f:
            f.write(data)
        t = base_time + rng.randrange(100_000_000)
        os.utime(p, (t, t))
        total += len(data)
    print("%s: %d files, %d folders, %.1f MiB" % (a.dest, a.files, len(folders), total / 1048576))


if __name__ == "__main__":
    main()
