// For tests that encrypt with another tool and then offer a wrong password: the classic
// (PKWARE) header lets a wrong password through by chance once in 256 entries, and then only
// the CRC finds it out. Such a test makes its archive again until no header accepts the wrong
// password, so that its outcome does not depend on the other tool's random bytes.
// Header-only; the including test links the engine.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "engine/component/base_archiver.h"
#include "engine/crypto/traditional_cipher.h"
#include "engine/directory/dir_manager.h"
#include "engine/records/byte_io.h"
#include "engine/records/zip_records.h"
#include "platform/host_paths.h"
#include "platform/streams.h"
#include "tests/support/test_support.h"

namespace testing_support {

// Whether password passes the check byte of any classically encrypted entry of the archive.
inline bool AnyClassicHeaderAccepts(const std::string& hostArchive, const std::string& password) {
  const std::vector<uint8_t> bytes = ReadFileBytes(hostArchive);
  engine::TZipArchiver zip;
  zip.FileName = platform::HostToEnginePath(hostArchive);
  zip.OpenStore(engine::kModeReadOnly);
  const engine::TZADirArray& items = zip.DirManager()->FEntries;
  for (int32_t i = 0; i < items.CountItems(); ++i) {
    const engine::TDirItem& item = items.ItemRef(i);
    if ((item.Header.Flags & engine::kFlagEncrypted) == 0 ||
        item.Header.Method == engine::kMethodAes)
      continue;
    const size_t at = item.LocalHeaderPos();
    engine::ByteReader reader{std::span<const uint8_t>(bytes).subspan(at)};
    const auto local = engine::TLocalFileHeader::DecodeFrom(reader);
    const size_t header = at + engine::kLocalHeaderSize + local->NameLength + local->ExtraLength;
    platform::TMemoryStream stream;
    stream.Bytes().assign(bytes.begin() + header,
                          bytes.begin() + header + engine::kTraditionalHeaderSize);
    engine::TZATraditionalKeys keys;
    if (engine::CheckTraditionalHeader(stream, password, keys, local->Crc32, local->Time,
                                       local->Flags))
      return true;
  }
  return false;
}

}  // namespace testing_support
