// For tests that encrypt with another tool and then offer a wrong password: the classic
// (PKWARE) header lets a wrong password through by chance once in 256 entries, and then only
// the CRC finds it out. Such a test makes its archive again until no header accepts the wrong
// password, so that its outcome does not depend on the other tool's random bytes.
// Header-only; the including test links the engine.
#pragma once

#include <string>
#include <vector>

#include "engine/component/base_archiver.h"
#include "engine/crypto/traditional_cipher.h"
#include "engine/directory/dir_manager.h"
#include "engine/records/zip_records.h"
#include "platform/host_paths.h"
#include "platform/streams.h"
#include "tests/support/test_support.h"

namespace testing_support {

// Whether password passes the check byte of any classically encrypted entry of the archive.
inline bool AnyClassicHeaderAccepts(const std::string& hostArchive, const std::string& password) {
  const std::vector<uint8_t> bytes = ReadFileBytes(hostArchive);
  auto u16 = [&](size_t at) { return static_cast<uint16_t>(bytes[at] | bytes[at + 1] << 8); };
  engine::TZipArchiver zip;
  zip.FileName = platform::HostToEnginePath(hostArchive);
  zip.OpenStore(engine::kModeReadOnly);
  const engine::TZADirArray& items = zip.DirManager()->FEntries;
  for (int32_t i = 0; i < items.CountItems(); ++i) {
    const engine::TDirItem& item = items.ItemRef(i);
    if ((item.Header.Flags & engine::kFlagEncrypted) == 0 ||
        item.Header.Method == engine::kMethodAes)
      continue;
    const size_t local = item.LocalHeaderPos();
    const uint32_t crc = u16(local + 14) | static_cast<uint32_t>(u16(local + 16)) << 16;
    const size_t header = local + 30 + u16(local + 26) + u16(local + 28);
    platform::TMemoryStream stream;
    stream.Bytes().assign(bytes.begin() + header, bytes.begin() + header + 12);
    engine::TZATraditionalKeys keys;
    if (engine::CheckTraditionalHeader(stream, password, keys, crc, u16(local + 10),
                                       u16(local + 6)))
      return true;
  }
  return false;
}

}  // namespace testing_support
