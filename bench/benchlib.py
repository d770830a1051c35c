#!/usr/bin/env python3
"""Small helpers shared by the benchmark scripts.

  run [--out F] [--err F] -- CMD...   run CMD, print "<wall s> <max RSS KiB> <exit code>"
  digest DIR [--find NAME]            print "<files> <bytes> <sha1> <contents sha1>" of a tree: the
                                      first digest covers relative paths, sizes and contents, the
                                      second only the contents (names may differ, as when a peer
                                      reads 8-bit names in another code page); --find looks for a
                                      folder NAME below DIR
  zipcount ARCHIVE [--backed-up]      print "<files> <bytes>" of the non-folder entries
                                      (--backed-up: only the files a backup stored, named
                                      from their drive, not its checksum list and guide)
  table RESULTS.tsv                   print the results as a table with speed ratios

Max RSS is the largest of the command and the children it waited for (ru_maxrss of wait4).
"""

import argparse
import hashlib
import os
import subprocess
import sys
import tempfile
import time
import zipfile


def run_measured(cmd, out_path=os.devnull, err_path=os.devnull):
    """Runs cmd; returns (wall seconds, peak RSS KiB, exit code)."""
    # A forked python child would report python's own memory as its peak (the high-water mark
    # survives exec), so GNU time, a small C program, does the fork and reports the peak.
    gnu_time = "/usr/bin/time"
    with tempfile.NamedTemporaryFile("r", suffix=".rss") as rss_file:
        wrapped = [gnu_time, "-f", "%M", "-o", rss_file.name] + cmd if os.path.exists(gnu_time) else cmd
        with open(out_path, "wb") as out, open(err_path, "ab") as err:
            start = time.perf_counter()
            proc = subprocess.Popen(wrapped, stdout=out, stderr=err, stdin=subprocess.DEVNULL)
            _pid, status, usage = os.wait4(proc.pid, 0)
            wall = time.perf_counter() - start
        rc = os.waitstatus_to_exitcode(status)
        rss = usage.ru_maxrss
        if wrapped is not cmd:
            lines = [l for l in rss_file.read().split() if l.isdigit()]
            rss = int(lines[-1]) if lines else 0
    return wall, rss, rc


def cmd_run(args):
    cmd = args.cmd[1:] if args.cmd and args.cmd[0] == "--" else args.cmd
    if not cmd:
        sys.exit("benchlib run: no command")
    wall, rss, rc = run_measured(cmd, args.out, args.err)
    print("%.4f %d %d" % (wall, rss, rc))


def find_folder(top, name):
    for dirpath, dirs, _files in os.walk(top):
        dirs.sort()
        if name in dirs:
            return os.path.join(dirpath, name)
    return None


def cmd_digest(args):
    root = args.dir
    if args.find:
        root = find_folder(args.dir, args.find)
        if root is None:
            print("0 0 missing missing")
            return
    files = 0
    total = 0
    h = hashlib.sha1()
    entries = []
    for dirpath, _dirs, names in os.walk(root):
        for n in names:
            p = os.path.join(dirpath, n)
            entries.append((os.path.relpath(p, root).encode("utf-8", "surrogateescape"), p))
    contents = []
    for rel, p in sorted(entries):
        h.update(rel + b"\0")
        one = hashlib.sha1()
        with open(p, "rb") as f:
            while True:
                block = f.read(1 << 20)
                if not block:
                    break
                h.update(block)
                one.update(block)
                total += len(block)
        h.update(b"\0")
        contents.append(one.hexdigest())
        files += 1
    print("%d %d %s %s" % (files, total, h.hexdigest(),
                           hashlib.sha1("".join(sorted(contents)).encode()).hexdigest()))


def cmd_zipcount(args):
    try:
        with zipfile.ZipFile(args.archive) as z:
            infos = [i for i in z.infolist() if not i.is_dir()]
        if args.backed_up:
            infos = [i for i in infos if i.filename[1:3] == ":/"]
        print("%d %d" % (len(infos), sum(i.file_size for i in infos)))
    except (OSError, zipfile.BadZipFile) as e:
        print("0 0 %s" % type(e).__name__)


def mib(n):
    return n / 1048576.0


def cmd_table(args):
    """Rows: group, tool, wall, rss KiB, rc, bytes processed, output size, check."""
    groups = {}
    order = []
    with open(args.results) as f:
        for line in f:
            parts = line.rstrip("\n").split("\t")
            if len(parts) < 8:
                continue
            g = parts[0]
            if g not in groups:
                groups[g] = []
                order.append(g)
            groups[g].append(parts)
    head = "%-34s %-26s %9s %9s %9s %10s %10s  %s" % (
        "step", "tool", "wall s", "MiB/s", "RSS MiB", "out MiB", "ours x", "check")
    print(head)
    print("-" * len(head))
    for g in order:
        rows = groups[g]
        ours = next((r for r in rows if r[1].startswith("stashwick") and r[4] == "0"), None)
        for i, (grp, tool, wall, rss, rc, nbytes, outsize, check) in enumerate(rows):
            wall_f = float(wall)
            speed = "%9.1f" % (mib(int(nbytes)) / wall_f) if wall_f > 0 and rc == "0" else "%9s" % "-"
            ratio = "-"
            if ours is not None and r_is_peer(tool) and rc == "0":
                # How many times as fast we are as this peer: peer time / our time.
                ratio = "%.2f" % (wall_f / max(float(ours[2]), 1e-9))
            out = "%10.1f" % mib(int(outsize)) if outsize not in ("", "0") else "%10s" % "-"
            status = check if rc == "0" else "exit %s" % rc
            print("%-34s %-26s %9.3f %s %9.1f %s %10s  %s" % (
                grp if i == 0 else "", tool, wall_f, speed, int(rss) / 1024.0, out, ratio, status))
        print()
    print("ours x = peer wall time / our wall time in the same step (above 1: we are faster).")


