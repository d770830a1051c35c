/*
 * Matches a backup's recorded entries against a fresh listing of the disk and turns each
 * difference into one line and one count. Walk first fills a map from host path to entry;
 * CompareWithDisk then takes out of that map each state entry it finds there, so what is left at
 * the end is on disk only. An entry present on both sides is tested for kind or size first, then
 * by a SHA-256 read from disk, and for metadata only when no content difference turned up. Lines
 * are gathered in a map, so their order does not depend on the order in which they were found.
 */
#include "jobs/verify/against_disk.h"

#include <map>
#include <optional>
#include <set>

#include "engine/crypto/sha256.h"
#include "engine/paths/dos_time.h"
#include "platform/dir_search.h"
#include "platform/entry_metadata.h"
#include "platform/exception.h"
#include "platform/file_system.h"
#include "platform/host_paths.h"
#include "platform/streams.h"
#include "platform/text.h"

namespace jobs::verify {

namespace {

struct TOnDisk {
  std::u16string EnginePath;
  bool Folder = false;
};

// Every entry below folder, by host path; links as themselves, never followed.
void Walk(const std::u16string& folder, std::map<std::string, TOnDisk>& found,
          std::vector<std::string>& unreadable) {
  platform::TDirSearch search;
  search.SetLinksAsEntries(true);
  platform::TSearchRec rec;
  constexpr uint32_t kAll = platform::kAttrReadOnly | platform::kAttrHidden |
                            platform::kAttrSystem | platform::kAttrDirectory |
                            platform::kAttrArchive;
  // Subfolders are collected here and entered only after the search is closed, so one search is
  // open at a time however deep the tree goes.
  std::vector<std::u16string> folders;
  for (bool more = search.First(folder + u"*", kAll, rec); more; more = search.Next(rec)) {
    const std::u16string path = folder + rec.Name;
    const std::optional<std::string> host = platform::HostPathOf(path);
    if (!host) continue;
    const bool isFolder = !rec.Link && (rec.Attr & platform::kAttrDirectory) != 0;
    found[*host] = {path, isFolder};
    if (isFolder) folders.push_back(path + u"\\");
  }
  if (search.Error() != 0) {
    const std::optional<std::string> host = platform::HostPathOf(folder);
    unreadable.push_back("unreadable: " + (host ? *host : platform::Utf16ToUtf8(folder)) +
                         " (the folder cannot be listed)");
  }
  search.Close();
  for (const std::u16string& below : folders) Walk(below, found, unreadable);
}

// The SHA-256 of a file's data, or of a link's target; nullopt with why when unreadable.
std::optional<engine::TSha256Digest> DiskDigest(const std::u16string& path,
                                                const platform::TEntryMetadata& meta,
                                                std::string& why) {
  engine::TSha256 sha;
  if (meta.IsLink()) {
    sha.Update(meta.LinkTarget.data(), meta.LinkTarget.size());
    return sha.Final();
  }
  try {
    platform::TFileStream file(path, platform::fmOpenRead | platform::fmShareDenyNone |
                                         platform::fmBackupSource);
    std::vector<uint8_t> buffer(1 << 16);
    for (;;) {
      const int64_t n = file.Read(buffer.data(), static_cast<int64_t>(buffer.size()));
      if (n <= 0) break;
      sha.Update(buffer.data(), static_cast<size_t>(n));
    }
  } catch (const platform::Exception& e) {
    why = platform::Utf16ToUtf8(platform::HostPathsInMessage(e.Message()));
    return std::nullopt;
  }
  return sha.Final();
}

// What of the metadata the state knows differs now: "mode, owner, mtime", or empty. A time
// kept to the second only is compared to the second, a DOS date-time to its two seconds; a
// folder's time is left alone (its content moves it).
std::string MetadataChanges(const TStateFile& then, const platform::TEntryMetadata& now) {
  std::string changes;
  const auto add = [&](const char* what) {
    if (!changes.empty()) changes += ", ";
    changes += what;
  };
  // What the state does not know cannot count as a change: mode 0 is skipped, and an owner id is
  // compared only where both sides have one.
  if (then.Mode != 0 && then.Mode != now.Unix.Mode) add("mode");
  if ((then.Uid && now.Unix.Uid && *then.Uid != *now.Unix.Uid) ||
      (then.Gid && now.Unix.Gid && *then.Gid != *now.Unix.Gid))
    add("owner");
  if (then.MtimeNs && !then.Folder && now.Unix.Modified) {
    const int64_t nowNs = now.Unix.Modified->Seconds * 1000000000LL + now.Unix.Modified->Nanos;
    // A recorded 5000000000 ns is a whole second, so a disk time of 5 s and 300 ns compares as 5
    // with 5 and is unchanged. A recorded 5000000001 ns is compared in full with 5000000300 and
    // gives "mtime".
    const bool secondsOnly = *then.MtimeNs % 1000000000LL == 0;
    const int64_t a = secondsOnly ? *then.MtimeNs / 1000000000LL : *then.MtimeNs;
    const int64_t b = secondsOnly ? now.Unix.Modified->Seconds : nowNs;
    if (a != b) add("mtime");
  } else if (then.DosTime && !then.Folder && now.Unix.Modified) {
    // Packed the way the backup packed it, so its two-second steps and local time agree.
    if (engine::DosTimeOfUtc(now.Unix.Modified->Seconds) != *then.DosTime) add("mtime");
  }
  return changes;
}

// The separator test keeps siblings out: for root "/home/ann", "/home/ann/a" passes, while
// "/home/annex/a" has 'e' where the separator must be. The root itself is not below itself.
bool Below(const std::string& path, const std::string& root) {
  return path.size() > root.size() && path.compare(0, root.size(), root) == 0 &&
         platform::IsHostSeparator(path[root.size()]);
}

}  // namespace

TDiskComparison CompareWithDisk(const TBackupState& state, const std::u16string& folder) {
  TDiskComparison result;
  std::string root = platform::HostPathOf(folder).value_or("/");
  while (root.size() > 1 && platform::IsHostSeparator(root.back())) root.pop_back();
  // Below wants the separator right after the root, so "/" becomes an empty prefix; with "/" kept,
  // "/etc" would be tested at its 'e' and refused.
  const std::string prefix = root == "/" ? "" : root;
  std::map<std::string, TOnDisk> disk;
  std::vector<std::string> unreadable;
  Walk(folder, disk, unreadable);
  std::map<std::string, std::string> lines;  // path -> line, for path order
  for (const std::string& line : unreadable) {
    // The key is the text after "unreadable: ", reason included, so it differs from the folder's
    // plain path and does not overwrite a line that the folder itself gets below.
    lines[line.substr(line.find(' ') + 1)] = line;
    ++result.Unreadable;
  }
  platform::TOwnerNames names;
  for (const TStateFile& then : state.Files) {
    if (!Below(then.HostPath, prefix)) continue;
    const auto now = disk.find(then.HostPath);
    if (now == disk.end()) {
      lines[then.HostPath] = "deleted: " + then.HostPath;
      ++result.Deleted;
      continue;
    }
    // A copy, because the erase on the next step ends the life of the map's element while its path
    // and kind are still needed.
    const TOnDisk onDisk = now->second;
    disk.erase(now);
    const std::optional<platform::TEntryMetadata> meta =
        platform::ReadEntryMetadata(onDisk.EnginePath, names);
    if (!meta) {
      lines[then.HostPath] = "unreadable: " + then.HostPath + " (it cannot be examined)";
      ++result.Unreadable;
      continue;
    }
    std::string content;
    // A link on disk has Folder false, so a file replaced by a link is compared here too, with the
    // link's target as its data. Where no SHA-256 is recorded, equal size is all that is asked of
    // the content.
    if (!then.Folder && !onDisk.Folder) {
      if (meta->Size != then.Size) {
        content = "size";
      } else if (then.Sha256) {
        std::string why;
        const auto digest = DiskDigest(onDisk.EnginePath, *meta, why);
        if (!digest) {
          lines[then.HostPath] = "unreadable: " + then.HostPath + " (" + why + ")";
          ++result.Unreadable;
          continue;
        }
        if (*digest != *then.Sha256) content = "SHA-256";
      }
    } else if (then.Folder != onDisk.Folder) {
      content = "kind";
    }
    if (!content.empty()) {
      lines[then.HostPath] = "changed: " + then.HostPath + " (content: " + content + ")";
      ++result.Changed;
      continue;
    }
    const std::string changes = MetadataChanges(then, *meta);
    if (!changes.empty()) {
      lines[then.HostPath] = "changed: " + then.HostPath + " (metadata: " + changes + ")";
      ++result.Metadata;
    } else {
      ++result.Same;
    }
  }
  // A backup without folder entries still holds the folders of its files.
  std::set<std::string> implied;
  for (const TStateFile& then : state.Files) {
    // Cuts the path at each separator from the right: "/home/ann/a.txt" adds "/home/ann", then
    // "/home", and stops before index 0. A parent already in the set had its own parents added
    // with it, so the climb can end there.
    for (size_t at = then.HostPath.size(); at-- > 1;) {
      if (!platform::IsHostSeparator(then.HostPath[at])) continue;
      if (!implied.insert(then.HostPath.substr(0, at)).second) break;
    }
  }
  for (const auto& [path, entry] : disk) {
    // Only a folder is excused; a file or link standing where the backup implies a folder is still
    // listed as new.
    if (entry.Folder && implied.count(path)) continue;
    lines[path] = "new: " + path;
    ++result.New;
  }
  for (auto& [path, line] : lines) result.Lines.push_back(std::move(line));
  return result;
}

}  // namespace jobs::verify
