// The catalogue of one run of a backup set: every path of the tree at that run, each either
// described here (a version: metadata, SHA-256, the run whose archive holds its data) or
// referred to the catalogue of the run that described it. Its text form is an ordinary entry
// of the run's archive; docs/backup-sets.md has the format.
// Plain data; one thread at a time.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/crypto/sha256.h"

namespace jobs::history {

// The name of the catalogue entry at the root of every archive of a set.
inline constexpr char16_t kCatalogueEntryName[] = u"stashwick-catalogue.txt";
inline constexpr int kCatalogueVersion = 1;

using TSha256 = engine::TSha256Digest;

// One version of one path, as a `v` record holds it.
struct TFileVersion {
  uint32_t DataRun = 0;  // the run whose archive holds the data
  uint64_t Size = 0;
  uint32_t Mode = 0;  // st_mode
  uint32_t Uid = 0;
  uint32_t Gid = 0;
  int64_t MtimeNs = 0;
  int64_t CtimeNs = 0;
  uint64_t Inode = 0;
  std::optional<TSha256> Sha256;  // none for a folder
  std::string DataName;           // the entry's path in the data run's archive when not its own
  bool operator==(const TFileVersion&) const = default;
};

// One line of the catalogue: a version described here, or the run whose catalogue does.
struct TCatalogueRecord {
  std::string Path;                     // host path bytes
  std::optional<TFileVersion> Version;  // set: a `v` record
  uint32_t DescribedIn = 0;             // a `=` record: the run whose catalogue describes it
  bool operator==(const TCatalogueRecord&) const = default;
};

struct TCatalogue {
  uint32_t Run = 0;
  std::string Started;                           // UTC, "2026-12-17T10:00:00.000000000Z"
  std::map<uint32_t, std::string> ArchiveNames;  // run -> archive file name
  std::vector<TCatalogueRecord> Records;         // sorted by Path, one per path
  bool operator==(const TCatalogue&) const = default;
};

// The text form. Records are written in the order held (callers keep them sorted).
std::string WriteCatalogue(const TCatalogue& catalogue);

// Reads the text form; nullopt with why set when it is not a catalogue this version can read
// (another format, a later version, a damaged line).
std::optional<TCatalogue> ReadCatalogue(std::string_view text, std::string& why);

}  // namespace jobs::history
