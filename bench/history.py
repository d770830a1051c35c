#!/usr/bin/env python3
"""Backups over time: a backup set's runs against borg and restic, one run, the same tree.

  python3 bench/history.py [--build DIR] [--size-mb N] [--files N] [--changed-percent P]
                           [--runs N] [--keep]
  python3 bench/history.py --million [--build DIR] [--files N] [--keep]

The tree is make_tree.py's (default 4,000 mixed files, 675 MiB). Each tool gets its first
backup untimed (borg with `--encryption none`, restic with a password from the environment:
it always encrypts); then P % of the files (default 1) are changed and the second run of
each is timed, then a run with nothing changed, then further runs with P % changed until the
set holds N runs (default 10), and the restore of the latest state into an empty folder.
Every timed command ends with `sync -f` of its output, so each side's data is on the disk.
Wall time and peak RSS per row; "x borg" / "x restic" are the peer's time over ours.

--million: make_small_tree.py's tree of 1,000,000 small files (--files), a first history run,
then the run with nothing changed, timed with its peak memory.
"""

import argparse
import os
import random
import shutil
import subprocess
import sys
import tempfile
import zipfile
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import benchlib  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
CATALOGUE_BYTES_PER_UNCHANGED_FILE = 40


class Bench:
    def __init__(self, work, cli):
        self.work = work
        self.cli = cli
        self.rows = []  # (step, tool, wall, rss KiB, rc)
        self.env = dict(os.environ, RESTIC_PASSWORD="bench-only", BORG_UNKNOWN_UNENCRYPTED_REPO_ACCESS_IS_OK="yes",
                        BORG_RELOCATED_REPO_ACCESS_IS_OK="yes", BORG_BASE_DIR=os.path.join(work, "borg-home"),
                        RESTIC_CACHE_DIR=os.path.join(work, "restic-cache"))
        os.environ.update(self.env)

    def run(self, step, tool, cmd, flush, timed=True):
        shell = " ".join(map(sh_quote, cmd)) + " && sync -f " + sh_quote(flush)
        err = os.path.join(self.work, "stderr.log")
        open(err, "w").close()
        subprocess.run(["sync"], check=True)
        wall, rss, rc = benchlib.run_measured(["sh", "-c", shell], os.devnull, err)
        if rc != 0:
            sys.stderr.write("  %s failed (exit %d):\n%s" % (tool, rc, open(err).read()[-2000:]))
        if timed:
            self.rows.append((step, tool, wall, rss, rc))
            print("  %-26s %-34s %8.3f s %7.1f MiB" % (step, tool, wall, rss / 1024.0), flush=True)
        return rc

    def table(self):
        head = "%-26s %-34s %8s %9s %9s %9s" % ("step", "tool", "wall s", "peak MiB", "x borg", "x restic")
        print("\n" + head + "\n" + "-" * len(head))
        steps = []
        for r in self.rows:
            if r[0] not in steps:
                steps.append(r[0])
        for step in steps:
            rows = [r for r in self.rows if r[0] == step]
            ours = next((r for r in rows if r[1].startswith("stashwick") and r[4] == 0), None)
            for i, (_s, tool, wall, rss, rc) in enumerate(rows):
                ratios = []
                for peer in ("borg", "restic"):
                    p = next((r for r in rows if r[1].startswith(peer) and r[4] == 0), None)
                    ok = ours is not None and p is not None and tool.startswith("stashwick")
                    ratios.append("%.2f" % (p[2] / max(ours[2], 1e-9)) if ok else "-")
                print("%-26s %-34s %8.3f %9.1f %9s %9s%s" % (
                    step if i == 0 else "", tool, wall, rss / 1024.0, ratios[0], ratios[1],
                    "" if rc == 0 else "  exit %d" % rc))
        print("\nx borg, x restic = the peer's wall time / ours in the same step (above 1: we are faster).")


def sh_quote(s):
    return "'" + s.replace("'", "'\\''") + "'"