def cmd_ratios(args):
    """Rows: group, tool, wall, rss KiB, rc, bytes, output size, ref (1: the group's reference).

    Each row's ratio is the reference's wall time over the row's: above 1 is faster than it.
    """
    groups, order = {}, []
    with open(args.results) as f:
        for line in f:
            parts = line.rstrip("\n").split("\t")
            if len(parts) < 8:
                continue
            if parts[0] not in groups:
                groups[parts[0]] = []
                order.append(parts[0])
            groups[parts[0]].append(parts)
    head = "%-17s %-34s %8s %8s %8s %9s %8s" % (
        "step", "tool", "wall s", "MiB/s", "peak MiB", "out MiB", "x ref")
    print(head)
    print("-" * len(head))
    for g in order:
        rows = groups[g]
        ref = next((r for r in rows if r[7] == "1" and r[4] == "0"), None)
        for i, (grp, tool, wall, rss, rc, nbytes, outsize, isref) in enumerate(rows):
            w = float(wall)
            speed = "%8.1f" % (mib(int(nbytes)) / w) if w > 0 and rc == "0" else "%8s" % "-"
            ratio = "%.2f" % (float(ref[2]) / w) if ref is not None and w > 0 and rc == "0" else "-"
            if isref == "1":
                ratio += " (ref)"
            out = "%9.1f" % mib(int(outsize)) if outsize not in ("", "0") else "%9s" % "-"
            print("%-17s %-34s %8.3f %s %8.1f %s %8s%s" % (
                grp if i == 0 else "", tool, w, speed, int(rss) / 1024.0, out, ratio,
                "" if rc == "0" else "  exit " + rc))
        print()
    print("x ref = the reference's wall time / this row's (above 1: faster than the reference).")


def cmd_samezip(args):
    """Exit 0 when two archives are byte for byte the same but for the times a backup cannot
    repeat: those of folder entries (their DOS time, and the times in their extra blocks: a
    folder's access time moves when a backup lists it) and those of the notes at the top level
    (the checksum list and guide carry the time of the backup)."""
    def normalised(path):
        data = bytearray(open(path, "rb").read())
        with zipfile.ZipFile(path) as z:
            pos = z.start_dir
            locals_ = [i.header_offset for i in z.infolist()]  # Zip64 offsets resolved
        for local in locals_:
            n, m, k = (int.from_bytes(data[pos + o:pos + o + 2], "little") for o in (28, 30, 32))
            name = bytes(data[pos + 46:pos + 46 + n])
            folder, note = name.endswith(b"/"), b"/" not in name
            if folder or note:
                data[pos + 12:pos + 16] = b"\0" * 4
                data[local + 10:local + 14] = b"\0" * 4
                if folder:
                    data[pos + 46 + n:pos + 46 + n + m] = b"\0" * m
                    ln, lm = (int.from_bytes(data[local + o:local + o + 2], "little") for o in (26, 28))
                    data[local + 30 + ln:local + 30 + ln + lm] = b"\0" * lm
            pos += 46 + n + m + k
        return bytes(data)
    same = normalised(args.a) == normalised(args.b)
    print("identical" if same else "DIFFERENT")
    sys.exit(0 if same else 1)


def r_is_peer(tool):
    return not tool.startswith("stashwick")


def main():
    ap = argparse.ArgumentParser()
    sub = ap.add_subparsers(dest="what", required=True)
    r = sub.add_parser("run")
    r.add_argument("--out", default=os.devnull)
    r.add_argument("--err", default=os.devnull)
    r.add_argument("cmd", nargs=argparse.REMAINDER)
    d = sub.add_parser("digest")
    d.add_argument("dir")
    d.add_argument("--find")
    z = sub.add_parser("zipcount")
    z.add_argument("archive")
    z.add_argument("--backed-up", action="store_true")
    t = sub.add_parser("table")
    t.add_argument("results")
    c = sub.add_parser("samezip")
    c.add_argument("a")
    c.add_argument("b")
    q = sub.add_parser("ratios")
    q.add_argument("results")
    args = ap.parse_args()
    {"run": cmd_run, "digest": cmd_digest, "zipcount": cmd_zipcount, "table": cmd_table, "ratios": cmd_ratios, "samezip": cmd_samezip}[args.what](args)


if __name__ == "__main__":
    main()
