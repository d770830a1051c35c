/*
 * Reads and hashes every archive of a backup's state and reports what is damaged, missing or
 * unlisted. RunVerify gets the state and hands each archive to CheckArchive, which compares the
 * digests with the archive's own SHA256SUMS and leaves them, by run, in read; names that already
 * have a problem go to bad. For a set, CheckState then compares those digests with the catalogue,
 * so it must come after all archives were read. Problems are collected as lines, and the work goes
 * on past them; only an unreadable state or a cancel ends it early.
 */
#include "jobs/verify/verify_job.h"

#include <map>
#include <set>

#include "engine/catalogue/dir_array.h"
#include "engine/directory/dir_manager.h"
#include "jobs/backup_notes.h"
#include "jobs/verify/archive_reading.h"
#include "jobs/verify/checksum_list.h"
#include "platform/exception.h"
#include "platform/host_paths.h"
#include "platform/text.h"

namespace jobs::verify {

namespace {

using TDigests = std::map<std::u16string, engine::TSha256Digest>;

// Cuts after the last separator of either kind, so "C:\b\x.zip" gives "x.zip"; a path without one
// is returned whole.
std::string NameOf(const std::u16string& path) {
  const size_t slash = path.find_last_of(u"\\/");
  return platform::Utf16ToUtf8(slash == std::u16string::npos ? path : path.substr(slash + 1));
}

// Stored names use '/', while ShownPath is given the engine's backslash form.
std::string Shown(const std::u16string& stored) {
  std::u16string disk = stored;
  for (char16_t& c : disk) {
    if (c == u'/') c = u'\\';
  }
  return platform::Utf16ToUtf8(platform::ShownPath(disk));
}

std::string Why(const platform::Exception& e) {
  return platform::Utf16ToUtf8(platform::HostPathsInMessage(e.Message()));
}

// Reads every entry of one archive through the engine's checks; the digests of the entries
// that passed land in read, each problem in report. False when the run was cancelled.
bool CheckArchive(const std::u16string& path, const TVerifyRequest& request,
                  const TJobObserver& observer, TDigests& read, std::set<std::u16string>& bad,
                  TVerifyReport& report) {
  const std::string name = NameOf(path);
  // An optional, so that the archive can be opened inside the try and still be used after it.
  std::optional<TOpenArchive> open;
  try {
    open.emplace(path, request.Password, observer);
  } catch (const platform::Exception& e) {
    report.Problems.push_back("damaged archive: " + name + " (" + Why(e) + ")");
    // False is kept for a cancel. A damaged archive returns true so that RunVerify goes on to the
    // next one.
    return true;
  }
  ++report.ArchivesChecked;
  TJobArchiver& archiver = open->Archiver();
  // A rebuilt directory is reported, but its entries are still checked.
  if (archiver.DirectoryRebuilt())
    report.Problems.push_back("damaged archive: " + name +
                              " (its central directory is missing or damaged)");
  // Stays empty when the archive has no list or reading it throws. The entries are then still read
  // and hashed, and both comparisons with the list are skipped.
  std::optional<TDigests> sums;
  try {
    if (const auto text = open->ReadNote(kChecksumListName)) {
      int badLines = 0;
      sums = ReadChecksumList(*text, &badLines);
      if (badLines > 0)
        report.Problems.push_back("damaged: " + name + "'s SHA256SUMS (" +
                                  std::to_string(badLines) + " lines cannot be read)");
    } else {
      report.Notes.push_back(name + " has no SHA256SUMS: only the CRC of its files is checked");
    }
  } catch (const platform::Exception& e) {
    report.Problems.push_back("damaged: " + name + "'s SHA256SUMS (" + Why(e) + ")");
  }
  engine::TZADirArray& entries = archiver.DirManager()->FEntries;
  // A first pass over the directory totals the files and bytes, so the archiver knows the whole
  // work before any data is read.
  int64_t bytes = 0;
  int32_t files = 0;
  for (int32_t i = 0; i < entries.CountItems(); ++i) {
    if (entries.ItemRef(i).IsDirectory()) continue;
    ++files;
    bytes += static_cast<int64_t>(entries.ItemRef(i).UnpackedSize());
  }
  archiver.SetWork(files, bytes);
  for (int32_t i = 0; i < entries.CountItems(); ++i) {
    const engine::TDirItem& item = entries.ItemRef(i);
    if (item.IsDirectory()) continue;
    const std::u16string stored = item.StoredName;
    // The backup's own notes are read and counted like other entries, but not looked up in
    // SHA256SUMS. Their names are shown with the archive's, since each archive can hold notes of
    // the same name.
    const bool note = IsBackupNote(stored);
    const std::string shown = note ? name + "'s " + platform::Utf16ToUtf8(stored) : Shown(stored);
    std::optional<engine::TSha256Digest> digest;
    try {
      digest = open->Digest(i);
    } catch (const platform::Exception& e) {
      report.Problems.push_back("damaged: " + shown + " (" + Why(e) + ")");
      // Remembered so that CheckState does not name the same file a second time.
      bad.insert(stored);
      continue;
    }
    // Asked before the digest is judged, so a cancelled run adds no password line for the entry it
    // stopped at.
    if (archiver.CancelRequested()) {
      report.Cancelled = true;
      return false;
    }
    if (!digest) {
      report.Problems.push_back("not checked: " + shown + " (the password does not open it)");
      bad.insert(stored);
      continue;
    }
    ++report.FilesChecked;
    report.BytesChecked += static_cast<int64_t>(item.UnpackedSize());
    // Kept even when SHA256SUMS disagrees below; the entry in bad is what keeps CheckState from
    // reporting it again.
    read[stored] = *digest;
    if (note || !sums || LeftOutOfChecksumList(item)) continue;
    const auto listed = sums->find(stored);
    if (listed == sums->end()) {
      // Not put into bad: the data was read without error, so in a set the catalogue's digest
      // still gets to judge it.
      report.Problems.push_back("unlisted: " + shown + " (not in " + name + "'s SHA256SUMS)");
    } else if (listed->second != *digest) {
      report.Problems.push_back("damaged: " + shown + " (SHA-256 differs from SHA256SUMS)");
      bad.insert(stored);
    }
  }
  // The other direction: the loop above finds entries the list lacks, this one finds listed names
  // that the archive lacks.
  if (sums) {
    for (const auto& [stored, digest] : *sums) {
      if (!entries.FindExactName(stored) && !IsBackupNote(stored))
        report.Problems.push_back("missing: " + Shown(stored) + " (in SHA256SUMS, not in " +
                                  name + ")");
    }
  }
  return true;
}

// A set's state: every file's data where the catalogue says, with the catalogue's SHA-256.
void CheckState(const std::map<uint32_t, TDigests>& read,
                const std::map<uint32_t, std::set<std::u16string>>& bad, TVerifyReport& report) {
  const TBackupState& state = report.State;
  // Files per missing archive, so that each such archive gives one line with a count and not one
  // line per file.
  std::map<uint32_t, int32_t> unreachable;
  for (const TStateFile& file : state.Files) {
    if (file.Folder || !file.Sha256) continue;
    // A file's data may lie in the archive of an earlier run than the one checked, so the lookup
    // goes by DataRun.
    if (!state.Archives.count(file.DataRun)) {
      ++unreachable[file.DataRun];
      continue;
    }
    const auto runRead = read.find(file.DataRun);
    const auto runBad = bad.find(file.DataRun);
    if (runBad != bad.end() && runBad->second.count(file.StoredName)) continue;  // named already
    if (runRead == read.end()) continue;  // the archive itself could not be opened: named
    const auto found = runRead->second.find(file.StoredName);
    if (found == runRead->second.end()) {
      report.Problems.push_back("missing: " + file.HostPath + " (not in " +
                                NameOf(state.Archives.at(file.DataRun)) + ")");
    } else if (found->second != *file.Sha256) {
      report.Problems.push_back("damaged: " + file.HostPath +
                                " (SHA-256 differs from the catalogue)");
    }
  }
  // Added to the same counts: 2 files counted above and 3 paths here for one run give "its 5 files
  // cannot be checked".
  for (const auto& [run, paths] : state.InMissingArchives)
    unreachable[run] += static_cast<int32_t>(paths.size());
  for (const auto& [run, count] : unreachable) {
    // Without a known name the run number stands in, as in "missing archive: of run 7 (its 1 file
    // cannot be checked)".
    const auto named = state.MissingArchives.find(run);
    const std::string name = named != state.MissingArchives.end()
                                 ? platform::Utf16ToUtf8(named->second)
                                 : "of run " + std::to_string(run);
    report.Problems.push_back("missing archive: " + name + " (its " + std::to_string(count) +
                              (count == 1 ? " file cannot" : " files cannot") + " be checked)");
  }
  for (const std::string& lost : state.Lost)
    report.Problems.push_back("lost: " + lost + " (no readable catalogue describes it)");
}

}  // namespace

// Completed stays false when the state cannot be read or the run is cancelled. Damage that was
// found leaves it true, so a caller must look at Problems too.
TVerifyReport RunVerify(const TVerifyRequest& request, const TJobObserver& observer) {
  TVerifyReport report;
  std::u16string why;
  std::optional<TBackupState> state = ReadBackupState(request.Dest, request.At, request.Password, why);
  if (!state) {
    report.FatalMessage = why;
    return report;
  }
  // Moved into the report before the checks, because the loop below and CheckState both work on
  // report.State.
  report.State = std::move(*state);
  // Problems met while reading the state come first; the state keeps its own copy.
  report.Problems = report.State.Problems;
  std::map<uint32_t, TDigests> read;
  std::map<uint32_t, std::set<std::u16string>> bad;
  for (const auto& [run, path] : report.State.Archives) {
    try {
      // False means cancelled: the counts so far are kept, and CheckState is not run on digests
      // that are incomplete.
      if (!CheckArchive(path, request, observer, read[run], bad[run], report)) {
        report.FatalMessage = u"The verification was cancelled.";
        return report;
      }
    } catch (const platform::Exception& e) {
      report.Problems.push_back("damaged archive: " + NameOf(path) + " (" + Why(e) + ")");
      // The digests may be partial here. Without them CheckState passes over this run's files,
      // where it would otherwise call the unread ones missing.
      read.erase(run);
    }
  }
  // Only a set is compared with its catalogue; a single backup has been judged by its own
  // SHA256SUMS.
  if (report.State.IsSet) CheckState(read, bad, report);
  report.Completed = true;
  return report;
}

}  // namespace jobs::verify
