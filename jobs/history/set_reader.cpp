#include "jobs/history/set_reader.h"

#include "engine/catalogue/dir_array.h"
#include "engine/component/base_archiver.h"
#include "engine/directory/dir_manager.h"
#include "jobs/job_archiver.h"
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

TSetContents ReadSet(const std::u16string& dest, const std::string& password) {
  TSetContents set;
  set.Runs = FindSetRuns(dest);
  for (const TSetRun& run : set.Runs) {
    std::u16string why;
    if (auto catalogue = ReadArchiveCatalogue(run.Path, password, why)) {
      set.Catalogues.emplace(run.Run, std::move(*catalogue));
    } else {
      set.Problems.push_back(u"The backup \"" + platform::ShownPath(run.Path) + u"\" of run " +
                             platform::Utf8ToUtf16(std::to_string(run.Run)) + u": " + why + u".");
    }
  }
  return set;
}

}  // namespace jobs::history
