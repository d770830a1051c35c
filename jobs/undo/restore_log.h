// The user's log of restore runs that keep replaced files: one line per holding folder (when
// the run started, where its folder is), appended when the folder is made. Undo without a
// folder named takes the last one still to be undone; a later restore removes the folders
// kept longer than the setting says. Thread-safe apart from the file itself.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace jobs::undo {

struct TRestoreRecord {
  int64_t Started = 0;  // UTC seconds
  std::string Folder;   // the holding folder, host path
  bool operator==(const TRestoreRecord&) const = default;
};

// $XDG_STATE_HOME/stashwick/restores.log (else ~/.local/state/...).
std::string RestoreLogPath();
bool AppendRestore(const TRestoreRecord& record);
// Every readable line, oldest first.
std::vector<TRestoreRecord> ReadRestores();

// Removes every logged holding folder whose run started more than days days before now (and
// its ".stashwick-replaced" folder once empty), and their lines; keep: a folder never removed
// (the running restore's). Returns the folders removed.
std::vector<std::string> RemoveOldHoldingFolders(int days, int64_t now,
                                                 const std::string& keep = {});

}  // namespace jobs::undo
