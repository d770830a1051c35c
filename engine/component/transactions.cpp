// The update transaction: BeginUpdate takes the rollback snapshot, the outermost EndUpdate
// commits.
#include "engine/catalogue/dir_array.h"
#include "engine/component/base_archiver.h"
#include "engine/directory/dir_manager.h"
#include "engine/errors/za_exception.h"

namespace engine {

void TZABaseArchiver::BeginUpdate() {
  if (FSpanningMode != TZASpanningMode::smNone && FTransactionDone) throw EZAException(62, this);
  if (FUpdateDepth == 0) {
    if (!FIsOpen) OpenStore();
    if ((FFileMode & 3) == 0) throw EZAException(32, this);
    TZADirArray& live = Entries();
    TZADirArray& saved = FDirManager->FSavedEntries;
    // The last snapshot goes first: clearing the flags below would otherwise copy every page
    // it still shares with the live catalogue.
    saved.ClearItems();
    for (int32_t i = 0; i < live.CountItems(); ++i)
      if (live.Item(i).Pending) live.ItemRef(i).Pending = false;
    // Shares the items; only those the transaction changes get copies of their own.
    saved.CopyFrom(live);
  }
  ++FUpdateDepth;
}

void TZABaseArchiver::EndUpdate() {
  if (FUpdateDepth <= 0) return;
  if (FUpdateDepth > 1) {
    --FUpdateDepth;
    return;
  }
  FTransactionDone = true;
  CommitChanges();
  if (FSpanningMode != TZASpanningMode::smNone && FFileMode == kModeCreate)
    FFileMode = kModeReadWrite;
}

void TZABaseArchiver::AbandonUpdate() {
  if (FUpdateDepth > 0) FUpdateDepth = 0;
}

}  // namespace engine
