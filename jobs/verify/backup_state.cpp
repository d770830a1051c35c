/*
 * Turns a backup destination into one TBackupState, whichever of two shapes it has.
 * ReadBackupState opens the archive to see whether it carries a catalogue entry: without one,
 * PlainState builds the state from the archive's directory and checksum list; with one, SetState
 * reads the catalogues of the runs found and resolves the tree of the chosen run. A run whose
 * catalogue cannot be read is noted in Problems and the others go on, while a platform::Exception
 * that reaches ReadBackupState ends as nullopt with why set.
 */
#include "jobs/verify/backup_state.h"

#include <algorithm>

#include "engine/catalogue/dir_array.h"
#include "engine/directory/dir_manager.h"
#include "engine/paths/stored_names.h"
#include "engine/records/unix_fields.h"
#include "jobs/backup_notes.h"
#include "jobs/history/backup_set.h"
#include "jobs/history/catalogue.h"
#include "jobs/history/set_reader.h"
#include "jobs/verify/archive_reading.h"
#include "jobs/verify/checksum_list.h"
#include "platform/exception.h"
#include "platform/file_system.h"
#include "platform/host_paths.h"
#include "platform/text.h"
#include "platform/unix_metadata.h"

namespace jobs::verify {

namespace {

std::string HostPathOfStored(const std::u16string& stored) {
  const std::optional<std::string> host = platform::HostPathOf(engine::DiskNameOf(stored));
  return host ? *host : platform::Utf16ToUtf8(stored);
}

std::u16string FileNameOf(const std::u16string& path) {
  const size_t slash = path.find_last_of(u"\\/");
  return slash == std::u16string::npos ? path : path.substr(slash + 1);
}

// A plain backup: its entries, with the digests of its SHA256SUMS.
TBackupState PlainState(TOpenArchive& open, const std::u16string& dest) {
  TBackupState state;
  state.Archives[1] = dest;
  const std::optional<std::string> sums = open.ReadNote(kChecksumListName);
  state.HasChecksums = sums.has_value();
  // Without a list this is an empty map of the same type, so the lookups below find nothing and
  // Sha256 stays unset.
  const auto digests = sums ? ReadChecksumList(*sums) : decltype(ReadChecksumList("")){};
  const engine::TZADirArray& entries = open.Archiver().DirManager()->FEntries;
  for (int32_t i = 0; i < entries.CountItems(); ++i) {
    const engine::TDirItem& item = entries.ItemRef(i);
    if (IsBackupNote(item.StoredName)) continue;
    TStateFile file;
    file.StoredName = item.StoredName;
    // The final '/' goes before the host path is derived, so "C:/home/ann/" becomes "C:/home/ann".
    // The digest lookup below still uses the uncut name.
    if (!file.StoredName.empty() && file.StoredName.back() == u'/') file.StoredName.pop_back();
    file.HostPath = HostPathOfStored(file.StoredName);
    file.Folder = item.IsDirectory();
    file.Size = item.UnpackedSize();
    const platform::TUnixMetadata unix = engine::ReadUnixMetadata(
        item.ExtraBlocks, item.Header.VersionMadeBy, item.Header.ExternalAttr);
    file.Mode = unix.Mode;
    file.Uid = unix.Uid;
    file.Gid = unix.Gid;
    // Exactly one of MtimeNs and DosTime gets set. The DOS date fills the upper 16 bits and the
    // time the lower, so date 0x5A21 with time 0x6000 gives 0x5A216000.
    if (unix.Modified)
      file.MtimeNs = unix.Modified->Seconds * 1000000000LL + unix.Modified->Nanos;
    else
      file.DosTime = static_cast<int32_t>((uint32_t{item.Header.Date} << 16) | item.Header.Time);
    if (const auto found = digests.find(item.StoredName); found != digests.end())
      file.Sha256 = found->second;
    state.Files.push_back(std::move(file));
  }
  std::sort(state.Files.begin(), state.Files.end(),
            [](const TStateFile& a, const TStateFile& b) { return a.HostPath < b.HostPath; });
  return state;
}

// A set: every run's archive, the catalogues that can be read, the tree at run at.
std::optional<TBackupState> SetState(const std::u16string& dest, std::optional<uint32_t> at,
                                     const std::string& password, std::u16string& why) {
  TBackupState state;
  state.IsSet = true;
  std::map<uint32_t, history::TCatalogue> catalogues;
  std::vector<history::TSetRun> runs = history::FindSetRuns(dest);
  // Done ahead of the loop, which accepts a catalogue only under its own run number: if the first
  // one says run 4, its archive must be numbered 4 by then, not 1. If it cannot be read, the
  // number stays 1.
  if (!runs.empty() && runs.front().Run == 1) {
    // A pruned set's first archive holds its earliest kept run.
    std::u16string unread;
    if (const auto first = history::ReadArchiveCatalogue(runs.front().Path, password, unread))
      history::NumberFirstRun(runs, first->Run);
  }
  for (const history::TSetRun& run : runs) {
    state.Archives[run.Run] = run.Path;
    const std::string name = platform::Utf16ToUtf8(FileNameOf(run.Path));
    try {
      TOpenArchive open(run.Path, password);
      const std::optional<std::string> text = open.ReadNote(history::kCatalogueEntryName);
      std::string bad;
      std::optional<history::TCatalogue> catalogue;
      if (text) catalogue = history::ReadCatalogue(*text, bad);
      // A catalogue that parses but names another run is refused too; filed under this number it
      // would describe the wrong run.
      if (catalogue && catalogue->Run == run.Run) {
        catalogues[run.Run] = std::move(*catalogue);
      } else {
        state.Problems.push_back("damaged: " + name + " (its catalogue cannot be read" +
                                 (bad.empty() ? "" : ": " + bad) + ")");
      }
    } catch (const platform::Exception& e) {
      state.Problems.push_back("damaged: " + name + " (its catalogue cannot be read: " +
                               platform::Utf16ToUtf8(e.Message()) + ")");
    }
  }
  if (catalogues.empty()) {
    why = u"No catalogue of the backup set " + platform::ShownPath(dest) + u" can be read.";
    return std::nullopt;
  }
  // The map is ordered, so its last key is the highest run with a readable catalogue: with runs 1
  // to 3 and run 3 damaged, the state is that of run 2.
  state.Run = at ? *at : catalogues.rbegin()->first;
  if (!catalogues.count(state.Run)) {
    const std::string n = std::to_string(state.Run);
    why = u"Run " + platform::Utf8ToUtf16(n) + u" of the backup set " +
          platform::ShownPath(dest) +
          (state.Archives.count(state.Run) ? u" has no readable catalogue." : u" is not there.");
    return std::nullopt;
  }
  for (const auto& [run, name] : catalogues.at(state.Run).ArchiveNames) {
    if (!state.Archives.count(run)) state.MissingArchives[run] = platform::Utf8ToUtf16(name);
  }
  const history::TSetState tree = history::ResolveState(catalogues, state.Run);
  for (const history::TStateEntry& entry : tree.Entries) {
    TStateFile file;
    file.HostPath = entry.Path;
    file.DataRun = entry.Version.DataRun;
    // An empty DataName means the data is stored under the entry's own path.
    file.StoredName = StoredNameOfHostPath(
        entry.Version.DataName.empty() ? entry.Path : entry.Version.DataName);
    file.Folder = (entry.Version.Mode & platform::kModeTypeMask) == platform::kModeDirectory;
    file.Sha256 = entry.Version.Sha256;
    file.Size = entry.Version.Size;
    file.Mode = entry.Version.Mode;
    file.Uid = entry.Version.Uid;
    file.Gid = entry.Version.Gid;
    file.MtimeNs = entry.Version.MtimeNs;
    state.Files.push_back(std::move(file));
  }
  // A record without a version points at the run that describes its path. This map traces each
  // lost path to that run: if the run's archive was not found, the path goes under
  // InMissingArchives; if the archive is there, or no such record exists, it goes to Lost.
  std::map<std::string, uint32_t> describedIn;
  for (const history::TCatalogueRecord& record : catalogues.at(state.Run).Records) {
    if (!record.Version) describedIn[record.Path] = record.DescribedIn;
  }
  for (const std::string& path : tree.Lost) {
    const auto in = describedIn.find(path);
    if (in != describedIn.end() && !state.Archives.count(in->second)) {
      state.InMissingArchives[in->second].push_back(path);
      // A run that ArchiveNames leaves out has no entry yet. Adding it here gives each key of
      // InMissingArchives a text in MissingArchives, such as "of run 7" when no file name is
      // known.
      if (!state.MissingArchives.count(in->second)) {
        const auto& names = catalogues.at(state.Run).ArchiveNames;
        const auto name = names.find(in->second);
        state.MissingArchives[in->second] = platform::Utf8ToUtf16(
            name != names.end() ? name->second : "of run " + std::to_string(in->second));
      }
    } else {
      state.Lost.push_back(path);
    }
  }
  return state;
}

}  // namespace

std::u16string StoredNameOfHostPath(const std::string& hostPath) {
  std::u16string name = platform::HostToEnginePath(hostPath);
  std::replace(name.begin(), name.end(), u'\\', u'/');
  return name;
}

std::optional<TBackupState> ReadBackupState(const std::u16string& dest, std::optional<uint32_t> at,
                                            const std::string& password, std::u16string& why) {
  if (!platform::FileExists(dest)) {
    why = u"The backup " + platform::ShownPath(dest) + u" does not exist.";
    return std::nullopt;
  }
  try {
    bool isSet = false;
    std::optional<TBackupState> plain;
    {
      // The enclosing block closes this archive before SetState opens the set's archives by path.
      TOpenArchive open(dest, password);
      isSet = open.Archiver().DirManager()->FEntries.FindExactName(history::kCatalogueEntryName)
                  .has_value();
      if (!isSet) {
        // Refused for any run number, even 1, which is the run a plain state reports.
        if (at) {
          why = u"--at picks a run of a backup set; " + platform::ShownPath(dest) +
                u" is a single backup.";
          return std::nullopt;
        }
        plain = PlainState(open, dest);
      }
    }
    if (plain) return plain;
    return SetState(dest, at, password, why);
  } catch (const platform::Exception& e) {
    why = platform::ShownPath(dest) + u": " + platform::HostPathsInMessage(e.Message());
    return std::nullopt;
  }
}

}  // namespace jobs::verify
