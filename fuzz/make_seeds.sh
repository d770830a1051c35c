#!/usr/bin/env bash
# Writes a seed corpus for the fuzz targets into OUT_DIR: small archives made by zip, 7z,
# bsdtar, Java's jar and Go's archive/zip (where installed), python's zipfile and stashwick-cli (stored, deflated, other methods, PKWARE and AES
# encryption, Zip64, data descriptors, comments, a damaged and a prefixed one). Encrypted
# entries use the password "fuzz", which the targets supply.
#   fuzz/make_seeds.sh OUT_DIR [STASHWICK_CLI]
# A missing tool only drops its seeds.
set -euo pipefail
out="$(mkdir -p "$1" && cd "$1" && pwd)"
cli="${2:-}"
[ -n "$cli" ] && cli="$(cd "$(dirname "$cli")" && pwd)/$(basename "$cli")"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
have() { command -v "$1" >/dev/null 2>&1; }

# A small tree: text that compresses, bytes that do not, an empty file, a nested folder and a
# name outside ASCII.
src="$work/src"
mkdir -p "$src/docs/deep" "$src/empty-dir"
for i in $(seq 1 40); do echo "line $i of a text that repeats itself"; done >"$src/docs/notes.txt"
head -c 700 /dev/urandom >"$src/docs/deep/random.bin"
: >"$src/empty.txt"
printf 'caf\xc3\xa9\n' >"$src/café.txt"

cd "$src"
if have zip; then
  zip -q -r -X "$out/zip-deflated.zip" .
  zip -q -r -0 "$out/zip-stored.zip" .
  zip -q -r -P fuzz "$out/zip-pkware.zip" docs empty.txt
  zip -q -r -fz "$out/zip-zip64.zip" docs
  # Zipping a stream writes a Zip64 entry with a data descriptor.
  zip -q - - <docs/notes.txt >"$out/zip-stream-descriptor.zip"
  printf 'archive comment\n' | zip -q -z "$out/zip-stored.zip" >/dev/null
  # A prefixed archive: a stub before the first entry, offsets left as they were, and one
  # whose offsets were adjusted.
  { head -c 300 /dev/urandom; cat "$out/zip-deflated.zip"; } >"$out/zip-prefixed.zip"
  cp "$out/zip-prefixed.zip" "$work/adjusted.zip"
  zip -q -A "$work/adjusted.zip" && cp "$work/adjusted.zip" "$out/zip-prefixed-adjusted.zip"
fi
if have 7z; then
  7z a -bd -tzip -mx=5 "$out/7z-deflated.zip" docs empty.txt >/dev/null
  7z a -bd -tzip -mm=Deflate64 "$out/7z-deflate64.zip" docs >/dev/null
  7z a -bd -tzip -mm=BZip2 "$out/7z-bzip2.zip" docs >/dev/null
  7z a -bd -tzip -mm=LZMA "$out/7z-lzma.zip" docs >/dev/null
  7z a -bd -tzip -pfuzz -mem=AES256 "$out/7z-aes256.zip" docs empty.txt >/dev/null
  7z a -bd -tzip -pfuzz -mem=AES128 -mx=0 "$out/7z-aes128-stored.zip" docs >/dev/null
  7z a -bd -tzip -pfuzz -mem=ZipCrypto "$out/7z-zipcrypto.zip" docs >/dev/null
fi
if have jar; then
  # Java's writer: descriptors after deflated entries, a manifest first.
  jar cf "$out/jar-deflated.zip" docs empty.txt
  jar cf0 "$out/jar-stored.zip" docs
fi
if have go; then
  # Go's archive/zip writes every entry with a descriptor.
  cat >"$work/gozip.go" <<'GO'
package main

import (
	"archive/zip"
	"os"
)

func main() {
	f, _ := os.Create(os.Args[1])
	w := zip.NewWriter(f)
	e, _ := w.Create("docs/notes.txt")
	e.Write([]byte("line 1 of a text that repeats itself\nline 2 of a text that repeats itself\n"))
	w.Close()
	f.Close()
}
GO
  (cd "$work" && go run gozip.go "$out/go-descriptor.zip") || true
