/*
 * Removes the runs of a backup set that the rules do not keep, while the kept runs stay
 * restorable. RunPrune reads all catalogues, has the rules choose runs by local day, takes a print
 * of every archive's entries and gets a plan of what to remove, rewrite and move. RewriteArchive
 * then copies the entries that kept runs need out of the archives to be removed. All rewrites must
 * be in place before the first deletion, and the destination's own archive is replaced last. A dry
 * run takes no lock and returns once the plan is made and the space is reckoned.
 */
#include "jobs/history/prune.h"

#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <set>

#include "engine/catalogue/dir_array.h"
#include "engine/catalogue/dir_item.h"
#include "engine/directory/dir_manager.h"
#include "engine/paths/path_primitives.h"
#include "engine/paths/stored_names.h"
#include "engine/records/zip_records.h"
#include "jobs/backup_notes.h"
#include "jobs/backup_steps.h"
#include "jobs/history/backup_set.h"
#include "jobs/history/set_lock.h"
#include "jobs/history/set_reader.h"
#include "jobs/job_archiver.h"
#include "jobs/partial_archive.h"
#include "jobs/verify/archive_reading.h"
#include "jobs/verify/checksum_list.h"
#include "platform/exception.h"
#include "platform/file_facts.h"
#include "platform/file_system.h"
#include "platform/file_times.h"
#include "platform/host_paths.h"
#include "platform/temp_files.h"
#include "platform/text.h"