def have(tool):
    return shutil.which(tool) is not None


def all_files(tree):
    out = []
    for dirpath, dirs, names in os.walk(tree):
        dirs.sort()
        for n in sorted(names):
            out.append(os.path.join(dirpath, n))
    return out


def change_files(tree, percent, rng):
    """Changes percent % of the files (at least one): a few bytes overwritten and some appended,
    as an edit would. Returns the changed paths."""
    files = all_files(tree)
    chosen = rng.sample(files, max(1, len(files) * percent // 100))
    for path in chosen:
        with open(path, "r+b") as f:
            f.write(rng.randbytes(16))
            f.seek(0, os.SEEK_END)
            f.write(rng.randbytes(512))
    return chosen


def deflated_size(paths):
    """The files deflated at level 1, the level of the small mode."""
    total = 0
    for p in paths:
        with open(p, "rb") as f:
            c = zlib.compressobj(1, zlib.DEFLATED, -15)
            total += len(c.compress(f.read())) + len(c.flush())
    return total


def set_runs(set_dir):
    return sorted(os.path.join(set_dir, n) for n in os.listdir(set_dir) if n.endswith(".swk"))


def run_archive(set_dir, run):
    """The archive of a later run: "<stem>.NNNN.<time>.swk"."""
    mark = ".%04d." % run
    return next(p for p in set_runs(set_dir) if mark in os.path.basename(p))


def bench_set(args, bench, work):
    tree = os.path.join(work, "tree")
    subprocess.run([sys.executable, os.path.join(HERE, "make_tree.py"), tree, "--size-mb", str(args.size_mb),
                    "--files", str(args.files)], check=True)
    subprocess.run(["tar", "-cf", "/dev/null", "-C", work, "tree"], check=True)  # warm the cache alike
    set_dir, dest = os.path.join(work, "set"), os.path.join(work, "set", "home.swk")
    borg_repo, restic_repo = os.path.join(work, "borg"), os.path.join(work, "restic")
    os.makedirs(set_dir)
    ours = [bench.cli, "backup", "--quiet", "--history", "--small", "-o", dest, tree]
    peers = []
    if have("borg"):
        subprocess.run(["borg", "init", "--encryption", "none", borg_repo], check=True, env=bench.env)
        peers.append(("borg create", lambda n: ["borg", "create", "%s::run%d" % (borg_repo, n), tree], borg_repo))
    else:
        print("missing peer: borg (its rows are skipped)")
    if have("restic"):
        subprocess.run(["restic", "init", "--quiet", "-r", restic_repo], check=True, env=bench.env)
        peers.append(("restic backup", lambda n: ["restic", "backup", "--quiet", "-r", restic_repo, tree],
                      restic_repo))
    else:
        print("missing peer: restic (its rows are skipped)")

    def one_run(step, n, timed=True):
        bench.run(step, "stashwick backup --history --small", ours, set_dir, timed)
        for tool, cmd, repo in peers:
            bench.run(step, tool, cmd(n), repo, timed)

    rng = random.Random(args.seed)
    one_run("first run (full)", 1)
    changed = change_files(tree, args.changed_percent, rng)
    one_run("second run, %d%% changed" % args.changed_percent, 2)
    increment = run_archive(set_dir, 2)
    one_run("a run with nothing changed", 3)
    for n in range(4, args.runs + 1):
        change_files(tree, args.changed_percent, rng)
        one_run("runs 4 to %d" % args.runs, n, timed=False)

    restored = os.path.join(work, "restored")
    step = "restore the latest of %d runs" % args.runs

    def fresh():
        shutil.rmtree(restored, ignore_errors=True)
        os.makedirs(restored)
    fresh()
    bench.run(step, "stashwick restore --to", [bench.cli, "restore", "--quiet", dest, "--to", restored], restored)
    ours_digest = benchlib_digest(restored)
    if have("borg"):
        fresh()
        bench.run(step, "borg extract", ["sh", "-c", "cd %s && borg extract %s::run%d" % (
            sh_quote(restored), sh_quote(borg_repo), args.runs)], restored)
    if have("restic"):
        fresh()
        bench.run(step, "restic restore latest", ["restic", "restore", "--quiet", "-r", restic_repo, "latest",
                                                  "--target", restored], restored)
    bench.table()

    files = all_files(tree)
    unchanged = len(files) - len(changed)
    bound = deflated_size(changed) + CATALOGUE_BYTES_PER_UNCHANGED_FILE * unchanged
    size = os.path.getsize(increment)
    with zipfile.ZipFile(increment) as z:
        catalogue = sum(i.compress_size for i in z.infolist() if i.filename == "stashwick-catalogue.txt")
    print("\nIncrement of the second run: %s, %d bytes; the changed files deflated (zlib level 1, as the"
          " small mode) plus %d bytes per unchanged file: %d bytes (%s). Its catalogue: %d bytes, %.1f per file."
          % (os.path.basename(increment), size, CATALOGUE_BYTES_PER_UNCHANGED_FILE, bound,
             "within" if size <= bound else "ABOVE", catalogue, catalogue / max(len(files), 1)))
    tree_digest = benchlib_digest(tree, None)
    print("Latest state restored by us: %s" % ("identical to the tree" if ours_digest == tree_digest
                                               else "DIFFERENT from the tree"))
    print("Set: %d archives, %.1f MiB; borg repository %.1f MiB; restic repository %.1f MiB." % (
        len(set_runs(set_dir)), du(set_dir), du(borg_repo), du(restic_repo)))


def bench_million(args, bench, work):
    tree = os.path.join(work, "tree")
    subprocess.run([sys.executable, os.path.join(HERE, "make_small_tree.py"), tree, "--files", str(args.files),
                    "--max-kb", "1"], check=True)
    set_dir, dest = os.path.join(work, "set"), os.path.join(work, "set", "home.swk")
    os.makedirs(set_dir)
    ours = [bench.cli, "backup", "--quiet", "--history", "-o", dest, tree]
    bench.run("first run (full), %d files" % args.files, "stashwick backup --history", ours, set_dir)
    bench.run("a run with nothing changed", "stashwick backup --history", ours, set_dir)
    bench.table()


def benchlib_digest(top, find="tree"):
    """Digest of the paths and contents below the folder named find under top (top itself: None)."""
    cmd = [sys.executable, os.path.join(HERE, "benchlib.py"), "digest", top] + (["--find", find] if find else [])
    out = subprocess.run(cmd, check=True, capture_output=True, text=True).stdout.split()
    return out[2] if len(out) > 2 else None


def du(path):
    total = 0
    for dirpath, _dirs, names in os.walk(path):
        for n in names:
            try:
                total += os.lstat(os.path.join(dirpath, n)).st_size
            except OSError:
                pass
    return total / 1048576.0


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--build", default="/work/main/build")
    ap.add_argument("--size-mb", type=int, default=675)
    ap.add_argument("--files", type=int, default=None)
    ap.add_argument("--changed-percent", type=int, default=1)
    ap.add_argument("--runs", type=int, default=10)
    ap.add_argument("--seed", type=int, default=7)
    ap.add_argument("--million", action="store_true")
    ap.add_argument("--keep", action="store_true")
    args = ap.parse_args()
    args.files = args.files or (1000000 if args.million else 4000)
    args.runs = max(args.runs, 3)
    cli = os.path.join(args.build, "cli", "stashwick-cli")
    if not os.access(cli, os.X_OK):
        sys.exit("missing: " + cli)
    work = tempfile.mkdtemp(prefix="stashwick-history.", dir=os.environ.get("TMPDIR", "/tmp"))
    try:
        bench = Bench(work, cli)
        (bench_million if args.million else bench_set)(args, bench, work)
    finally:
        if args.keep:
            print("kept " + work)
        else:
            shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
