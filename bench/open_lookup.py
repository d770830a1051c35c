#!/usr/bin/env python3
"""Times opening an archive of many tiny entries and finding every name in it.

Makes one archive of --entries entries (default 200,000; python zipfile, empty or one-line
entries) and, in the same run, times each reader on it in a fresh process:
  engine lookup   bench program stashwick_open_lookup: open + one catalogue lookup per name
  stashwick-cli list   open + walk every item and print it
  unzip -l, zipinfo -1, 7z l, bsdtar -tf, python zipfile (open + getinfo for every name)
Goal: our open is at least as fast as `unzip -l`. Wall time includes process start.
"""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))

PY_LOOKUP = """
import sys, zipfile
z = zipfile.ZipFile(sys.argv[1])
names = open(sys.argv[2], encoding="utf-8").read().split("\\n")[:-1]
for n in names:
    z.getinfo(n)
print(len(z.infolist()))
"""


def make_archive(path, names_path, entries):
    with zipfile.ZipFile(path, "w", zipfile.ZIP_STORED) as z, open(names_path, "w", encoding="utf-8") as names:
        for i in range(entries):
            name = "folder%03d/sub%02d/file%06d.txt" % (i // 2000, (i // 100) % 20, i)
            info = zipfile.ZipInfo(name, date_time=(2020, 9, 13, 12, 26, 40))
            z.writestr(info, b"" if i % 4 else b"entry %d\n" % i)
            names.write(name + "\n")


def run(cmd, out=os.devnull):
    res = subprocess.run([sys.executable, os.path.join(HERE, "benchlib.py"), "run", "--out", out, "--"] + cmd,
                         capture_output=True, text=True, check=True)
    wall, rss, rc = res.stdout.split()
    return float(wall), int(rss), int(rc)


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("build", nargs="?", default="/work/main/build", help="build folder (default /work/main/build)")
    ap.add_argument("--entries", type=int, default=200000)
    ap.add_argument("--repeat", type=int, default=3, help="best of N runs per reader (default 3)")
    ap.add_argument("--lookup-bin", help="stashwick_open_lookup program (default: BUILD/bench/, then build-bench/bench/)")
    ap.add_argument("--keep", action="store_true")
    args = ap.parse_args()

    cli = os.path.join(args.build, "cli", "stashwick-cli")
    lookup = args.lookup_bin
    if not lookup:
        for cand in (os.path.join(args.build, "bench", "stashwick_open_lookup"),
                     os.path.join(os.path.dirname(HERE), "build-bench", "bench", "stashwick_open_lookup")):
            if os.path.exists(cand):
                lookup = cand
                break

    work = tempfile.mkdtemp(prefix="stashwick-open.", dir=os.environ.get("TMPDIR"))
    try:
        arc = os.path.join(work, "many.zip")
        names = os.path.join(work, "names.txt")
        make_archive(arc, names, args.entries)
        print("archive: %d entries, %.1f MiB" % (args.entries, os.path.getsize(arc) / 1048576.0))

        readers = []
        if lookup and os.path.exists(lookup):
            readers.append(("stashwick engine open+lookup", [lookup, arc, names]))
        else:
            print("missing: stashwick_open_lookup (build the bench target; see bench/README.md)")
        if os.path.exists(cli):
            readers.append(("stashwick-cli list", [cli, "list", arc]))
        else:
            print("missing: %s" % cli)
        for tool, cmd in (("unzip -l", ["unzip", "-l", arc]), ("zipinfo -1", ["zipinfo", "-1", arc]),
                          ("7z l", ["7z", "l", arc]), ("bsdtar -tf", ["bsdtar", "-tf", arc])):
            if shutil.which(cmd[0]):
                readers.append((tool, cmd))
            else:
                print("missing peer: %s" % cmd[0])
        readers.append(("python zipfile getinfo", [sys.executable, "-c", PY_LOOKUP, arc, names]))

        rows = []
        for tool, cmd in readers:
            best = None
            inner = ""
            for _ in range(args.repeat):
                out = os.path.join(work, "out.txt")
                wall, rss, rc = run(cmd, out)
                if rc != 0:
                    best = (wall, rss, rc)
                    break
                if best is None or wall < best[0]:
                    best = (wall, rss, rc)
                    if tool.startswith("stashwick engine"):
                        o, l, items, found = open(out).read().split()
                        inner = "open %.3f s, %s lookups %.3f s, %s items" % (float(o), found, float(l), items)
                    elif tool == "stashwick-cli list":
                        lines = sum(1 for _ in open(out, "rb"))
                        inner = "%d lines" % lines
            rows.append((tool, best, inner))

        ref = next((r for r in rows if r[0] == "unzip -l" and r[1][2] == 0), None)
        print("%-30s %9s %9s %12s  %s" % ("reader", "wall s", "RSS MiB", "unzip-l / it", "detail"))
        for tool, (wall, rss, rc), inner in rows:
            ratio = "%.2f" % (ref[1][0] / wall) if ref and rc == 0 else "-"
            detail = inner if rc == 0 else "exit %d" % rc
            print("%-30s %9.3f %9.1f %12s  %s" % (tool, wall, rss / 1024.0, ratio, detail))
        print("unzip-l / it = unzip -l wall time / this reader's (above 1: faster than unzip -l); best of %d."
              % args.repeat)
    finally:
        if args.keep:
            print("kept %s" % work)
        else:
            shutil.rmtree(work)


if __name__ == "__main__":
    main()
