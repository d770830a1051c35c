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

#include "jobs/history/record_list.h"

namespace jobs::history {

// The name of the catalogue entry at the root of every archive of a set.
inline constexpr char16_t kCatalogueEntryName[] = u"stashwick-catalogue.txt";
inline constexpr int kCatalogueVersion = 1;

struct TCatalogue {
  uint32_t Run = 0;
  std::string Started;                           // UTC, "2026-12-17T10:00:00.000000000Z"
  std::map<uint32_t, std::string> ArchiveNames;  // run -> archive file name
  TRecordList Records;                           // sorted by Path, one per path
  bool operator==(const TCatalogue&) const = default;
};

// The text form. Records are written in the order held (callers keep them sorted).
std::string WriteCatalogue(const TCatalogue& catalogue);
// Its first lines (format, run, archives), and one record's line appended to out (version
// null for a `=` record), for a writer that makes the text a piece at a time.
std::string CatalogueHead(uint32_t run, const std::string& started,
                          const std::map<uint32_t, std::string>& archiveNames);
void AppendRecordLine(std::string& out, std::string_view path, const TFileVersion* version,
                      uint32_t describedIn);

// Reads the text form; nullopt with why set when it is not a catalogue this version can read
// (another format, a later version, a damaged line).
std::optional<TCatalogue> ReadCatalogue(std::string_view text, std::string& why);

// ReadCatalogue over text that arrives in pieces (an entry as it is inflated): only the line
// being read is held apart from the catalogue itself.
class TCatalogueReader {
 public:
  // The next bytes of the text, cut anywhere.
  void Feed(std::string_view bytes);
  // The catalogue once the text is whole; as ReadCatalogue says.
  std::optional<TCatalogue> Finish(std::string& why);

 private:
  // False once the text is found damaged (why_ says where).
  bool Line(std::string_view line);

  TCatalogue catalogue_;
  std::string partial_;  // a line cut by the end of the last piece
  std::string why_;
  size_t line_number_ = 0;
  bool saw_run_ = false;
  bool failed_ = false;
};

}  // namespace jobs::history
