// The manifest of a holding folder: what one restore run set aside and what it put in place,
// one line per event, so that an undo knows what to put back even after a crash or a cancel.
// Lines (fields tab-separated, host paths escaped as in the program's other text files):
//   stashwick-replaced 1 <started, UTC seconds> <top of the restored tree>   (first line)
//   hold   <original path> <held path>      before the original is moved; on the device first
//   new    <path>                           before a file is made where nothing was
//   placed <path> <device> <inode> <size> <modified ns>   what the restore left there
//   undone                                  an undo put everything back
// A line cut short by a crash is ignored. Pure functions; thread-safe.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/held_files.h"

namespace jobs::undo {

// The manifest's file name inside its holding folder.
inline constexpr char kManifestName[] = "restore.manifest";
// The folder below a restored tree's top that holds one folder per restore run.
inline constexpr char kHoldingRoot[] = ".stashwick-replaced";

std::string HeaderLine(int64_t started, const std::string& top);
std::string HoldLine(const std::string& original, const std::string& held);
std::string NewLine(const std::string& path);
std::string PlacedLine(const std::string& path, const platform::TNameIdentity& id);
inline constexpr char kUndoneLine[] = "undone";

// One name the restore touched, as the manifest tells it.
struct TTouchedName {
  std::string Path;
  // Where the original was moved (the first hold of the run); empty: nothing was there.
  std::string Held;
  // Versions set aside later in the same run (a file changed while the run went on).
  std::vector<std::string> LaterHeld;
  std::optional<platform::TNameIdentity> Placed;  // the last thing the restore put there
};

struct TManifest {
  int64_t Started = 0;
  std::string Top;
  std::vector<TTouchedName> Names;  // in the order first met
  bool Undone = false;
};

// nullopt when text does not begin with a manifest's first line.
std::optional<TManifest> ParseManifest(const std::string& text);

}  // namespace jobs::undo
