#include "engine/component/add_search.h"

#include <utility>

#include "engine/paths/path_primitives.h"
#include "engine/paths/resolve.h"
#include "engine/paths/wildcard.h"
#include "platform/error_text.h"
#include "platform/file_system.h"

namespace engine {

namespace {

constexpr uint32_t kAttrAnyFile = platform::kAttrArchive | platform::kAttrReadOnly |
                                  platform::kAttrHidden | platform::kAttrSystem;
constexpr uint32_t kAttrEveryEntry =
    platform::kAttrDirectory | platform::kAttrHidden | platform::kAttrSystem;

bool HasWildcard(const std::u16string& s) {
  return s.find_first_of(u"*?") != std::u16string::npos;
}
bool HasSeparator(const std::u16string& s) {
  return s.find_first_of(u"/\\") != std::u16string::npos;
}

}  // namespace

TAddSearch::TAddSearch(std::u16string workDir, uint32_t attrMask,
                       std::vector<std::u16string> exclusions, TTakeFn take, TMissFn miss)
    : work_dir_(std::move(workDir)),
      attr_mask_(attrMask),
      exclusions_(std::move(exclusions)),
      take_(std::move(take)),
      miss_(std::move(miss)) {}

bool TAddSearch::Excluded(const std::u16string& path, bool isFolder) const {
  for (const auto& mask : exclusions_)
    if (MatchPathMask(path, mask, isFolder, work_dir_)) return true;
  return false;
}

bool TAddSearch::Take(const platform::TSearchRec& rec, const std::u16string& folder,
                      bool isFolder) {
  const std::u16string dir = ResolvePath(folder, u"", work_dir_);
  std::u16string full = DirOrFallback(dir, work_dir_) + rec.Name;
  if (isFolder) full += u"\\";
  if (Excluded(full, isFolder)) return false;
  take_(full, rec, isFolder);
  return true;
}

void TAddSearch::SearchFolder(const std::u16string& dir, const std::u16string& mask, bool recurse) {
  const TResolvedMask resolved = ResolveMask(mask, dir, work_dir_);
  const std::u16string& pattern = resolved.Pattern;

  // A mask that is an absolute path to one existing file names just that file.
  if (pattern == mask && !HasWildcard(pattern) && platform::FileExists(pattern)) {
    platform::TDirSearch one;
    one.SetLinksAsEntries(links_as_entries_);
    platform::TSearchRec rec;
    if (one.First(pattern, kAttrAnyFile, rec)) {
      Take(rec, DirPart(pattern), false);
    } else if (one.Error() != 0) {
      Miss(pattern, u"cannot be examined: " + platform::CauseText(one.Error()));
    }
    return;
  }

  const uint32_t fileMask = attr_mask_ & ~platform::kAttrDirectory;
  {
    platform::TDirSearch files;
    files.SetLinksAsEntries(links_as_entries_);
    const std::u16string folder =
        DirOrFallback(ResolvePath(DirPart(pattern), u"", work_dir_), work_dir_);
    // The file pass sees every entry of the folder once; it alone tells what was missed.
    if (miss_) {
      files.SetLeftOutHandler([&](const std::u16string& name, const std::u16string& why, int) {
        if (!Excluded(folder + name, false)) Miss(folder + name, why);
      });
    }
    platform::TSearchRec rec;
    for (bool found = files.First(pattern, fileMask, rec); found; found = files.Next(rec)) {
      if ((rec.Attr & platform::kAttrDirectory) != 0) continue;
      const bool fits = (rec.Attr & fileMask) != 0 ||
                        (rec.Attr == 0 && (fileMask & kAttrAnyFile) == kAttrAnyFile);
      if (fits) Take(rec, DirPart(pattern), false);
    }
    if (files.Error() != 0)
      Miss(folder, u"cannot be listed: " + platform::CauseText(files.Error()));
  }

  if ((attr_mask_ & platform::kAttrDirectory) != 0 || recurse)
    SearchSubfolders(dir, mask, pattern, resolved.Plain, recurse);
}

void TAddSearch::SearchSubfolders(const std::u16string& dir, const std::u16string& mask,
                                  const std::u16string& pattern, bool plain, bool recurse) {
  std::u16string folder = DirPart(pattern);
  if (plain && ResolvePath(folder, u"", work_dir_).find(dir) == std::u16string::npos)
    folder = AddPathSeparator(dir);

  platform::TDirSearch subdirs;
  subdirs.SetLinksAsEntries(links_as_entries_);
  subdirs.SetFoldersOnly(true);  // the file pass has seen (and named) everything else
  // This pass looks at every entry again: only what it alone could not examine is new (a
  // subfolder it cannot see into would otherwise vanish from the backup without a word).
  subdirs.SetLeftOutHandler([&](const std::u16string& name, const std::u16string& why, int error) {
    if (error != 0 && !Excluded(folder + name, true)) Miss(folder + name, why);
  });
  platform::TSearchRec rec;
  for (bool found = subdirs.First(folder + u"*", kAttrEveryEntry, rec); found;
       found = subdirs.Next(rec)) {
    if ((rec.Attr & platform::kAttrDirectory) == 0 || rec.Name == u"." || rec.Name == u"..")
      continue;
    const std::u16string path = folder + rec.Name;
    if (Excluded(path, true)) continue;
    const std::u16string sub = path + u"\\";

    if ((attr_mask_ & platform::kAttrDirectory) != 0 &&
        (MatchWildcard(path, pattern, true) || MatchWildcard(path + u".", pattern, true))) {
      // Taken or declined, a matching folder is searched unless an exclusion left it out.
      if (Take(rec, folder, true)) SearchFolder(sub, FileNamePart(mask), true);
      continue;
    }
    if (!recurse) continue;
    if (HasSeparator(mask)) {
      if (!HasWildcard(mask)) continue;
      SearchFolder(sub, FileNamePart(pattern), true);
    } else {
      SearchFolder(sub, mask, true);
    }
  }
  // Named as the file pass names it, so a folder that fails both times is named once.
  if (subdirs.Error() != 0)
    Miss(DirOrFallback(ResolvePath(folder, u"", work_dir_), work_dir_),
         u"cannot be listed: " + platform::CauseText(subdirs.Error()));
}

void TAddSearch::Miss(const std::u16string& path, const std::u16string& why) {
  // The same entry can fail in both passes; it is named once.
  if (miss_ && missed_.insert(path).second) miss_(path, why);
}

}  // namespace engine
