/*
 * Connects a THoldingFolder to the archiver for the lifetime of one TRestoreHolding. The
 * constructor works out the top folder and lends the archiver a raw pointer to the holder; the
 * destructor clears that pointer before holder_ is freed, then copies folder and count into the
 * result. Archiver and result must therefore outlive this object, and the result has its holding
 * details only once it is destroyed.
 */
#include "jobs/undo/restore_holding.h"

#include <chrono>

#include "engine/catalogue/dir_array.h"
#include "engine/directory/dir_manager.h"
#include "engine/paths/path_primitives.h"
#include "jobs/backup_notes.h"
#include "jobs/restore_plan.h"
#include "jobs/undo/restore_log.h"
#include "platform/host_paths.h"
#include "platform/text.h"

namespace jobs::undo {

std::u16string CommonFolder(const std::vector<std::u16string>& destinations) {
  std::optional<std::u16string> common;
  for (const std::u16string& dest : destinations) {
    if (dest.empty()) continue;
    // A file's folder, or a folder itself (ending in '\').
    const std::u16string folder = dest.back() == u'\\' ? dest : engine::DirPart(dest);
    if (!common) {
      common = folder;
      continue;
    }
    size_t same = 0;
    while (same < common->size() && same < folder.size() && (*common)[same] == folder[same]) ++same;
    // Back to the last separator both share.
    const size_t cut = common->rfind(u'\\', same == 0 ? 0 : same - 1);
    common->resize(cut == std::u16string::npos ? 0 : cut + 1);
  }
  return common.value_or(std::u16string());
}

TRestoreHolding::TRestoreHolding(const TRestoreRequest& request, const TSettings& settings,
                                 TJobArchiver& archiver, TJobResult& result)
    : archiver_(archiver), result_(result) {
  if (request.DryRun) return;
  const int64_t now = std::chrono::duration_cast<std::chrono::seconds>(
                          std::chrono::system_clock::now().time_since_epoch())
                          .count();
  const std::string given = request.HoldingFolder.empty()
                                ? std::string()
                                : platform::HostPathOf(request.HoldingFolder).value_or("");
  RemoveOldHoldingFolders(settings.KeepReplacedDays, now, given);
  std::u16string top = request.DestinationRoot;
  if (top.empty()) {
    MarkSelected(archiver, request.Patterns, request.Items, request.ItemsAlone);
    const engine::TZADirArray& entries = archiver.DirManager()->FEntries;
    std::vector<std::u16string> destinations = archiver.ExtractDestinations();
    for (int32_t i = 0; i < entries.CountItems(); ++i) {
      const engine::TDirItem& item = entries.ItemRef(i);
      // An item that is not chosen would pull the common folder further up. Its destination is
      // emptied, not erased, so that indexes still match the entries; CommonFolder skips empty
      // ones.
      if (!item.Marked || IsBackupNote(item.StoredName)) destinations[static_cast<size_t>(i)].clear();
    }
    top = CommonFolder(destinations);
  }
  const std::optional<std::string> host = platform::HostPathOf(top);
  // A named holding folder is enough to go on, with "/" standing in for the top; with neither, no
  // holder is installed.
  if (!host && given.empty()) return;
  holder_ = std::make_unique<THoldingFolder>(host.value_or("/"), given, now);
  archiver.ReplacedHold = holder_.get();
}

TRestoreHolding::~TRestoreHolding() {
  archiver_.ReplacedHold = nullptr;
  if (!holder_ || holder_->Folder().empty()) return;
  result_.HoldingFolder = platform::HostToEnginePath(holder_->Folder() + "/");
  result_.HeldFiles = holder_->HeldCount();
}

}  // namespace jobs::undo
