// Replacements flushed in batches: one sync of the file system for many files instead of one
// flush each, with the same promise: a replaced file is only moved over the old one once its
// data is on the device, so a crash at any moment leaves each file old or new.
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "engine/catalogue/dir_array.h"
#include "engine/component/base_archiver.h"
#include "engine/errors/za_exception.h"
#include "engine/paths/path_primitives.h"
#include "platform/exception.h"
#include "platform/temp_files.h"

namespace engine {

namespace {

// Open files are held until the flush: few enough for the descriptor limit, and data enough
// that one sync does real work.
constexpr size_t kBatchFiles = 256;
constexpr int64_t kBatchBytes = int64_t{256} << 20;

}  // namespace

bool TZABaseArchiver::ReplacementBatchFull() const {
  return FPendingReplacements.size() >= kBatchFiles || FPendingBytes >= kBatchBytes;
}

void TZABaseArchiver::FlushReplacements(TZAProcessOperation operation, TZAAction& action) {
  std::vector<TPendingReplacement> batch = std::move(FPendingReplacements);
  FPendingReplacements.clear();
  FPendingBytes = 0;
  if (batch.empty()) return;

  std::vector<platform::TReplacementFile*> files;
  files.reserve(batch.size());
  for (const TPendingReplacement& p : batch) files.push_back(p.File.get());
  platform::TReplacementFile::SyncTogether(files);
  if (ReplacedHold) {
    std::vector<std::u16string> dests;
    for (const TPendingReplacement& p : batch) dests.push_back(p.Dest);
    ReplacedHold->Expect(dests);
  }

  std::set<std::u16string> folders;
  const bool skipFile = std::exchange(FSkipFile, false);
  for (TPendingReplacement& p : batch) {
    TZAAction answer = TZAAction::fxaIgnore;
    const auto fail = [&](int systemError, std::u16string_view what) {
      ReportItemFailure(p.Name, operation,
                        EZAException(19, this, {p.Dest}).CausedBy(systemError, what), answer);
    };
    // Each file's own flush finds its data already written and still reports its failure.
    try {
      p.File->Close(true);
    } catch (const platform::EWriteError& e) {
      fail(e.SystemError(), u"the file cannot be written");
      if (answer == TZAAction::fxaAbort) action = TZAAction::fxaAbort;
      continue;
    }
    bool moved = false;
    do {
      answer = TZAAction::fxaIgnore;
      if (const int held = HoldBeforePlacing(p.Dest); held != 0) {
        fail(held, u"the file in its place could not be set aside");
        continue;
      }
      moved = p.File->Commit(p.Dest, true);
      const int error = errno;
      if (const int back = HoldAfterPlacing(p.Dest, moved); back != 0) {
        fail(back, u"the file in its place was set aside and could not be put back");
      } else if (!moved) {
        fail(error, u"the file could not be moved into place");
      }
    } while (!moved && answer == TZAAction::fxaRetry);
    if (!moved) {
      if (answer == TZAAction::fxaAbort) action = TZAAction::fxaAbort;
      continue;
    }
    folders.insert(DirPart(p.Dest));
    // The item's end, as if it had just been written: its size is done.
    const TDirItem& item = Entries().ItemRef(p.Index);
    FItemSize = static_cast<int64_t>(item.UnpackedSize());
    FItemDone = FItemSize;
    bool cancel = false;
    DoFileProgress(p.Name, 0.0, operation, TZAProgressPhase::ppStart, cancel);
    const bool startCancel = cancel;
    cancel = false;
    DoFileProgress(p.Name, 100.0, operation, TZAProgressPhase::ppEnd, cancel);
    FCancelRequest = FCancelRequest || startCancel || cancel;
    ++FProcessedCount;
  }
  FSkipFile = skipFile;
  // The moves themselves reach the device before the next batch is written.
  for (const std::u16string& folder : folders) platform::TReplacementFile::FlushFolder(folder);
}

int TZABaseArchiver::HoldBeforePlacing(const std::u16string& dest) {
  return ReplacedHold ? ReplacedHold->BeforePlacing(dest) : 0;
}

int TZABaseArchiver::HoldAfterPlacing(const std::u16string& dest, bool placed) {
  return ReplacedHold ? ReplacedHold->AfterPlacing(dest, placed) : 0;
}

}  // namespace engine