namespace jobs::history {

namespace {

constexpr uint16_t kZip64Block = 0x0001;  // holds positions, which differ between archives

std::u16string Number(uint64_t n) { return platform::Utf8ToUtf16(std::to_string(n)); }
std::u16string Quoted(const std::u16string& path) {
  return u"\"" + platform::ShownPath(path) + u"\"";
}

// The print is equal for two entries with the same checksum, method, flags, times, attributes,
// sizes and extra blocks. Blocks are taken in their stored order, so the same blocks in another
// order give another print.
TEntryPrint PrintOf(const engine::TDirItem& item) {
  TEntryPrint print;
  char fixed[96];
  // With the field widths of the ZIP format this comes to at most 86 characters, which fits the
  // buffer.
  std::snprintf(fixed, sizeof fixed, "%08x %u %u %u %u %u %llu %llu;", item.Header.Crc32,
                item.Header.Method, item.Header.Flags, item.Header.Date, item.Header.Time,
                item.Header.ExternalAttr, static_cast<unsigned long long>(item.PackedSize()),
                static_cast<unsigned long long>(item.UnpackedSize()));
  print = fixed;
  for (const engine::TExtraBlock& block : item.ExtraBlocks) {
    if (block.HeaderId == kZip64Block) continue;
    print += std::to_string(block.HeaderId) + ":";
    print.append(block.BlockData.begin(), block.BlockData.end());
    print += ';';
  }
  return print;
}

// A file that cannot be looked at counts as 0, so the sums of freed space go on without it.
int64_t SizeOf(const std::u16string& path) {
  const auto facts = platform::FileFactsOf(path);
  return facts ? static_cast<int64_t>(facts->DataSize) : 0;
}

// Writes run's archive anew beside it: its own entries and the moved ones copied as they are
// stored, its checksum list with the moved files added, the new catalogue; then puts it in
// place in one step. Raises what the engine and the file system raise; the old archive then
// stays as it was.
void RewriteArchive(const TPruneRewrite& rewrite, const std::map<uint32_t, std::u16string>& paths,
                    const std::string& password, const TJobObserver& observer,
                    TJobResult& result) {
  const std::u16string& path = paths.at(rewrite.Run);
  verify::TOpenArchive own(path, password);
  // One open archive for each run that gives entries, however many moves name it. They stay open
  // until the copying below is done.
  std::map<uint32_t, std::unique_ptr<verify::TOpenArchive>> sources;
  for (const TPruneMove& move : rewrite.Moves) {
    if (!sources.contains(move.From))
      sources[move.From] = std::make_unique<verify::TOpenArchive>(paths.at(move.From), password);
  }
  // Starts from the archive's present list, so the sums of its own entries carry over; without a
  // list it starts empty.
  std::map<std::u16string, engine::TSha256Digest> sums;
  if (const auto text = own.ReadNote(kChecksumListName)) sums = verify::ReadChecksumList(*text);

  // The new notes are encrypted as the old catalogue was (a password given only to read the
  // set, as the saved restore password is, never encrypts what was not).
  engine::TZADirArray& ownEntries = own.Archiver().DirManager()->FEntries;
  const std::optional<int32_t> oldCatalogue = ownEntries.FindExactName(kCatalogueEntryName);
  const bool encrypted =
      oldCatalogue && (ownEntries.ItemRef(*oldCatalogue).Header.Flags & engine::kFlagEncrypted) != 0;

  // The new archive is built under the partial's path. Until Commit below, any exception leaves
  // the old archive in place.
  TPartialArchive partial(path);
  TJobArchiver out(observer, result);
  TBackupRequest settings;
  settings.Password = encrypted ? password : std::string();
  settings.SmallMode = true;  // the notes are deflated as in every backup
  Configure(out, settings);
  out.FileName = partial.Path();
  out.OpenStore(engine::kModeCreate);
  out.BeginUpdate();
  try {
    const engine::TZADirArray& entries = own.Archiver().DirManager()->FEntries;
    for (int32_t i = 0; i < entries.CountItems(); ++i) {
      const std::u16string& name = entries.ItemRef(i).StoredName;
      // Both notes are written anew at the end, so copying the old ones would leave two entries of
      // the same name.
      if (name == kCatalogueEntryName || name == kChecksumListName) continue;
      out.AddStoredEntry(own.Archiver(), i);
    }
    for (const TPruneMove& move : rewrite.Moves) {
      engine::TZipArchiver& from = sources.at(move.From)->Archiver();
      const std::optional<int32_t> index =
          from.DirManager()->FEntries.FindExactName(move.StoredName);
      // A missing entry stops the prune while the archive it should come from still exists, as
      // deletions start only after all rewrites.
      if (!index) {
        throw platform::Exception(u"The entry \"" + move.StoredName + u"\" of " +
                                  Quoted(paths.at(move.From)) + u" cannot be found.");
      }
      out.AddStoredEntry(from, *index);
      const engine::TDirItem& item = from.DirManager()->FEntries.ItemRef(*index);
      // A move without a digest, or an entry the checksum list leaves out, is copied all the same
      // but gets no line in the list.
      if (move.Sha256 && !LeftOutOfChecksumList(item)) sums[move.StoredName] = *move.Sha256;
    }
    // Made after the moves, which add their sums to the list.
    const std::string list = ChecksumList(sums);
    out.AddBytesItem(kChecksumListName, {list.begin(), list.end()}, true);
    const std::string catalogue = WriteCatalogue(rewrite.Catalogue);
    out.AddBytesItem(kCatalogueEntryName, {catalogue.begin(), catalogue.end()}, true);
  } catch (...) {
    out.AbandonUpdate();
    throw;
  }
  out.EndUpdate();
  // A full disk and a cancel are asked for as states once the update has ended. Both must be
  // checked before Commit, or an incomplete archive would take the old one's place.
  if (out.DiskFull()) {
    throw platform::Exception(u"The disk is full: the new archive of run " + Number(rewrite.Run) +
                              u" " + Quoted(path) + u" could not be written.");
  }
  if (out.CancelRequested()) {
    result.Cancelled = true;
    throw platform::Exception(u"The prune was stopped.");
  }
  // The archive is finished and its file closed before Commit puts it in place.
  out.FinishStore();
  out.CloseStore();
  const std::u16string warning = partial.Commit();
  if (!warning.empty()) result.Notes.push_back(warning);
}

}  // namespace

// Turns a UTC start into the day on the local calendar, by which the rules choose.
// "2026-12-16T23:30:00.000000000Z" is 17 December where local time is an hour ahead of UTC.
std::optional<TRunDay> LocalDayOf(uint32_t run, const std::string& started) {
  int y = 0;
  unsigned mo = 0, d = 0, h = 0, mi = 0, s = 0;
  // The scan stops after the whole seconds; the fraction and the "Z" are not looked at.
  if (std::sscanf(started.c_str(), "%d-%u-%uT%u:%u:%u", &y, &mo, &d, &h, &mi, &s) != 6)
    return std::nullopt;
  using namespace std::chrono;
  const year_month_day ymd{year{y}, month{mo}, day{d}};
  // ok() refuses dates that do not exist, such as 30 February. Second 60 is let through for a leap
  // second.
  if (!ymd.ok() || h > 23 || mi > 59 || s > 60) return std::nullopt;
  const int64_t seconds = sys_seconds{sys_days{ymd}}.time_since_epoch().count() +
                          h * 3600 + mi * 60 + s;
  const platform::TLocalDateTime local = platform::LocalTimeOf(seconds);
  return TRunDay{run, local.Year, local.Month, local.Day};
}

// What was learned before a failure is still returned: result refers into report, and exceptions
// raised inside the try become its fatal message.
TPruneReport RunPrune(const TPruneRequest& request, const TJobObserver& observer) {
  TPruneReport report;
  TJobResult& result = report.Result;
  const std::u16string& dest = request.ArchivePath;
  // Counts the archives already replaced; the message on failure depends on it.
  size_t rewritten = 0;
  std::optional<TSetLock> lock;
  if (!request.DryRun) lock.emplace(dest);
  try {
    const TSetContents set = ReadSet(dest, request.Password);
    if (set.Runs.empty())
      throw platform::Exception(u"There is no backup set at " + Quoted(dest) + u".");
    // An unreadable catalogue could refer to data in any earlier run, so a single problem stops
    // the prune before the rules are asked.
    if (!set.Problems.empty()) {
      result.Skipped = set.Problems;
      throw platform::Exception(
          u"Nothing was pruned: what the runs need cannot be known while an archive of the set "
          u"cannot be read.");
    }
    std::vector<TRunDay> days;
    for (const TSetRun& run : set.Runs) {
      report.Archives[run.Run] = run.Path;
      const TCatalogue& catalogue = set.Catalogues.at(run.Run);
      report.Started[run.Run] = catalogue.Started;
      const auto day = LocalDayOf(run.Run, catalogue.Started);
      // A run without a day cannot be weighed by the rules, so the prune stops and does not guess.
      if (!day) {
        throw platform::Exception(u"Nothing was pruned: the start of run " + Number(run.Run) +
                                  u" in " + Quoted(run.Path) + u" cannot be read.");
      }
      days.push_back(*day);
    }
    report.Decisions = ChooseRuns(days, request.Rules);
    // The runs the rules keep. The plan may keep more, so the steps after it go by report.Plan.
    std::set<uint32_t> keep;
    for (const TKeepDecision& d : report.Decisions)
      if (d.Keep()) keep.insert(d.Run);

    TSetLayout layout;
    // Packed sizes, used only for the dry run's sum.
    std::map<uint32_t, std::map<std::u16string, int64_t>> packed;  // run -> entry -> bytes
    for (const TSetRun& run : set.Runs) {
      layout.Names[run.Run] = platform::Utf16ToUtf8(engine::FileNamePart(run.Path));
      // Opened inside the loop, so each archive is closed again before the next one and before any
      // is rewritten.
      verify::TOpenArchive open(run.Path, request.Password);
      const engine::TZADirArray& entries = open.Archiver().DirManager()->FEntries;
      auto& held = layout.Held[run.Run];
      for (int32_t i = 0; i < entries.CountItems(); ++i) {
        const engine::TDirItem& item = entries.ItemRef(i);
        held[item.StoredName] = PrintOf(item);
        packed[run.Run][item.StoredName] = static_cast<int64_t>(item.PackedSize());
      }
    }
    report.Plan = PlanPrune(set.Catalogues, layout, keep,
                            platform::Utf16ToUtf8(engine::FileNamePart(dest)));
    // A run kept only because one of its entries cannot move gets that reason added to its
    // decision. The name is shown as a host path where it has one, else as stored.
    for (TKeepDecision& d : report.Decisions) {
      const auto it = report.Plan.KeptForEntry.find(d.Run);
      if (it == report.Plan.KeptForEntry.end()) continue;
      const auto host = platform::HostPathOf(engine::DiskNameOf(it->second));
      d.Why.push_back("holds " + (host ? *host : platform::Utf16ToUtf8(it->second)) +
                      ", which cannot move to the next kept run");
    }

    // Measured before anything changes, to be compared with the sizes at the end.
    int64_t before = 0;
    for (const TSetRun& run : set.Runs) before += SizeOf(run.Path);
    if (request.DryRun) {
      // Removing 100 MB of archives from which 30 MB of entries move gives 70 MB freed. It is an
      // estimate: changes in the size of the notes and headers are not counted.
      for (const uint32_t run : report.Plan.Remove) report.Freed += SizeOf(report.Archives[run]);
      // What moves stays in the set.
      for (const TPruneRewrite& rw : report.Plan.Rewrites)
        for (const TPruneMove& m : rw.Moves) report.Freed -= packed[m.From][m.StoredName];
      result.Completed = true;
      return report;
    }

    // What an interrupted prune left half-written goes first (a partial archive of each).
    for (const TSetRun& run : set.Runs) TPartialArchive stale(run.Path);
    // Each archive is complete and in place before the next is begun, and counted only then. A
    // failure on the way leaves every archive due for removal still there.
    for (const TPruneRewrite& rw : report.Plan.Rewrites) {
      RewriteArchive(rw, report.Archives, request.Password, observer, result);
      ++rewritten;
    }
    // Nothing kept refers to the removed runs any more. Latest first: a removed run refers
    // only to earlier runs, so each one still there restores as before. The set's first
    // archive (DEST) goes last, replaced by the earliest kept run's: the set keeps its name.
    std::optional<uint32_t> destRun;
    // Found by file name, as the destination need not hold run 1: after an earlier prune it holds
    // the earliest run kept then.
    for (const TSetRun& run : set.Runs)
      if (engine::FileNamePart(run.Path) == engine::FileNamePart(dest)) destRun = run.Run;
    for (auto it = report.Plan.Remove.rbegin(); it != report.Plan.Remove.rend(); ++it) {
      const uint32_t run = *it;
      if (run == destRun) continue;
      // A failed deletion is reported and the loop goes on, since no kept run depends on that
      // archive.
      if (platform::DeleteFileAt(report.Archives[run])) {
        ++report.Deleted;
      } else {
        result.Skipped.push_back(u"Cannot delete " + Quoted(report.Archives[run]) + u" (run " +
                                 Number(run) + u"): " + platform::LastErrorText() +
                                 u". No kept run needs it any more.");
      }
    }
    // Taken from the plan and not from keep, which lacks the runs held back for an entry that
    // cannot move.
    const std::set<uint32_t> kept(report.Plan.Keep.begin(), report.Plan.Keep.end());
    // With runs 1 to 4 and runs 3 and 4 kept, the loop above deletes run 2; here run 3's archive
    // takes the destination's name, and run 1's archive goes with the replacement.
    if (destRun && !kept.contains(*destRun) && !kept.empty()) {
      const std::u16string& earliest = report.Archives[report.Plan.Keep.front()];
      if (!platform::ReplaceFileAt(earliest, dest)) {
        result.Skipped.push_back(u"Cannot move " + Quoted(earliest) + u" over " + Quoted(dest) +
                                 u": " + platform::LastErrorText() +
                                 u". Run the prune again to finish.");
      } else {
        // The replaced archive counts as a deleted one, so the example above gives 2.
        ++report.Deleted;
        if (!platform::TReplacementFile::FlushFolder(engine::DirPart(dest)))
          result.Notes.push_back(u"The set's folder could not be confirmed on disk: " +
                                 platform::LastErrorText() + u".");
      }
    }
    // The set is listed again because its files have changed names. An archive that could not be
    // deleted is still found, so its bytes are not counted as freed.
    int64_t after = 0;
    for (const TSetRun& run : FindSetRuns(dest)) after += SizeOf(run.Path);
    report.Freed = before - after;
    // Set even when a deletion or the final move failed; those are told in Skipped.
    result.Completed = true;
  } catch (...) {
    result.FatalMessage = Sentence(HandledErrorMessage());
    result.FatalMessage += rewritten == 0
                               ? u" The set was left as it was."
                               : u" Every state of the set still restores; run the prune again "
                                 u"to finish it.";
  }
  return report;
}

}  // namespace jobs::history
