// THoldingFolder: keeps what a restore run replaces. Every existing file or link the run puts
// something in place of is first moved (renamed, never copied) into one dated folder,
// <top>/.stashwick-replaced/<local date>T<hh-mm-ss>/, under its path relative to top (a name
// outside top under "+root/" and its full path), and every name the run fills is recorded in
// the folder's manifest, so that an undo can put the old files back and remove the new ones.
// The folder and its manifest are made on the first file the run replaces (or the caller
// names an existing one, for a later pass of the same restore); names filled before that are
// kept in memory until then (up to kBufferedNames, then the folder is made anyway). A new
// folder is added to the user's log of restores. Used on the extracting thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/component/replaced_hold.h"
#include "platform/held_files.h"

namespace jobs::undo {

class THoldingFolder : public engine::TReplacedHold {
 public:
  // top: the folder (host path) below which the holding folder is made; folder, when not
  // empty: the holding folder to use (a run's earlier pass made it); now: UTC seconds.
  THoldingFolder(std::string top, std::string folder, int64_t now);
  ~THoldingFolder() override;

  void Expect(const std::vector<std::u16string>& dests) override;
  int BeforePlacing(const std::u16string& dest) override;
  int AfterPlacing(const std::u16string& dest, bool placed) override;

  // The holding folder (host path); empty while nothing was recorded.
  const std::string& Folder() const { return folder_; }
  // Files and links moved into it so far.
  int32_t HeldCount() const { return held_count_; }

 private:
  struct TState {
    std::string Held;       // where the original goes; empty: none was there (yet)
    bool Recorded = false;  // its hold line is written
    bool Aside = false;     // the original is in the holding folder now
    std::string LastAside;  // what the current placing moved aside, to go back on failure
    std::optional<platform::TNameIdentity> Placed;  // what this run put there last
  };
  // Makes the folder and its manifest on first use; 0 or the errno.
  int Open();
  // Where a name is held: its path below top, in the holding folder.
  std::string HeldPathOf(const std::string& path) const;
  // Writes line to the manifest, or keeps it until the manifest is made.
  int Record(const std::string& line, bool sync);

  std::string top_;
  std::string folder_;
  int64_t now_ = 0;
  std::unique_ptr<platform::TSyncedLog> log_;
  std::vector<std::string> waiting_;  // lines recorded before the manifest was made
  std::unordered_map<std::string, TState> names_;
  int32_t held_count_ = 0;
};

// Names filled before the first replacement that are kept in memory at most.
inline constexpr size_t kBufferedNames = 10000;

// Where path is held in folder: its path below top, else "+root" and its full path.
std::string HeldPathIn(const std::string& folder, const std::string& top, const std::string& path);

// The folder a new holding folder would get below top at now (local time), without the
// "-2" a clash adds.
std::string HoldingFolderName(const std::string& top, int64_t now);

}  // namespace jobs::undo
