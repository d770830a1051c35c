#include "jobs/history/set_reader.h"

#include "engine/catalogue/dir_array.h"
#include "engine/catalogue/dir_item.h"
#include "engine/component/base_archiver.h"
#include "engine/directory/dir_manager.h"
#include "jobs/job_archiver.h"
#include "platform/exception.h"
#include "platform/host_paths.h"
#include "platform/streams.h"
#include "platform/text.h"

namespace jobs::history {

const TSetRun* TSetContents::RunArchive(uint32_t run) const {
  for (const TSetRun& r : Runs)
    if (r.Run == run) return &r;
  return nullptr;
}

std::optional<TCatalogue> ReadArchiveCatalogue(const std::u16string& path,
                                               const std::string& password, std::u16string& why) {
  try {
    engine::TZipArchiver archiver;
    archiver.SetPassword(password);
    archiver.FileName = path;
    archiver.OpenStore(engine::kModeReadOnly);
    const std::optional<int32_t> index =
        archiver.DirManager()->FEntries.FindExactName(kCatalogueEntryName);
    if (!index) {
      why = u"it holds no catalogue";
      return std::nullopt;
    }
    platform::TMemoryStream text;
    archiver.ExtractItemToStream(*index, text);
    archiver.CloseStore();
    std::string reason;
    const std::vector<uint8_t>& bytes = text.Bytes();
    auto catalogue =
        ReadCatalogue(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()),
                      reason);
    if (!catalogue) why = u"its catalogue cannot be read: " + std::u16string(reason.begin(), reason.end());
    return catalogue;
  } catch (...) {
    why = HandledErrorMessage();
    return std::nullopt;
  }
}

bool HoldsLaterRun(const std::u16string& dest) {
  try {
    engine::TZipArchiver archiver;
    archiver.OnPassword = [](engine::TZABaseArchiver&, const std::u16string&, std::string&,
                             bool& skip) { skip = true; };
    archiver.FileName = dest;
    archiver.OpenStore(engine::kModeReadOnly);
    engine::TZADirArray& entries = archiver.DirManager()->FEntries;
    const std::optional<int32_t> index = entries.FindExactName(kCatalogueEntryName);
    if (!index) return false;
    if ((entries.ItemRef(*index).Header.Flags & 1) != 0) return true;
    platform::TMemoryStream text;
    archiver.ExtractItemToStream(*index, text);
    const std::vector<uint8_t>& bytes = text.Bytes();
    std::string reason;
    const auto catalogue = ReadCatalogue(
        std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), reason);
    return catalogue && catalogue->Run != 1;
  } catch (const platform::Exception& e) {
    if (e.SystemError() != 0) throw;
    return false;
  } catch (...) {
    return false;
  }
}

TSetContents ReadSet(const std::u16string& dest, const std::string& password) {
  TSetContents set;
  set.Runs = FindSetRuns(dest);
  // The first archive may hold a later run than the first (the earlier ones pruned).
  std::optional<TCatalogue> first;
  std::u16string firstWhy, firstPath;
  if (!set.Runs.empty() && set.Runs.front().Run == 1) {
    firstPath = set.Runs.front().Path;
    first = ReadArchiveCatalogue(set.Runs.front().Path, password, firstWhy);
    if (first) NumberFirstRun(set.Runs, first->Run);
  }
  for (const TSetRun& run : set.Runs) {
    std::u16string why;
    std::optional<TCatalogue> catalogue;
    if (!firstPath.empty() && run.Path == firstPath) {
      catalogue = std::move(first);
      why = firstWhy;
    } else {
      catalogue = ReadArchiveCatalogue(run.Path, password, why);
    }
    if (catalogue) {
      set.Catalogues.emplace(run.Run, std::move(*catalogue));
    } else {
      set.Problems.push_back(u"The backup \"" + platform::ShownPath(run.Path) + u"\" of run " +
                             platform::Utf8ToUtf16(std::to_string(run.Run)) + u": " + why + u".");
    }
  }
  return set;
}

}  // namespace jobs::history
