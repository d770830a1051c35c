// What a backup leaves out by the user's rules: patterns over the names a backup stores,
// folders marked as caches, files above a size, and whatever lies on another file system
// than the folder being backed up. TLeaveOutRules is plain data a saved job keeps as it is;
// TLeaveOut applies it to the entries a backup's file search meets.
// Threading: a TLeaveOut is used by one thread at a time.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/file_facts.h"

namespace jobs {

struct TLeaveOutRules {
  // Masks over stored names, in the restore's pattern language (C:/home/ann/*.tmp, *.o, or a
  // folder's path ending in "/*" for everything below it). Default: none.
  std::vector<std::u16string> Patterns;
  // Folders holding a valid CACHEDIR.TAG, and the home folder's .cache. Default: kept.
  bool Caches = false;
  // Files larger than this many bytes; negative: no limit (the default).
  int64_t LargerThan = -1;
  // Folders on another file system than the chosen folder they lie below. Default: kept.
  bool OneFileSystem = false;

  bool Any() const { return !Patterns.empty() || Caches || LargerThan >= 0 || OneFileSystem; }
};

// "750", "10K", "1.5M", "2G", "1T" (binary units; a trailing "B" or "iB" is allowed) -> bytes;
// nullopt for anything else.
std::optional<int64_t> ParseSize(const std::string& text);

class TLeaveOut {
 public:
  using TFactsFn = std::function<std::optional<platform::TFileFacts>(const std::u16string&)>;

  // facts: how an entry is examined; tests hand in their own to fake devices.
  explicit TLeaveOut(TLeaveOutRules rules, TFactsFn facts = platform::FileFactsOf);

  // The chosen folder the following entries lie below (engine form, ending in '\').
  void BeginFolder(const std::u16string& folder);

  struct TDecision {
    bool LeftOut = false;
    int64_t Size = 0;  // of a file left out, for the counts
  };
  // path: full engine path of an entry the search met, a folder's ending in '\'. A folder
  // left out takes everything below it along.
  TDecision Decide(const std::u16string& path, bool isFolder);

  // True when path lies below a folder left out so far.
  bool BelowLeftOut(const std::u16string& path) const;

 private:
  bool MatchesPattern(const std::u16string& path, bool isFolder) const;
  bool FolderLeftOut(const std::u16string& folder) const;

  TLeaveOutRules rules_;
  TFactsFn facts_;
  std::optional<uint64_t> root_device_;
  std::u16string home_cache_;                 // the home folder's .cache, engine form
  std::vector<std::u16string> left_folders_;  // each ending in '\'
};

}  // namespace jobs
