// Directory enumeration with a wildcard and an attribute filter (FindFirst/FindNext).
// Entries with the hidden, system or directory attribute are returned only when the filter
// holds that attribute; "." and ".." are never returned. The wildcard applies to the last
// component of the pattern: '*' any run, '?' one character, "*.*" everything, compared
// without regard to case. Symbolic links report their target; dangling links, links to
// folders, pipes, sockets and devices are left out (reading one could block a backup), each
// told to the left-out handler when one is set. With links as entries, every symbolic link is
// reported as itself (Link set, never a folder) instead, whatever it points to. One object holds
// one open directory handle; not shared.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/file_facts.h"

namespace platform {

struct TSearchRec {
  std::u16string Name;  // engine-form name (lossless mapping of the host name)
  uint32_t Attr = 0;
  uint64_t Size = 0;
  int32_t Time = 0;  // last-write time as a packed local DOS date-time
  bool Link = false;  // a symbolic link reported as itself (its size is its target's length)
  // What the search's own look at the entry told, when it looked without following a link
  // (links reported as entries, on a host that gives these facts); else empty.
  std::optional<TFileFacts> Facts;
};

class TDirSearch {
 public:
  // Told the engine-form name of each matching entry left out, and why ("a named pipe");
  // systemError is the errno when the entry could not be examined, else 0.
  using TLeftOutFn = std::function<void(const std::u16string& name, const std::u16string& why,
                                        int systemError)>;

  TDirSearch();
  ~TDirSearch();
  TDirSearch(const TDirSearch&) = delete;
  TDirSearch& operator=(const TDirSearch&) = delete;

  // Starts a search of pattern (e.g. C:\data\*.*). False when nothing matches.
  bool First(const std::u16string& pattern, uint32_t attrFilter, TSearchRec& rec);
  // The next match; false at the end.
  bool Next(TSearchRec& rec);
  void Close();

  // Set before First; entries that match but are left out are told to it.
  void SetLeftOutHandler(TLeftOutFn handler) { left_out_ = std::move(handler); }
  // Set before First: report symbolic links as entries of their own, never following one.
  void SetLinksAsEntries(bool value) { links_as_entries_ = value; }
  // Set before First: only folders are wanted. Entries the folder lists as something else
  // (a file, a pipe) are passed over without being examined or told to the left-out handler.
  void SetFoldersOnly(bool value) { folders_only_ = value; }
  // The errno of a folder that could not be opened or read to its end; 0 when it was (an
  // empty result is then really empty).
  int Error() const { return error_; }

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  TLeftOutFn left_out_;
  bool links_as_entries_ = false;
  bool folders_only_ = false;
  int error_ = 0;
};

}  // namespace platform
