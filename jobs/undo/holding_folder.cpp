#include "jobs/undo/holding_folder.h"

#include <cerrno>
#include <cstdio>

#include "jobs/undo/manifest.h"
#include "jobs/undo/restore_log.h"
#include "platform/file_times.h"
#include "platform/host_paths.h"
#include "platform/user_files.h"

namespace jobs::undo {

namespace {

std::string WithoutSlash(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

}  // namespace

std::string HoldingFolderName(const std::string& top, int64_t now) {
  const platform::TLocalDateTime t = platform::LocalTimeOf(now);
  char stamp[32];
  std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02dT%02d-%02d-%02d", t.Year, t.Month, t.Day,
                t.Hour, t.Minute, t.Second);
  return platform::HostJoin(platform::HostJoin(WithoutSlash(top), kHoldingRoot), stamp);
}

THoldingFolder::THoldingFolder(std::string top, std::string folder, int64_t now)
    : top_(WithoutSlash(std::move(top))), folder_(WithoutSlash(std::move(folder))), now_(now) {}

THoldingFolder::~THoldingFolder() = default;

int THoldingFolder::Open() {
  if (log_) return 0;
  const bool given = !folder_.empty();
  if (!given) {
    // A second restore in the same second gets a folder of its own.
    const std::string base = HoldingFolderName(top_, now_);
    if (const int error = platform::MakePrivateFolders(platform::HostFolderOf(base)); error != 0)
      return error;
    for (int n = 1; folder_.empty(); ++n) {
      const std::string candidate = n == 1 ? base : base + "-" + std::to_string(n);
      const int error = platform::MakeNewFolder(candidate);
      if (error == 0) {
        folder_ = candidate;
      } else if (error != EEXIST || n > 1000) {
        return error;
      }
    }
  } else if (const int error = platform::MakePrivateFolders(folder_); error != 0) {
    return error;
  }
  const std::string manifest = platform::HostJoin(folder_, kManifestName);
  const bool fresh = !platform::IdentityOf(manifest).Exists;
  auto log = std::make_unique<platform::TSyncedLog>(manifest);
  if (!log->Ok()) {
    const int error = errno;
    if (!given) folder_.clear();
    return error;
  }
  if (!fresh) {
    // A later pass of the same restore: what the earlier ones held and placed counts.
    const std::optional<std::string> text = platform::ReadTextFile(manifest);
    const std::optional<TManifest> earlier = text ? ParseManifest(*text) : std::nullopt;
    if (!earlier) return EINVAL;
    for (const TTouchedName& name : earlier->Names) {
      TState& state = names_[name.Path];
      if (state.Held.empty() && !name.Held.empty()) {
        state.Held = name.Held;
        state.Recorded = true;
        state.Aside = platform::IdentityOf(name.Held).Exists;
      }
      if (!state.Placed) state.Placed = name.Placed;
    }
  } else {
    if (const int error = log->Append(HeaderLine(now_, top_)); error != 0) {
      if (!given) folder_.clear();
      return error;
    }
    // Found again by the undo of "the last restore"; a log that cannot be written only
    // means the folder has to be named to undo it.
    AppendRestore({now_, folder_});
  }
  for (const std::string& line : waiting_) log->Append(line, false);
  waiting_.clear();
  log_ = std::move(log);
  return 0;
}

std::string HeldPathIn(const std::string& folder, const std::string& top, const std::string& path) {
  const std::string below = platform::HostJoin(top, "");
  if (path.compare(0, below.size(), below) == 0) {
    return platform::HostJoin(folder, path.substr(below.size()));
  }
  return folder + "/+root" + path;
}

std::string THoldingFolder::HeldPathOf(const std::string& path) const {
  return HeldPathIn(folder_, top_, path);
}

int THoldingFolder::Record(const std::string& line, bool sync) {
  if (!log_) {
    waiting_.push_back(line);
    if (waiting_.size() < kBufferedNames) return 0;
    if (const int error = Open(); error != 0) {
      waiting_.clear();  // only new names: an undo cannot remove them, nothing is lost
      return 0;
    }
    return 0;
  }
  return log_->Append(line, sync);
}

void THoldingFolder::Expect(const std::vector<std::u16string>& dests) {
  // One flush of the manifest for the whole batch: each hold line is on the device before
  // any file of the batch moves.
  if (dests.empty() || Open() != 0) return;
  for (const std::u16string& dest : dests) {
    const std::optional<std::string> path = platform::HostPathOf(dest);
    if (!path || names_.contains(*path)) continue;
    const platform::TNameIdentity now = platform::IdentityOf(*path);
    if (!now.Exists || now.IsDirectory) continue;
    TState state;
    state.Held = HeldPathOf(*path);
    if (Record(HoldLine(*path, state.Held), false) != 0) return;
    state.Recorded = true;
    names_.emplace(*path, state);
  }
  log_->Sync();
}

int THoldingFolder::BeforePlacing(const std::u16string& dest) {
  const std::optional<std::string> path = platform::HostPathOf(dest);
  if (!path) return ENOENT;
  const platform::TNameIdentity now = platform::IdentityOf(*path);
  // A folder is never replaced: the move over it fails as it always has.
  if (now.IsDirectory) return 0;
  const bool known = names_.contains(*path);
  TState& state = names_[*path];
  state.LastAside.clear();
  if (!now.Exists) {
    if (!known) return Record(NewLine(*path), false);
    return 0;
  }
  if (const int error = Open(); error != 0) return error;
  // What this run put there itself may simply be replaced.
  if (state.Placed && *state.Placed == now) return 0;
  const bool original = !state.Placed && !state.Aside;
  std::string held = HeldPathOf(*path);
  if (!original) {
    // The original is held already: a later version (changed meanwhile) gets its own name.
    for (int n = 2; platform::IdentityOf(held).Exists; ++n)
      held = HeldPathOf(*path) + "~" + std::to_string(n);
  }
  // The record is on the device before the move: a crash between the two renames finds the
  // original where the manifest says.
  if (!original || !state.Recorded) {
    if (const int error = Record(HoldLine(*path, held), true); error != 0) return error;
  } else if (const int error = log_->Sync(); error != 0) {
    return error;
  }
  if (const int error = platform::MoveAside(*path, held); error != 0) return error;
  if (original) {
    state.Held = held;
    state.Recorded = true;
    state.Aside = true;
  }
  state.LastAside = held;
  ++held_count_;
  return 0;
}

int THoldingFolder::AfterPlacing(const std::u16string& dest, bool placed) {
  const std::optional<std::string> path = platform::HostPathOf(dest);
  if (!path) return ENOENT;
  const auto it = names_.find(*path);
  if (!placed) {
    if (it == names_.end() || it->second.LastAside.empty()) return 0;
    TState& state = it->second;
    // Nothing was put in its place: what was there goes back at once.
    if (const int error = platform::MoveBack(state.LastAside, *path, false); error != 0)
      return error;
    if (state.LastAside == state.Held) state.Aside = false;
    state.LastAside.clear();
    --held_count_;
    return 0;
  }
  const platform::TNameIdentity now = platform::IdentityOf(*path);
  if (!now.Exists) return 0;
  TState& state = names_[*path];
  state.LastAside.clear();
  state.Placed = now;
  // Lost in a crash, it only makes the undo ask before it touches this name.
  Record(PlacedLine(*path, now), false);
  return 0;
}

}  // namespace jobs::undo
