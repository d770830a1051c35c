/*
 * Takes back one restore run by comparing what its manifest recorded with what is on disk now.
 * FindFolder chooses the holding folder, then UndoRestore settles each name by itself: a held
 * original moves back, a file the restore added is removed, and a file changed since is left alone
 * or, with Force, set aside first. A problem with one name is noted in Skipped and does not stop
 * the others. The manifest is marked undone only when nothing was skipped, so an undo that was cut
 * short or incomplete can be run again.
 */
#include "jobs/undo/undo_restore.h"

#include <optional>

#include "jobs/undo/holding_folder.h"
#include "jobs/undo/manifest.h"
#include "jobs/undo/restore_log.h"
#include "platform/error_text.h"
#include "platform/held_files.h"
#include "platform/host_paths.h"
#include "platform/user_files.h"

namespace jobs::undo {

namespace {

std::u16string Shown(const std::string& host) {
  return u"\"" + platform::ShownPath(platform::HostToEnginePath(host)) + u"\"";
}

// Gives nullopt both for a file that cannot be read and for one that is no manifest, so FindFolder
// can use it to test whether a folder is a holding folder at all.
std::optional<TManifest> ManifestIn(const std::string& folder) {
  const std::optional<std::string> text = platform::ReadTextFile(folder + "/" + kManifestName);
  return text ? ParseManifest(*text) : std::nullopt;
}

std::string WithoutSlash(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

// The holding folder request names (or the last one logged); empty when there is none, with
// why in problem.
std::string FindFolder(const TUndoRequest& request, std::u16string& problem) {
  if (request.Place.empty()) {
    const std::vector<TRestoreRecord> records = ReadRestores();
    // The log is in order of appending, so going backwards meets the newest run first. Records
    // whose folder is gone have no manifest and are passed over.
    for (auto it = records.rbegin(); it != records.rend(); ++it) {
      const std::optional<TManifest> manifest = ManifestIn(it->Folder);
      if (manifest && !manifest->Undone) return it->Folder;
    }
    problem =
        u"No restore to undo was found: no restore has set files aside since the "
        u"holding folders were last cleared.";
    return {};
  }
  const std::optional<std::string> host = platform::HostPathOf(request.Place);
  const std::string place = host ? WithoutSlash(*host) : std::string();
  // A holding folder named directly is taken even when it is already undone; UndoRestore then
  // reports that.
  if (!place.empty() && ManifestIn(place)) return place;
  // The last restore below the folder that is still to be undone, else the last one; the
  // folder may be the ".stashwick-replaced" folder itself.
  const std::string suffix = std::string("/") + kHoldingRoot;
  // The top "/" is emptied first so that the result is "/.stashwick-replaced" without a double
  // slash.
  const std::string root =
      place.ends_with(suffix) ? place : (place == "/" ? "" : place) + suffix;
  const std::vector<std::string> names = platform::FolderNamesIn(root);
  std::string last;
  for (auto it = names.rbegin(); it != names.rend(); ++it) {
    const std::optional<TManifest> manifest = ManifestIn(root + "/" + *it);
    if (!manifest) continue;
    if (!manifest->Undone) return root + "/" + *it;
    // Remembers the first undone run met, so that the caller can answer "already undone" when no
    // other is open.
    if (last.empty()) last = root + "/" + *it;
  }
  if (!last.empty()) return last;
  problem = u"No restore to undo was found in " + Shown(place) + u": it holds no \"" +
            platform::HostNameToEngine(kHoldingRoot) + u"\" folder with a restore's files.";
  return {};
}

// A free name for a changed file set aside beside where its old one was held.
std::string AsideName(const std::string& held) {
  std::string name = held + "~changed";
  // Gives x~changed, then x~changed-2, x~changed-3 and so on, so no file set aside by an earlier
  // undo is overwritten.
  for (int n = 2; platform::IdentityOf(name).Exists; ++n)
    name = held + "~changed-" + std::to_string(n);
  return name;
}

}  // namespace

// Example: the manifest tells of a, which was replaced, and b, which was new. If both are as the
// restore left them, the held a moves back over the restored one and b is removed. If b was edited
// since, it goes to Skipped; with Force it moves to b~changed in the holding folder instead.
TUndoResult UndoRestore(const TUndoRequest& request) {
  TUndoResult result;
  // FindFolder writes its reason straight into FatalMessage, so an empty folder needs no further
  // message here.
  const std::string folder = FindFolder(request, result.FatalMessage);
  if (folder.empty()) return result;
  result.HoldingFolder = platform::HostToEnginePath(folder + "/");
  const std::optional<TManifest> manifest = ManifestIn(folder);
  if (!manifest) {
    result.FatalMessage = u"The list of files in " + Shown(folder) + u" cannot be read.";
    return result;
  }
  result.Started = manifest->Started;
  if (manifest->Undone) {
    result.AlreadyUndone = true;
    result.Completed = true;
    return result;
  }
  const bool dry = request.DryRun;
  for (const TTouchedName& name : manifest->Names) {
    const platform::TNameIdentity now = platform::IdentityOf(name.Path);
    // Looks at the disk, not just the manifest. A recorded hold whose file is missing was either
    // never moved or has been put back already, and the test further down then leaves the name
    // alone; this is what lets a second undo continue after a partial one.
    const bool held = !name.Held.empty() && platform::IdentityOf(name.Held).Exists;
    for (const std::string& later : name.LaterHeld) {
      if (platform::IdentityOf(later).Exists)
        result.Notes.push_back(u"Kept " + Shown(later) + u": a version of " + Shown(name.Path) +
                               u" changed while the restore ran.");
    }
    // Nothing held and nothing there: the restore never got to this name, or it was undone.
    if (!held && (!now.Exists || !name.Held.empty())) continue;
    const std::u16string keeps =
        held ? u" The file from before the restore stays in " + Shown(name.Held) + u"." : u"";
    if (now.IsDirectory) {
      result.Skipped.push_back(u"Not undone: " + Shown(name.Path) +
                               u" is a folder now; it was left as it is." + keeps);
      continue;
    }
    // A name without a placed line, for example one lost in a crash, counts as changed: nothing
    // proves that the file there came from the restore.
    const bool unchanged = name.Placed && now == *name.Placed;
    if (now.Exists && !unchanged) {
      if (!request.Force) {
        result.Skipped.push_back(u"Not undone: " + Shown(name.Path) +
                                 u" was changed after the restore; it was left as it is." + keeps);
        continue;
      }
      // The changed file is kept too: it goes aside before anything takes its place.
      const std::string aside =
          AsideName(held ? name.Held : HeldPathIn(folder, manifest->Top, name.Path));
      // A dry run passes through the same decisions and fills the same lists; only the moves and
      // removals are left out.
      if (!dry) {
        if (const int error = platform::MoveAside(name.Path, aside); error != 0) {
          result.Skipped.push_back(u"Not undone: " + Shown(name.Path) +
                                   u" was changed after the restore and could not be set "
                                   u"aside: " +
                                   platform::CauseText(error) + u"." + keeps);
          continue;
        }
      }
      result.Notes.push_back(u"Set aside " + Shown(name.Path) +
                             u" (changed after the restore) as " + Shown(aside) + u".");
    }
    const std::u16string engineName = platform::HostToEnginePath(name.Path);
    if (held) {
      // Over what the restore put there, in one rename: the name is never empty meanwhile.
      const int error = dry ? 0 : platform::MoveBack(name.Held, name.Path, true);
      if (error != 0) {
        result.Skipped.push_back(u"Could not put back " + Shown(name.Path) + u": " +
                                 platform::CauseText(error) + u"." + keeps);
        continue;
      }
      result.PutBack.push_back(engineName);
    } else if (now.Exists && unchanged) {
      // Reached only when the manifest records no original and the file is still what the restore
      // placed, so no later edit is deleted.
      const int error = dry ? 0 : platform::RemoveName(name.Path);
      if (error != 0) {
        result.Skipped.push_back(u"Could not remove " + Shown(name.Path) + u": " +
                                 platform::CauseText(error) + u".");
        continue;
      }
      result.Removed.push_back(engineName);
    } else if (now.Exists) {
      // The identity in now was taken before the file was set aside, so Exists still holds
      // although the name is empty by this point.
      result.Removed.push_back(engineName);  // set aside above (Force)
    }
  }
  result.Completed = result.Skipped.empty();
  // Marked last, after every name is settled: a crash before this leaves the run open for another
  // undo, while later calls that find the line return AlreadyUndone without touching a file.
  if (!dry && result.Completed) {
    platform::TSyncedLog log(folder + "/" + kManifestName);
    log.Append(kUndoneLine);
    platform::RemoveEmptyFolders(folder);
  }
  return result;
}

}  // namespace jobs::undo
