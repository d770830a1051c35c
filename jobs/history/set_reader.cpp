/*
 * Finds the archives of a set and reads the catalogue in each. The text is not gathered first:
 * extraction writes into TCatalogueSink, which feeds a TCatalogueReader, and Finish gives the
 * catalogue once the entry is through. ReadSet collects failures as problems, so one bad archive
 * does not stop the rest, while HoldsLaterRun lets errors of the system through.
 */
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

// The pointer goes into Runs and holds only while that vector is unchanged.
const TSetRun* TSetContents::RunArchive(uint32_t run) const {
  for (const TSetRun& r : Runs)
    if (r.Run == run) return &r;
  return nullptr;
}

namespace {

// The catalogue entry's text, read as it is inflated.
class TCatalogueSink : public platform::TStream {
 public:
  explicit TCatalogueSink(TCatalogueReader& reader) : reader_(reader) {}
  int64_t Read(void*, int64_t) override { return 0; }
  int64_t Write(const void* buffer, int64_t count) override {
    reader_.Feed(std::string_view(static_cast<const char*>(buffer), static_cast<size_t>(count)));
    size_ += count;
    return count;
  }
  // The text goes one way: it may be asked where it stands, or start again from nothing (a
  // read restarted with another password), never moved elsewhere.
  int64_t Seek(int64_t offset, platform::TSeekOrigin origin) override {
    // The position is always the end of what was written, so Current and End mean the same here.
    const int64_t to = origin == platform::TSeekOrigin::Begin ? offset : size_ + offset;
    if (to != size_) throw platform::EWriteError(u"Stream write error");
    return size_;
  }
  void SetSize(int64_t size) override {
    if (size != 0) throw platform::EWriteError(u"Stream write error");
    // The caller's own reader is replaced through the reference, so Finish sees nothing of the
    // abandoned attempt.
    reader_ = TCatalogueReader();
    size_ = 0;
  }

 private:
  TCatalogueReader& reader_;
  int64_t size_ = 0;
};

// Opens the archive for its catalogue entry alone.
void OpenForCatalogue(engine::TZipArchiver& archiver, const std::u16string& path) {
  archiver.FileName = path;
  archiver.OpenOnlyNames = {kCatalogueEntryName};
  archiver.OpenStore(engine::kModeReadOnly);
}

}  // namespace

// Every way of failing sets why, exceptions included, so the caller needs no handler of its own.
std::optional<TCatalogue> ReadArchiveCatalogue(const std::u16string& path,
                                               const std::string& password, std::u16string& why) {
  try {
    engine::TZipArchiver archiver;
    archiver.SetPassword(password);
    OpenForCatalogue(archiver, path);
    const std::optional<int32_t> index =
        archiver.DirManager()->FEntries.FindExactName(kCatalogueEntryName);
    if (!index) {
      why = u"it holds no catalogue";
      return std::nullopt;
    }
    TCatalogueReader reader;
    TCatalogueSink text(reader);
    archiver.ExtractItemToStream(*index, text);
    archiver.CloseStore();
    std::string reason;
    auto catalogue = reader.Finish(reason);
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
    // Skipping at once keeps a password from being asked for.
    archiver.OnPassword = [](engine::TZABaseArchiver&, const std::u16string&, std::string&,
                             bool& skip) { skip = true; };
    OpenForCatalogue(archiver, dest);
    engine::TZADirArray& entries = archiver.DirManager()->FEntries;
    const std::optional<int32_t> index = entries.FindExactName(kCatalogueEntryName);
    if (!index) return false;
    // Bit 0 of a ZIP entry's flags marks it encrypted; the run cannot be read then, so the answer
    // is the cautious one.
    if ((entries.ItemRef(*index).Header.Flags & 1) != 0) return true;
    TCatalogueReader reader;
    TCatalogueSink text(reader);
    archiver.ExtractItemToStream(*index, text);
    std::string reason;
    const auto catalogue = reader.Finish(reason);
    // A damaged catalogue counts as no later run.
    return catalogue && catalogue->Run != 1;
  } catch (const platform::Exception& e) {
    // An error code from the system is passed on; other failures mean that the file is not such an
    // archive.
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
  // The first archive is read before the loop because its catalogue may correct its number: listed
  // as run 1 but holding run 4, it is renumbered with 4 before any catalogue is filed by run.
  if (!set.Runs.empty() && set.Runs.front().Run == 1) {
    firstPath = set.Runs.front().Path;
    first = ReadArchiveCatalogue(set.Runs.front().Path, password, firstWhy);
    if (first) NumberFirstRun(set.Runs, first->Run);
  }
  for (const TSetRun& run : set.Runs) {
    std::u16string why;
    std::optional<TCatalogue> catalogue;
    // The path is compared because the number may just have changed. The catalogue read above is
    // moved in, or its failure reused, so this archive is not read twice.
    if (!firstPath.empty() && run.Path == firstPath) {
      catalogue = std::move(first);
      why = firstWhy;
    } else {
      catalogue = ReadArchiveCatalogue(run.Path, password, why);
    }
    if (catalogue) {
      // The key is the number in Runs, so RunArchive and Catalogues go by the same one.
      set.Catalogues.emplace(run.Run, std::move(*catalogue));
    } else {
      set.Problems.push_back(u"The backup \"" + platform::ShownPath(run.Path) + u"\" of run " +
                             platform::Utf8ToUtf16(std::to_string(run.Run)) + u": " + why + u".");
    }
  }
  return set;
}

}  // namespace jobs::history
