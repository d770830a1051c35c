// Undoing a restore: every file and link the restore set aside goes back where it was (over
// what the restore put there), and every file it made where nothing was is removed, as the
// holding folder's manifest tells. A name changed since the restore is left as it is and
// named, unless Force: then what is there now is itself set aside in the holding folder
// first. Works after a crash or cancel of the restore too. Thread: the caller's.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace jobs::undo {

struct TUndoRequest {
  // Engine form. A holding folder, or a folder holding ".stashwick-replaced" (the restored
  // tree's top, a restore's destination folder): its last restore not yet undone. Empty:
  // the last restore in the user's log not yet undone.
  std::u16string Place;
  bool DryRun = false;  // decide everything as the undo would, change nothing
  bool Force = false;   // also names changed since the restore (theirs set aside first)
};

struct TUndoResult {
  bool Completed = false;        // every name handled; false with FatalMessage or Skipped
  std::u16string FatalMessage;   // why nothing was undone
  std::u16string HoldingFolder;  // engine form
  int64_t Started = 0;           // when the restore ran, UTC seconds
  bool AlreadyUndone = false;    // the holding folder's restore was undone before
  // Engine form: names that got their old file back, and new names removed.
  std::vector<std::u16string> PutBack;
  std::vector<std::u16string> Removed;
  // Each name not handled, with why and where its old file stays.
  std::vector<std::u16string> Skipped;
  // Other things to know: a changed file set aside (Force), versions kept from the run.
  std::vector<std::u16string> Notes;
};

TUndoResult UndoRestore(const TUndoRequest& request);

}  // namespace jobs::undo