fi
if have bsdtar; then
  bsdtar --format zip -cf "$out/bsdtar-deflated.zip" .
  bsdtar --format zip --options zip:compression=store -cf "$out/bsdtar-stored.zip" docs
  # Written to a pipe, so sizes follow the data in descriptors.
  bsdtar --format zip -cf - docs >"$out/bsdtar-descriptor.zip"
fi
if have python3; then
  python3 - "$out" <<'EOF'
import sys, zipfile
out = sys.argv[1]
text = b"".join(b"line %d of a text that repeats itself\n" % i for i in range(40))
def write(name, method, force_zip64=False, comment=b""):
    with zipfile.ZipFile(f"{out}/{name}", "w", method) as z:
        z.comment = comment
        z.writestr("a/text.txt", text)
        z.writestr("a/", b"")
        z.writestr(zipfile.ZipInfo("b/empty.bin"), b"")
        with z.open("big-ish.txt", "w", force_zip64=force_zip64) as f:
            f.write(text * 3)
write("py-stored.zip", zipfile.ZIP_STORED, comment=b"python")
write("py-deflated-zip64.zip", zipfile.ZIP_DEFLATED, force_zip64=True)
write("py-bzip2.zip", zipfile.ZIP_BZIP2)
write("py-lzma.zip", zipfile.ZIP_LZMA)
# Damaged: the end record and part of the directory cut off, and one with a flipped data byte.
data = open(f"{out}/py-stored.zip", "rb").read()
open(f"{out}/py-damaged-cut.zip", "wb").write(data[: len(data) * 3 // 4])
flipped = bytearray(data)
flipped[60] ^= 0xFF
open(f"{out}/py-damaged-flipped.zip", "wb").write(bytes(flipped))

# Archives other tools write that a reader must take as the peers do.
import struct
def simple(name, entries, **kw):
    with zipfile.ZipFile(f"{out}/{name}", "w", kw.get("method", zipfile.ZIP_STORED)) as z:
        for info, data in entries:
            z.writestr(info, data)
    return open(f"{out}/{name}", "rb").read()
simple("edge-colons.zip", [("10:30 notes.txt", b"colon"), ("logs/2024-01-01T10:30:00.log", b"log")])
simple("edge-separators.zip", [("..//x", b"up"), ("a//..//..//y", b"up"), ("C:..\\z", b"drive")])
folder = zipfile.ZipInfo("looks-like-a-folder")
folder.external_attr = 0x10
simple("edge-folder-attr.zip", [(folder, b""), ("f/a.txt", b"a")])
base = simple("edge-plain.zip", [("a.txt", b"a" * 100), ("empty.txt", b""), ("d/", b"")])
open(f"{out}/edge-trailing-bytes.zip", "wb").write(base + b"trailing garbage" * 4)
open(f"{out}/edge-front-missing.zip", "wb").write(base[7:])
open(f"{out}/edge-prefixed.zip", "wb").write(b"#!/bin/sh\nexit 0\n" * 8 + base)
# End record whose entry count lies (one more than the directory holds).
eocd = base.rfind(b"PK\x05\x06")
lying = bytearray(base)
struct.pack_into("<HH", lying, eocd + 8, 4, 4)
open(f"{out}/edge-lying-count.zip", "wb").write(bytes(lying))
# Stored entries behind data descriptors, as streaming writers (no seeking back) make them.
import io
class Unseekable(io.RawIOBase):
    def __init__(self): self.data = bytearray()
    def writable(self): return True
    def seekable(self): return False
    def write(self, b): self.data += b; return len(b)
sink = Unseekable()
with zipfile.ZipFile(sink, "w") as z:
    with z.open("stream.bin", "w") as f:
        f.write(text)
open(f"{out}/edge-stored-descriptor.zip", "wb").write(bytes(sink.data))
EOF
fi
if [ -n "$cli" ] && [ -x "$cli" ]; then
  "$cli" backup -o "$out/stashwick-fast.swk" "$src" >/dev/null 2>&1 || true
  "$cli" backup --small -o "$out/stashwick-small.swk" "$src" >/dev/null 2>&1 || true
  if [ -f "$out/stashwick-small.swk" ]; then
    size=$(stat -c %s "$out/stashwick-small.swk")
    head -c $((size - 30)) "$out/stashwick-small.swk" >"$out/stashwick-small-cut.swk"
  fi
fi
ls "$out" | wc -l
