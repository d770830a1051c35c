// Test helpers for writing archives: a backup-style archiver on a temporary archive file,
// and a small reader of what was written (end record, central headers, local headers) that
// works straight from the bytes, independent of the engine's directory reader.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/component/base_archiver.h"
#include "engine/records/byte_io.h"
#include "engine/records/zip_records.h"
#include "platform/host_paths.h"
#include "tests/support/test_support.h"

namespace engine::test {

inline std::u16string EnginePath(const std::string& host) {
  return platform::HostToEnginePath(host);
}

// The backup job's settings: full path with drive, Zip64 always, Unicode and OEM names.
// Opens arc.FileName as an existing archive (made empty first when missing): read and write
// with others allowed to read, so the test can read the file between commits. A new archive
// is held without any sharing until it is closed, and Windows enforces that.
inline void OpenForReadingAlongside(TZipArchiver& arc) {
  arc.OpenStore();
  arc.CloseStore();
  arc.OpenStore();
}

inline void UseBackupSettings(TZipArchiver& arc, TZACompressionLevel level) {
  arc.SetCompressionLevel(level);
  arc.Options.StorePath = TZAStorePathMode::spFullPathWithDrive;
  arc.Zip64Mode = TZip64Mode::zmAlways;
}

// Opens (creating when missing) archive, adds everything below folder, closes.
inline void AddFolder(TZipArchiver& arc, const std::string& archive, const std::string& folder,
                      const std::u16string& mask = u"*.*", int32_t attr = 63) {
  arc.FileName = EnginePath(archive);
  if (!arc.IsOpen()) arc.OpenStore();
  arc.BaseDir = EnginePath(folder);
  arc.AddMatching(mask, attr, u"");
}

struct ZipEntryView {
  TCentralFileHeader central;
  std::vector<uint8_t> centralName, centralExtra;
  uint64_t centralPos = 0, localPos = 0, dataPos = 0;
  TLocalFileHeader local;
  std::vector<uint8_t> localName, localExtra;
  uint64_t packedSize = 0;  // from the central Zip64 block when marked
};

struct ZipView {
  bool ok = false;
  uint64_t dirOffset = 0, dirSize = 0;
  std::vector<ZipEntryView> entries;
};

inline uint64_t ReadU(const std::vector<uint8_t>& b, uint64_t at, int width) {
  uint64_t v = 0;
  for (int i = width - 1; i >= 0; --i) v = (v << 8) | b.at(at + i);
  return v;
}

// Parses an archive with no comment and no Zip64 end records.
inline ZipView ParseZip(const std::vector<uint8_t>& b) {
  ZipView view;
  if (b.size() < 22) return view;
  const uint64_t end = b.size() - 22;
  if (ReadU(b, end, 4) != kEndRecordSig) return view;
  const uint64_t count = ReadU(b, end + 10, 2);
  view.dirSize = ReadU(b, end + 12, 4);
  view.dirOffset = ReadU(b, end + 16, 4);
  uint64_t at = view.dirOffset;
  for (uint64_t i = 0; i < count; ++i) {
    ZipEntryView e;
    e.centralPos = at;
    ByteReader r(std::span<const uint8_t>(b).subspan(at, 46));
    e.central = *TCentralFileHeader::DecodeFrom(r);
    at += 46;
    e.centralName.assign(b.begin() + at, b.begin() + at + e.central.NameLength);
    at += e.central.NameLength;
    e.centralExtra.assign(b.begin() + at, b.begin() + at + e.central.ExtraLength);
    at += e.central.ExtraLength + e.central.CommentLength;
    e.localPos = e.central.LocalHeaderOffset;
    e.packedSize = e.central.CompressedSize;
    // Zip64 central block: present fields in order.
    for (uint64_t x = 0; x + 4 <= e.centralExtra.size();) {
      const uint64_t tag = ReadU(e.centralExtra, x, 2), len = ReadU(e.centralExtra, x + 2, 2);
      if (tag == 1) {
        uint64_t f = x + 4;
        if (e.central.UncompressedSize == kMarker32) f += 8;
        if (e.central.CompressedSize == kMarker32)
          e.packedSize = ReadU(e.centralExtra, f, 8), f += 8;
        if (e.central.LocalHeaderOffset == kMarker32) e.localPos = ReadU(e.centralExtra, f, 8);
      }
      x += 4 + len;
    }
    ByteReader lr(std::span<const uint8_t>(b).subspan(e.localPos, 30));
    e.local = *TLocalFileHeader::DecodeFrom(lr);
    const uint64_t name = e.localPos + 30;
    e.localName.assign(b.begin() + name, b.begin() + name + e.local.NameLength);
    e.localExtra.assign(b.begin() + name + e.local.NameLength,
                        b.begin() + name + e.local.NameLength + e.local.ExtraLength);
    e.dataPos = name + e.local.NameLength + e.local.ExtraLength;
    view.entries.push_back(std::move(e));
  }
  view.ok = at == view.dirOffset + view.dirSize;
  return view;
}

inline std::vector<uint8_t> Slice(const std::vector<uint8_t>& b, uint64_t from, uint64_t count) {
  return std::vector<uint8_t>(b.begin() + from, b.begin() + from + count);
}

// `unzip -t`, `7z t` and python's testzip on the archive; each missing tool skips its check.
inline void ExpectToolsAccept(const std::string& archive) {
  if (auto unzip = testing_support::FindTool("unzip")) {
    auto r = testing_support::Run({*unzip, "-t", archive});
    EXPECT_EQ(r.ExitCode, 0) << r.Output;
  }
  if (auto sz = testing_support::FindTool("7z")) {
    auto r = testing_support::Run({*sz, "t", archive});
    EXPECT_EQ(r.ExitCode, 0) << r.Output;
  }
  if (auto py = testing_support::Python()) {
    auto r = testing_support::Run({*py, "-c",
                                   "import sys,zipfile; z=zipfile.ZipFile(sys.argv[1]); "
                                   "bad=z.testzip(); sys.exit(1 if bad else 0)",
                                   archive});
    EXPECT_EQ(r.ExitCode, 0) << r.Output;
  }
}

}  // namespace engine::test
