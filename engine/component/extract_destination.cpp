// Where extraction puts items: the placement of this archive's full paths, and every item's
// destination as an extraction pass would choose it (for previews that must not write).
#include <string>
#include <unordered_set>
#include <vector>

#include "engine/catalogue/dir_array.h"
#include "engine/component/base_archiver.h"
#include "engine/paths/path_primitives.h"
#include "engine/paths/stored_names.h"
#include "engine/reader/dest_guard.h"

namespace engine {

namespace {

// The first folder or file name of a disk-form name below its drive (or of a relative name),
// upper-cased in ASCII so names one host would take as the same also meet here.
std::u16string FirstLevel(const std::u16string& name, bool full) {
  size_t at = 0;
  if (full) at = name.find(u':') + 1;
  while (at < name.size() && name[at] == u'\\') ++at;
  std::u16string level = name.substr(at, name.find(u'\\', at) - at);
  for (char16_t& c : level)
    if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
  return level;
}

}  // namespace

TFullPathRoot TZABaseArchiver::FullPathRoot() const {
  TFullPathRoot root;
  root.BelowBase = Options.FullPathsBelowBase;
  if (!root.BelowBase || !FDirManager) return root;
  // The drive level may go only when no other name could then meet one of its names: the
  // full paths are all on one drive, and a relative name (a backup's notes beside its drive
  // folder) never shares its first level with one of them.
  const TZADirArray& entries = Entries();
  char16_t sole = 0;
  std::unordered_set<std::u16string> driveLevels, relativeLevels;
  for (int32_t i = 0; i < entries.CountItems(); ++i) {
    const std::u16string name = DiskNameOf(entries.ItemRef(i).StoredName);
    const char16_t drive = FullPathDrive(name);
    if (drive == 0) {
      if (name.rfind(u"\\\\", 0) == 0) return root;  // a network path
      relativeLevels.insert(FirstLevel(name, false));
      continue;
    }
    if (sole != 0 && drive != sole) return root;
    sole = drive;
    driveLevels.insert(FirstLevel(name, true));
  }
  for (const std::u16string& level : relativeLevels)
    if (driveLevels.contains(level)) return root;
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
    const auto placed = PlaceItemName(PlacedName(i, DiskNameOf(item.StoredName)), root);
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
