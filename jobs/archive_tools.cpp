/*
 * Runs the inspection jobs (list, find unmatched patterns, extract, test) by opening an archive
 * read-only, working through it and closing it. Guarded wraps each run and turns a missing archive
 * or an exception into a message in the result. Listing and pattern checks open the archive
 * without password answers, while extraction and testing go through Prepare, which supplies them.
 * A cancelled run is recorded by the job's body, and Guarded derives Completed from that
 * afterwards.
 */
#include "jobs/archive_tools.h"

#include <algorithm>

#include "engine/catalogue/dir_array.h"
#include "engine/directory/dir_manager.h"
#include "engine/errors/za_exception.h"
#include "engine/records/unix_fields.h"
#include "jobs/job_archiver.h"
#include "jobs/path_checks.h"
#include "jobs/restore_notes.h"
#include "jobs/restore_plan.h"
#include "jobs/work_scan.h"
#include "platform/exception.h"
#include "platform/file_system.h"
#include "platform/host_paths.h"
#include "platform/streams.h"

namespace jobs {

namespace {

// A stored name as the user knows it: host form for a name on drive C:.
std::u16string ShownName(std::u16string name) {
  // C:/home/a.txt becomes C:\home\a.txt here, the engine form in which ShownPath is given its
  // paths.
  for (char16_t& c : name) {
    if (c == u'/') c = u'\\';
  }
  return platform::ShownPath(name);
}

// Opens read-only with the request's password answers; callers catch what it raises.
void Prepare(TJobArchiver& archiver, const TInspectRequest& request) {
  archiver.SetPassword(request.Password);
  archiver.Options.Threads = request.Threads;
  // The callback holds its own copy of AskPassword, so it does not refer back to the request.
  archiver.OnPassword = [ask = request.AskPassword](engine::TZABaseArchiver&,
                                                    const std::u16string& name,
                                                    std::string& password, bool& skip) {
    // An empty AskPassword is tested first, since calling an empty std::function throws; the item
    // is then skipped. Otherwise a false answer skips it, and a true one leaves the next value to
    // try in password.
    skip = !ask || !ask(name, password);
  };
  archiver.FileName = request.ArchivePath;
  archiver.OpenStore(engine::kModeReadOnly);
}

// Completed becomes true only when work returns normally without having set Cancelled. Because
// work fills the same result, counts and skipped items noted before an exception are still
// returned.
template <typename Work>
TJobResult Guarded(const std::u16string& archivePath, Work work) {
  TJobResult result;
  if (auto missing = ArchiveMissingProblem(archivePath, u"archive")) {
    result.FatalMessage = std::move(*missing);
    return result;
  }
  try {
    work(result);
    result.Completed = !result.Cancelled;
  } catch (...) {
    // Has to be called inside the handler: it takes no argument and relies on the exception being
    // current.
    result.FatalMessage = HandledErrorMessage();
  }
  return result;
}

}  // namespace

TListResult ListArchive(const std::u16string& archivePath,
                        const std::vector<std::u16string>& patterns, bool withLinkTargets) {
  std::vector<TListedItem> items;
  TListResult list = ListArchive(archivePath, patterns, withLinkTargets,
                                 [&](const TListedItem& row) { items.push_back(row); });
  // The streaming overload leaves Items empty, so the collected rows are put in afterwards,
  // including those read before a failure.
  list.Items = std::move(items);
  return list;
}

// The callback runs inside Guarded, so an exception it throws ends the listing and is reported in
// FatalMessage like an engine error.
TListResult ListArchive(const std::u16string& archivePath,
                        const std::vector<std::u16string>& patterns, bool withLinkTargets,
                        const std::function<void(const TListedItem&)>& each) {
  TListResult list;
  TJobObserver none;
  const TJobResult result = Guarded(archivePath, [&](TJobResult& r) {
    TJobArchiver archiver(none, r);
    archiver.FileName = archivePath;
    archiver.OpenStore(engine::kModeReadOnly);
    MarkSelected(archiver, patterns, {});
    engine::TZADirArray& entries = archiver.DirManager()->FEntries;
    // One row is reused for every item: each field must be set again on every pass, and a receiver
    // that wants to keep a row must copy it.
    TListedItem row;
    for (int32_t i = 0; i < entries.CountItems(); ++i) {
      const engine::TDirItem& item = entries.ItemRef(i);
      if (!item.Marked) continue;
      row.Size = item.UnpackedSize();
      row.PackedSize = item.PackedSize();
      row.Method = item.DataMethod;
      row.Encrypted = (item.Header.Flags & 1) != 0;
      // Date goes in the high half and time in the low half: 0x5A21 and 0x6000 give 0x5A216000.
      // Widening to uint32_t first matters from 2044 on, when the date's top bit is set and
      // shifting a promoted int would overflow.
      row.DosDateTime = static_cast<int32_t>((uint32_t{item.Header.Date} << 16) | item.Header.Time);
      row.Crc32 = item.Header.Crc32;
      row.Attributes = item.Header.ExternalAttr;
      row.Name = item.StoredName;
      const platform::TUnixMetadata unix = engine::ReadUnixMetadata(
          item.ExtraBlocks, item.Header.VersionMadeBy, item.Header.ExternalAttr);
      row.Mode = unix.Mode;
      row.UserName = unix.UserName;
      row.GroupName = unix.GroupName;
      row.Uid = unix.Uid;
      row.Gid = unix.Gid;
      row.LinkTarget.clear();
      constexpr uint64_t kLongestTarget = 64 * 1024;
      // The size limit keeps an oversized entry marked as a link from being expanded into memory.
      // Encrypted links are passed over because a listing has no password to offer.
      if (withLinkTargets && (unix.Mode & platform::kModeTypeMask) == platform::kModeSymlink &&
          (item.Header.Flags & 1) == 0 && item.UnpackedSize() <= kLongestTarget) {
        // A target that cannot be read is shown as missing; test names the damage.
        try {
          platform::TMemoryStream target;
          archiver.ExtractItemToStream(i, target);
          // Assigned only once extraction has returned, so a failed read leaves the target empty
          // rather than partial.
          row.LinkTarget.assign(target.Bytes().begin(), target.Bytes().end());
        } catch (const engine::EZAException&) {
        } catch (const platform::Exception&) {
        }
      }
      each(row);
    }
    // Reached only after every selected row was handed over; if the run fails earlier, both fields
    // keep their defaults.
    list.DirectoryRebuilt = archiver.DirectoryRebuilt();
    list.CutEntries = archiver.CutEntries();
    archiver.CloseStore();
  });
  list.Completed = result.Completed;
  list.FatalMessage = result.FatalMessage;
  return list;
}

std::vector<size_t> PatternsMatchingNothing(const std::u16string& archivePath,
                                            const std::vector<std::u16string>& patterns) {
  std::vector<size_t> unmatched;
  TJobObserver none;
  Guarded(archivePath, [&](TJobResult& r) {
    TJobArchiver archiver(none, r);
    archiver.FileName = archivePath;
    archiver.OpenStore(engine::kModeReadOnly);
    const engine::TZADirArray& entries = archiver.DirManager()->FEntries;
    for (size_t p = 0; p < patterns.size(); ++p) {
      // Patterns are marked one at a time because a mark does not tell which pattern set it. If
      // only the second of three selects nothing, the answer is {1}.
      MarkSelected(archiver, {patterns[p]}, {});
      bool any = false;
      for (int32_t i = 0; i < entries.CountItems() && !any; ++i) any = entries.ItemRef(i).Marked;
      if (!any) unmatched.push_back(p);
    }
    archiver.CloseStore();
  });
  return unmatched;
}

TJobResult ExtractArchive(const TInspectRequest& request, const TRestoreRequest& choice,
                          const TJobObserver& observer) {
  return Guarded(request.ArchivePath, [&](TJobResult& result) {
    TRestoreArchiver archiver(observer, result, choice.KeepNewer);
    Prepare(archiver, request);
    archiver.BaseDir = choice.DestinationRoot;
    archiver.Options.FullPathsBelowBase = true;
    archiver.BatchReplacementFlushes = true;
    archiver.UnixRestore = UnixOptionsFor(choice, false);
    archiver.RestoreSelected(choice);
    result.Notes = UnixRestoreNotes(archiver.UnixReport());
    result.ArchiveSize = FileSizeOf(request.ArchivePath);
    // A cancel arrives here as a flag, not an exception, so the notes and size above are filled in
    // for a cancelled run too.
    if (archiver.CancelRequested()) {
      result.Cancelled = true;
      result.FatalMessage = u"The extraction was cancelled.";
    }
    archiver.CloseStore();
  });
}

TJobResult TestArchive(const TInspectRequest& request, const TJobObserver& observer) {
  return Guarded(request.ArchivePath, [&](TJobResult& result) {
    TJobArchiver archiver(observer, result);
    Prepare(archiver, request);
    result.DirectoryRebuilt = archiver.DirectoryRebuilt();
    // Cut entries are reported up front and kept out of files by stored name, so they are not read
    // and named a second time.
    const auto cut = archiver.CutEntries();
    for (const auto& name : cut) result.Skipped.push_back(name + u": its data is cut short");
    engine::TZADirArray& entries = archiver.DirManager()->FEntries;
    std::vector<int32_t> files;
    for (int32_t i = 0; i < entries.CountItems(); ++i) {
      if (entries.ItemRef(i).IsDirectory()) continue;  // a folder has no data to check
      const std::u16string& name = entries.ItemRef(i).StoredName;
      if (std::find(cut.begin(), cut.end(), name) == cut.end()) files.push_back(i);
    }
    // The totals a progress display counts against, taken from the directory.
    int64_t bytes = 0;
    for (int32_t i : files) bytes += static_cast<int64_t>(entries.ItemRef(i).UnpackedSize());
    archiver.SetWork(static_cast<int32_t>(files.size()), bytes);
    // Both asks and records: the first true answer also writes the cancel into the result. It is
    // checked before the first item and after each one.
    const auto stop = [&] {
      if (!archiver.CancelRequested()) return false;
      result.Cancelled = true;
      result.FatalMessage = u"The test was cancelled.";
      return true;
    };
    if (!stop()) {
      // A null error means the item passed. Rethrowing sorts failures by type: a platform
      // exception becomes a Skipped line, anything else leaves the callback.
      archiver.TestItems(files, [&](int32_t i, std::exception_ptr error) {
        try {
          if (error) std::rethrow_exception(error);
          ++result.FilesDone;
          result.BytesDone += static_cast<int64_t>(entries.ItemRef(i).UnpackedSize());
        } catch (const platform::Exception& e) {
          // A damaged item (or an unreadable local header) is named; the test goes on.
          result.Skipped.push_back(ShownName(entries.ItemRef(i).StoredName) + u": " +
                                   platform::HostPathsInMessage(e.Message()));
        }
        return !stop();
      });
    }
    // Counts only items that passed: five files with one damaged give 4 here and one line in
    // Skipped.
    result.ItemsDone = result.FilesDone;
    result.ArchiveSize = FileSizeOf(request.ArchivePath);
    archiver.CloseStore();
  });
}

}  // namespace jobs
