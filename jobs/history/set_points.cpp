/*
 * Derives what a front end shows from catalogues already read: a restore point for each run, the
 * versions of one path, and a state as an archive listing. The first two rest on the same rule: a
 * record with a version was described by that run, and one without refers back to the run that
 * did. IsBackupSet stands apart, as it looks at the disk itself.
 */
#include "jobs/history/set_points.h"

#include "engine/catalogue/dir_array.h"
#include "engine/component/base_archiver.h"
#include "engine/directory/dir_manager.h"
#include "engine/paths/dos_time.h"
#include "jobs/history/backup_set.h"
#include "jobs/job_archiver.h"
#include "jobs/verify/backup_state.h"

namespace jobs::history {

namespace {

// The mask keeps the file type bits of a POSIX mode: 0040755 gives 0040000, a folder, and 0100644
// gives 0100000, a regular file.
bool IsFolder(const TFileVersion& v) { return (v.Mode & 0170000) == 0040000; }

}  // namespace

std::vector<TRestorePoint> RestorePoints(const TSetContents& set) {
  std::vector<TRestorePoint> points;
  for (const TSetRun& run : set.Runs) {
    TRestorePoint point;
    point.Run = run.Run;
    point.Path = run.Path;
    // A run without a readable catalogue still gets its point, with Readable false and no start
    // time.
    if (const auto it = set.Catalogues.find(run.Run); it != set.Catalogues.end()) {
      point.Readable = true;
      point.Started = it->second.Started;
      const TRecordList& records = it->second.Records;
      for (size_t i = 0; i < records.size(); ++i)
        if (records.HasVersion(i) && !IsFolder(records.VersionAt(i))) ++point.FilesChanged;
    }
    points.push_back(std::move(point));
  }
  return points;
}

// If run 1 describes the path, run 2 refers back to run 1 and run 3 describes it anew, the result
// is run 1 with StateRuns 1 and 2, then run 3 with StateRuns 3.
std::vector<TVersionOfFile> VersionsOf(const TSetContents& set, const std::string& path) {
  std::vector<TVersionOfFile> versions;
  for (const auto& [run, catalogue] : set.Catalogues) {
    const std::optional<size_t> at = catalogue.Records.Find(path);
    if (!at || !catalogue.Records.HasVersion(*at)) continue;
    TVersionOfFile version{run, catalogue.Started, catalogue.Records.VersionAt(*at), {}};
    // A later state has it when its catalogue refers back to this run for the path.
    for (const auto& [later, other] : set.Catalogues) {
      if (later < run) continue;
      const std::optional<size_t> there = other.Records.Find(path);
      if (!there) continue;
      if (later == run || (!other.Records.HasVersion(*there) &&
                           other.Records.DescribedInAt(*there) == run))
        version.StateRuns.push_back(later);
    }
    versions.push_back(std::move(version));
  }
  return versions;
}

std::vector<TListedItem> StateListing(const TSetState& state) {
  std::vector<TListedItem> items;
  items.reserve(state.Entries.size());
  for (const TStateEntry& e : state.Entries) {
    TListedItem item;
    item.Name = verify::StoredNameOfHostPath(e.Path);
    const bool folder = IsFolder(e.Version);
    if (folder && (item.Name.empty() || item.Name.back() != u'/')) item.Name += u'/';
    item.Size = folder ? 0 : e.Version.Size;
    item.Mode = e.Version.Mode;
    item.Uid = e.Version.Uid;
    item.Gid = e.Version.Gid;
    int64_t seconds = e.Version.MtimeNs / 1000000000;
    // Division rounds toward zero, so a time before 1970 with a fraction is moved down:
    // -1500000000 ns gives -1, then -2 seconds.
    if (e.Version.MtimeNs < 0 && e.Version.MtimeNs % 1000000000 != 0) --seconds;
    item.DosDateTime = engine::DosTimeOfUtc(seconds);
    items.push_back(std::move(item));
  }
  return items;
}

bool IsBackupSet(const std::u16string& path) {
  const std::vector<TSetRun> runs = FindSetRuns(path);
  if (runs.empty()) return false;
  // A later run beside the archive settles it without opening anything.
  if (runs.back().Run > 1) return true;
  try {
    engine::TZipArchiver archiver;
    archiver.FileName = path;
    archiver.OpenOnlyNames = {kCatalogueEntryName};
    archiver.OpenStore(engine::kModeReadOnly);
    // The entry's presence is enough; its text is not read here.
    const bool found = archiver.DirManager()->FEntries.FindExactName(kCatalogueEntryName).has_value();
    archiver.CloseStore();
    return found;
  } catch (...) {
    return false;
  }
}

}  // namespace jobs::history
