// Archives of entries under any compression method, assembled with the test ZIP builder and
// read through the component.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tests/engine/component/extract_fixture.h"
#include "tests/engine/directory/zip_builder.h"

namespace engine::test {

// One entry: packed data under a method, recorded with the plain data's CRC-32 and size
// unless a fault says otherwise.
struct TPacked {
  std::string Name;
  uint16_t Method = 0;
  uint16_t Flags = 0;
  Bytes Packed;
  uint32_t Crc = 0;
  uint32_t Size = 0;
};

// Builds the entries as stored ones, then sets method, flags, CRC-32 and uncompressed size in
// their local and central headers.
inline Bytes BuildMethodZip(const std::vector<TPacked>& entries) {
  std::vector<TTestEntry> raw;
  for (const TPacked& e : entries)
    raw.push_back({e.Name, std::string(e.Packed.begin(), e.Packed.end())});
  TBuilt built = BuildZip(raw);
  Bytes& a = built.Archive;
  size_t central = built.DirStart;
  for (size_t i = 0; i < entries.size(); ++i) {
    const TPacked& e = entries[i];
    const size_t local = built.LocalPositions[i];
    Put16(a, local + 6, e.Flags);
    Put16(a, local + 8, e.Method);
    Put32(a, local + 14, e.Crc);
    Put32(a, local + 22, e.Size);
    Put16(a, central + 8, e.Flags);
    Put16(a, central + 10, e.Method);
    Put32(a, central + 16, e.Crc);
    Put32(a, central + 24, e.Size);
    central += 46 + Get16(a, central + 28) + Get16(a, central + 30) + Get16(a, central + 32);
  }
  return a;
}

class MethodEntries : public ExtractFixture {
 protected:
  // The archives are built here, not by python: nothing to skip.
  void SetUp() override {}
  void Open(const std::vector<TPacked>& entries) {
    testing_support::WriteFileBytes(ZipHost(), BuildMethodZip(entries));
    OpenZip();
  }
  // Extracts everything below a fresh folder; its host path.
  std::string ExtractAll() {
    zip_.BaseDir = MakeOutDir();
    zip_.ExtractMatching(u"*.*", 63, u"");
    return tmp_.Host("out");
  }
};

}  // namespace engine::test
