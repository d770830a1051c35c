// Where extraction puts items: the placement of this archive's full paths, and every item's
// destination as an extraction pass would choose it (for previews that must not write).
#include <string>
#include <vector>

#include "engine/catalogue/dir_array.h"
#include "engine/component/base_archiver.h"
#include "engine/paths/path_primitives.h"
#include "engine/paths/stored_names.h"
#include "engine/reader/dest_guard.h"

namespace engine {

TFullPathRoot TZABaseArchiver::FullPathRoot() const {
  TFullPathRoot root;
  root.BelowBase = Options.FullPathsBelowBase;
  if (!root.BelowBase || !FDirManager) return root;
  // The drive level may go only when no other name could then meet one of its names: every
  // item is a full path on the same drive.
  const TZADirArray& entries = Entries();
  char16_t sole = 0;
  for (int32_t i = 0; i < entries.CountItems(); ++i) {
    const char16_t drive = FullPathDrive(DiskNameOf(entries.ItemRef(i).StoredName));
    if (drive == 0 || (sole != 0 && drive != sole)) return root;
    sole = drive;
  }
  root.SoleDrive = sole;
  return root;
}

std::vector<std::u16string> TZABaseArchiver::ExtractDestinations() {
  std::vector<std::u16string> out;
  if (!FDirManager) return out;
  const TZADirArray& entries = Entries();
  const TFullPathRoot root = FullPathRoot();
  if (FWorkDir.empty()) FWorkDir = CurrentDir();
  const std::u16string destBase = DirOrFallback(BaseDir, FWorkDir);
  out.reserve(static_cast<size_t>(entries.CountItems()));
  // As ExtractOneFile places an item (without an OnExtractFile handler renaming it).
  for (int32_t i = 0; i < entries.CountItems(); ++i) {
    const TDirItem& item = entries.ItemRef(i);
    const auto placed = PlaceItemName(DiskNameOf(item.StoredName), root);
    if (!placed) {
      out.emplace_back();
      continue;
    }
    const std::u16string base =
        placed->Absolute && Options.CreateDirs ? std::u16string() : destBase;
    std::u16string name = Options.CreateDirs ? placed->Name : FileNamePart(placed->Name);
    if (item.IsDirectory() && !name.empty() && name.back() != u'\\') name.push_back(u'\\');
    out.push_back(base + name);
  }
  return out;
}

}  // namespace engine
