// Directory enumeration with a wildcard and an attribute filter (FindFirst/FindNext).
// Entries with the hidden, system or directory attribute are returned only when the filter
// holds that attribute; "." and ".." are never returned. The wildcard applies to the last
// component of the pattern: '*' any run, '?' one character, "*.*" everything, compared
// without regard to case. Symbolic links report their target; dangling links, pipes,
// sockets and devices are left out (reading one could block a backup). One object holds one open
// directory handle; not shared.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace platform {

struct TSearchRec {
  std::u16string Name;  // engine-form name (lossless mapping of the host name)
  uint32_t Attr = 0;
  uint64_t Size = 0;
  int32_t Time = 0;  // last-write time as a packed local DOS date-time
};

class TDirSearch {
 public:
  TDirSearch();
  ~TDirSearch();
  TDirSearch(const TDirSearch&) = delete;
  TDirSearch& operator=(const TDirSearch&) = delete;

  // Starts a search of pattern (e.g. C:\data\*.*). False when nothing matches.
  bool First(const std::u16string& pattern, uint32_t attrFilter, TSearchRec& rec);
  // The next match; false at the end.
  bool Next(TSearchRec& rec);
  void Close();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace platform
