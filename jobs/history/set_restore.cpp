#include "jobs/history/set_restore.h"

#include <algorithm>
#include <map>
#include <set>
#include <unordered_map>
#include <vector>

#include "engine/paths/stored_names.h"
#include "engine/paths/wildcard.h"
#include "jobs/field_escape.h"
#include "jobs/history/backup_set.h"
#include "jobs/history/set_reader.h"
#include "jobs/restore_job.h"
#include "jobs/verify/backup_state.h"
#include "platform/host_paths.h"
#include "platform/text.h"

namespace jobs::history {

namespace {

std::u16string Number(uint64_t n) { return platform::Utf8ToUtf16(std::to_string(n)); }

// The stored name a backup gives a host path, a folder's with its trailing '/'.
std::u16string StoredNameOf(const std::string& path, bool folder) {
  std::u16string name = verify::StoredNameOfHostPath(path);
  if (folder && (name.empty() || name.back() != u'/')) name += u'/';
  return name;
}

bool IsFolder(const TFileVersion& v) { return (v.Mode & 0170000) == 0040000; }

// Whether a chosen pattern (an engine mask, as restore takes them) selects the stored name:
// a mask with a folder part against the whole name, a plain one against the file name.
bool Selected(const std::u16string& stored, const TRestoreRequest& request) {
  if (request.Patterns.empty() && request.Items.empty()) return true;
  const std::u16string disk = engine::DiskNameOf(stored);
  std::u16string bare = disk;
  while (bare.size() > 3 && bare.back() == u'\\') bare.pop_back();
  const std::u16string file = bare.substr(bare.find_last_of(u'\\') + 1);
  for (const std::u16string& pattern : request.Patterns) {
    const std::u16string mask = engine::DiskNameOf(pattern);
    const bool pathMask = mask.find(u'\\') != std::u16string::npos;
    if (engine::MatchNameMask(pathMask ? bare : file, mask)) return true;
  }
  for (const std::u16string& item : request.Items) {
    std::u16string chosen = engine::DiskNameOf(item);
    while (chosen.size() > 3 && chosen.back() == u'\\') chosen.pop_back();
    if (bare == chosen || bare.starts_with(chosen + u"\\")) return true;
  }
  return false;
}

// One restore pass: items of one archive, each at most once.
struct TPass {
  std::vector<std::u16string> Items;
  std::unordered_map<std::u16string, std::u16string> WriteAs;
  std::unordered_map<std::u16string, TStateMetadata> Metadata;
  std::vector<std::string> Paths;  // the state's paths it restores
};

// The folders of one archive, restored again once every pass is done: a later pass that
// makes something inside a folder moves the time an earlier pass gave it.
struct TFolderRound {
  std::vector<std::u16string> Items;
  std::unordered_map<std::u16string, TStateMetadata> Metadata;
};

void Merge(TJobResult& into, TJobResult&& pass) {
  into.ItemsDone += pass.ItemsDone;
  into.FilesDone += pass.FilesDone;
  into.BytesDone += pass.BytesDone;
  into.FilesSelected += pass.FilesSelected;
  into.ArchiveSize += pass.ArchiveSize;
  into.DirectoryRebuilt = into.DirectoryRebuilt || pass.DirectoryRebuilt;
  if (into.HoldingFolder.empty()) into.HoldingFolder = pass.HoldingFolder;
  into.HeldFiles += pass.HeldFiles;
  for (auto& v : pass.Outcomes) into.Outcomes.push_back(std::move(v));
  for (auto& v : pass.Skipped) into.Skipped.push_back(std::move(v));
  for (auto& v : pass.Notes)
    if (std::find(into.Notes.begin(), into.Notes.end(), v) == into.Notes.end())
      into.Notes.push_back(std::move(v));
  for (auto& v : pass.NotRestored) into.NotRestored.push_back(std::move(v));
}

std::u16string Shown(const std::string& path) { return platform::Utf8ToUtf16(path); }

}  // namespace

bool SelectsPath(const std::string& path, const TRestoreRequest& request) {
  return Selected(StoredNameOf(path, false), request);
}

std::optional<uint32_t> RunAt(const TSetContents& set, const std::string& at, std::u16string& why) {
  if (at.empty()) {
    if (const uint32_t latest = set.LatestReadable(); latest != 0) return latest;
    why = u"No catalogue of the set can be read.";
    return std::nullopt;
  }
  if (uint32_t run = 0; ParseNumberField(at, run)) {
    if (set.RunArchive(run)) return run;
    why = u"The set has no run " + platform::Utf8ToUtf16(at) + u".";
    return std::nullopt;
  }
  // Times compare as text: a shorter one stands for the end of the day, hour or minute.
  std::string limit = at;
  if (limit.size() >= 10 && limit.size() < 30 && limit.back() != 'Z') limit += "~";
  std::optional<uint32_t> found;
  for (const auto& [run, catalogue] : set.Catalogues)
    if (catalogue.Started <= limit) found = run;
  if (!found) why = u"The set has no run at or before " + platform::Utf8ToUtf16(at) + u".";
  return found;
}

TJobResult RunSetRestore(const TRestoreRequest& request, const std::string& at,
                         const TSettings& settings, const TJobObserver& observer) {
  TJobResult result;
  const std::string password =
      request.Password.empty() ? settings.RestorePassword : request.Password;
  const TSetContents set = ReadSet(request.ArchivePath, password);
  if (set.Runs.empty()) {
    result.FatalMessage = u"There is no backup set at \"" +
                          platform::ShownPath(request.ArchivePath) + u"\".";
    return result;
  }
  std::u16string why;
  const std::optional<uint32_t> run = RunAt(set, at, why);
  if (run && !set.Catalogues.contains(*run))
    why = u"The catalogue of run " + Number(*run) + u" cannot be read, so its state cannot be restored.";
  if (!run || !set.Catalogues.contains(*run)) {
    result.FatalMessage = why;
    for (const std::u16string& p : set.Problems) result.Skipped.push_back(p);
    return result;
  }
  const uint32_t chosen = *run;
  const TSetState state = ResolveState(set.Catalogues, chosen);
  for (const std::string& lost : state.Lost) {
    if (!Selected(StoredNameOf(lost, false), request)) continue;
    result.Skipped.push_back(u"Cannot restore \"" + Shown(lost) +
                             u"\": the catalogue that describes it cannot be read.");
  }

  // Passes by archive: an entry whose data serves several paths (a copied file) is read
  // once per path, in passes of their own.
  std::map<uint32_t, std::vector<TPass>> passes;
  std::map<uint32_t, std::unordered_map<std::u16string, size_t>> uses;
  std::map<uint32_t, TFolderRound> folderRounds;
  std::set<uint32_t> failedRuns;  // archives that could not be restored from: named once
  for (const TStateEntry& e : state.Entries) {
    const TFileVersion& v = e.Version;
    const bool folder = IsFolder(v);
    const std::u16string target = StoredNameOf(e.Path, folder);
    if (!Selected(target, request)) continue;
    const TSetRun* archive = set.RunArchive(v.DataRun);
    if (!archive) {
      result.Skipped.push_back(u"Cannot restore \"" + Shown(e.Path) + u"\": the backup of run " +
                               Number(v.DataRun) + u" that holds it is missing.");
      continue;
    }
    const std::u16string source =
        v.DataName.empty() ? target : StoredNameOf(v.DataName, folder);
    const size_t pass = uses[v.DataRun][source]++;
    std::vector<TPass>& list = passes[v.DataRun];
    if (list.size() <= pass) list.resize(pass + 1);
    TPass& p = list[pass];
    p.Items.push_back(source);
    if (source != target) p.WriteAs[source] = target;
    p.Metadata[source] = TStateMetadata{v.Mode, v.Uid, v.Gid, v.MtimeNs};
    p.Paths.push_back(e.Path);
    if (folder) {
      folderRounds[v.DataRun].Items.push_back(source);
      folderRounds[v.DataRun].Metadata[source] = p.Metadata[source];
    }
  }

  for (auto& [dataRun, list] : passes) {
    const TSetRun* archive = set.RunArchive(dataRun);
    for (TPass& pass : list) {
      TRestoreRequest sub = request;
      sub.ArchivePath = archive->Path;
      sub.Patterns.clear();
      sub.Items = std::move(pass.Items);
      sub.ItemsAlone = true;
      sub.WriteAs = std::move(pass.WriteAs);
      sub.StateMetadata = std::move(pass.Metadata);
      // One holding folder for the whole restore: one undo puts every replaced file back.
      sub.HoldingFolder = result.HoldingFolder;
      TJobResult done = RunRestore(sub, settings, observer);
      if (!done.Completed) {
        failedRuns.insert(dataRun);
        if (done.Cancelled) result.Cancelled = true;
        // What this archive was to give back is named; the other archives still restore.
        result.Skipped.push_back(u"The backup \"" + platform::ShownPath(archive->Path) +
                                 u"\" could not be restored from: " + done.FatalMessage);
        for (const std::string& path : pass.Paths)
          result.NotRestored.push_back(platform::HostToEnginePath(path));
      }
      Merge(result, std::move(done));
      if (result.Cancelled) break;
    }
    if (result.Cancelled) break;
  }
  const bool severalPasses = passes.size() > 1 || (!passes.empty() && passes.begin()->second.size() > 1);
  if (severalPasses && !request.DryRun && !result.Cancelled) {
    for (auto& [dataRun, round] : folderRounds) {
      if (failedRuns.contains(dataRun)) continue;
      TRestoreRequest sub = request;
      sub.ArchivePath = set.RunArchive(dataRun)->Path;
      sub.Patterns.clear();
      sub.Items = std::move(round.Items);
      sub.ItemsAlone = true;
      sub.StateMetadata = std::move(round.Metadata);
      sub.HoldingFolder = result.HoldingFolder;
      TJobResult done = RunRestore(sub, settings, observer);
      // The folders were counted by their first pass; only what went wrong is kept.
      for (auto& v : done.Skipped) result.Skipped.push_back(std::move(v));
      if (done.Cancelled) {
        result.Cancelled = true;
        break;
      }
    }
  }
  // A damaged archive loses its own files, named above; the run itself went to its end.
  result.Completed = !result.Cancelled;
  if (result.Cancelled) result.FatalMessage = u"The restore was cancelled.";
  return result;
}

}  // namespace jobs::history
