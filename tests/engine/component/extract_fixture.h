// Fixture for the extraction suites: a temporary folder, an archive built there by python
// (zipfile, or a small raw writer for damaged layouts), a component opened on it, and
// recorders for the events extraction raises.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "engine/component/base_archiver.h"
#include "engine/errors/za_exception.h"
#include "platform/host_paths.h"
#include "platform/streams.h"
#include "tests/support/test_support.h"

namespace engine::test {

// Helpers every fixture script can call: raw_deflate(bytes), entry(...) and build(path,
// entries), a writer of plain local headers, central headers and an end record whose every
// field the caller may set, so a fixture can carry exactly the fault it is about.
inline constexpr const char* kZipPrelude = R"PY(
import os, struct, sys, zipfile, zlib
def raw_deflate(b, level=6):
    c = zlib.compressobj(level, zlib.DEFLATED, -15)
    return c.compress(b) + c.flush()
def entry(name, plain=b'', data=None, method=0, crc=None, usize=None, flags=0, time=0x6000,
          date=0x5821, attr=0x20, vneeded=20, extra=b''):
    if data is None:
        data = plain if method == 0 else raw_deflate(plain)
    return dict(name=name.encode('utf-8'), data=data, method=method,
                crc=zlib.crc32(plain) if crc is None else crc,
                usize=len(plain) if usize is None else usize, flags=flags, time=time,
                date=date, attr=attr, vneeded=vneeded, extra=extra)
def build(path, entries):
    out = bytearray(); cen = bytearray()
    for e in entries:
        off = len(out)
        out += struct.pack('<IHHHHHIIIHH', 0x04034b50, e['vneeded'], e['flags'], e['method'],
                           e['time'], e['date'], e['crc'], len(e['data']), e['usize'],
                           len(e['name']), len(e['extra']))
        out += e['name'] + e['extra'] + e['data']
        cen += struct.pack('<IHHHHHHIIIHHHHHII', 0x02014b50, 20, e['vneeded'], e['flags'],
                           e['method'], e['time'], e['date'], e['crc'], len(e['data']),
                           e['usize'], len(e['name']), len(e['extra']), 0, 0, 0, e['attr'], off)
        cen += e['name'] + e['extra']
    start = len(out); out += cen
    out += struct.pack('<IHHHHIIH', 0x06054b50, 0, 0, len(entries), len(entries), len(cen),
                       start, 0)
    open(path, 'wb').write(out)
ZIP = sys.argv[1]
ROOT = sys.argv[2]
)PY";

// The PKWARE traditional cipher, to make encrypted items in the fixture scripts.
inline constexpr const char* kZipCrypto = R"PY(
class Keys:
    def __init__(s, pw):
        s.k = [0x12345678, 0x23456789, 0x34567890]
        for c in pw: s.update(c)
    def update(s, b):
        k = s.k
        k[0] = zlib.crc32(bytes([b]), k[0] ^ 0xffffffff) ^ 0xffffffff
        k[1] = ((k[1] + (k[0] & 0xff)) * 134775813 + 1) & 0xffffffff
        k[2] = zlib.crc32(bytes([k[1] >> 24]), k[2] ^ 0xffffffff) ^ 0xffffffff
    def stream(s):
        t = (s.k[2] | 2) & 0xffff
        return ((t * (t ^ 1)) >> 8) & 0xff
    def encrypt(s, data):
        out = bytearray()
        for p in data:
            out.append(p ^ s.stream()); s.update(p)
        return bytes(out)
    def decrypt(s, data):
        out = bytearray()
        for c in data:
            p = c ^ s.stream(); s.update(p); out.append(p)
        return bytes(out)
def encrypted(name, plain, pw):
    crc = zlib.crc32(plain)
    blob = Keys(pw).encrypt(bytes(11) + bytes([crc >> 24]) + plain)
    return entry(name, plain, data=blob, flags=1, crc=crc)
)PY";

struct Failure {
  std::u16string FileName;
  int32_t NativeError = 0;
  int32_t ErrorCode = 0;
};

class ExtractFixture : public ::testing::Test {
 protected:
  // Every archive here is made by python's zipfile, a program of the Linux host: without it
  // (under Wine) the whole test is skipped, not only the step that makes the archive.
  void SetUp() override {
    if (!testing_support::Python()) GTEST_SKIP() << "python3 is not installed";
  }
  // Runs the python script body (after the prelude) with ZIP = the archive's host path and
  // ROOT = the temporary folder's host path.
  void MakeZip(const std::string& body) {
    auto python = testing_support::Python();
    if (!python) GTEST_SKIP() << "python3 is not installed";
    const std::string script = std::string(kZipPrelude) + body;
    const auto result = testing_support::Run({*python, "-c", script, ZipHost(), tmp_.Host()});
    ASSERT_EQ(result.ExitCode, 0) << result.Output;
  }
  std::string ZipHost() const { return tmp_.Host("test.zip"); }

  // Opens the archive and records failures (answered with failureAnswer).
  void OpenZip() {
    zip_.FileName = tmp_.Engine("test.zip");
    zip_.OpenStore();
    zip_.OnProcessFileFailure = [this](TZABaseArchiver&, const std::u16string& name,
                                       TZAProcessOperation, int32_t native, int32_t code,
                                       const std::u16string&, TZAAction& action) {
      failures_.push_back({name, native, code});
      action = failureAnswer_;
    };
  }

  // The expansion of item index into memory; the EZAException's native code, or -1.
  int ExpandToMemory(int32_t index, std::vector<uint8_t>& out) {
    platform::TMemoryStream target;
    int code = -1;
    try {
      zip_.ExtractItemToStream(index, target);
    } catch (const EZAException& e) {
      code = e.NativeError;
    }
    out = target.Bytes();
    return code;
  }

  // A folder below the temporary one, created; engine form with a trailing backslash.
  std::u16string MakeOutDir(const std::string& name = "out") {
    std::filesystem::create_directories(tmp_.Host(name));
    return tmp_.Engine(name + "/");
  }

  testing_support::TempDir tmp_;
  TZipArchiver zip_;
  std::vector<Failure> failures_;
  TZAAction failureAnswer_ = TZAAction::fxaIgnore;
};

}  // namespace engine::test
