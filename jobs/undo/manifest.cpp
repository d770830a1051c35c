/*
 * Builds the manifest's lines and folds them back into one entry per touched name. The line
 * builders and ParseManifest must agree on field order, field count and escaping, so a change to
 * one side needs the same change on the other. The order of lines matters as well, since it
 * decides which held file counts as the original.
 */
#include "jobs/undo/manifest.h"

#include <unordered_map>

#include "jobs/field_escape.h"

namespace jobs::undo {

namespace {

constexpr char kMagic[] = "stashwick-replaced 1";

std::optional<std::string> Field(std::string_view text) {
  return UnescapeField(text);
}

}  // namespace

std::string HeaderLine(int64_t started, const std::string& top) {
  return std::string(kMagic) + "\t" + std::to_string(started) + "\t" + EscapeField(top);
}

std::string HoldLine(const std::string& original, const std::string& held) {
  return "hold\t" + EscapeField(original) + "\t" + EscapeField(held);
}

std::string NewLine(const std::string& path) {
  return "new\t" + EscapeField(path);
}

std::string PlacedLine(const std::string& path, const platform::TNameIdentity& id) {
  return "placed\t" + EscapeField(path) + "\t" + std::to_string(id.Device) + "\t" +
         std::to_string(id.Inode) + "\t" + std::to_string(id.Size) + "\t" +
         std::to_string(id.ModifiedNs);
}

std::optional<TManifest> ParseManifest(const std::string& text) {
  TManifest manifest;
  std::unordered_map<std::string, size_t> index;
  // Finds or adds the entry for path. The index keeps positions, not pointers, because Names may
  // reallocate as it grows; a returned reference is good only until the next call.
  const auto named = [&](const std::string& path) -> TTouchedName& {
    const auto [it, added] = index.try_emplace(path, manifest.Names.size());
    if (added) manifest.Names.push_back({path, {}, {}, std::nullopt});
    return manifest.Names[it->second];
  };
  size_t start = 0;
  bool first = true;
  while (start < text.size()) {
    const size_t end = text.find('\n', start);
    if (end == std::string::npos) break;  // cut short by a crash
    const std::string_view line(text.data() + start, end - start);
    start = end + 1;
    const std::vector<std::string_view> f = SplitFields(line);
    if (first) {
      first = false;
      std::optional<std::string> top = f.size() == 3 ? Field(f[2]) : std::nullopt;
      if (f[0] != kMagic || !top || !ParseNumberField(f[1], manifest.Started)) return std::nullopt;
      manifest.Top = std::move(*top);
      continue;
    }
    if (f[0] == "hold" && f.size() == 3) {
      const auto original = Field(f[1]), held = Field(f[2]);
      if (!original || !held) continue;
      TTouchedName& name = named(*original);
      // A first hold that comes after a placed line is no original: for new, placed, hold of one
      // path, Held stays empty and the held file goes to LaterHeld. A repeat of the same hold line
      // adds nothing.
      if (name.Held.empty() && !name.Placed) {
        name.Held = *held;
      } else if (*held != name.Held) {
        name.LaterHeld.push_back(*held);
      }
    } else if (f[0] == "new" && f.size() == 2) {
      // Only enters the name. With no placed line after it, the undo treats a file found there as
      // changed.
      if (const auto path = Field(f[1])) named(*path);
    } else if (f[0] == "placed" && f.size() == 6) {
      const auto path = Field(f[1]);
      platform::TNameIdentity id;
      id.Exists = true;
      if (!path || !ParseNumberField(f[2], id.Device) || !ParseNumberField(f[3], id.Inode) ||
          !ParseNumberField(f[4], id.Size) || !ParseNumberField(f[5], id.ModifiedNs))
        continue;
      // The last placed line wins, so a name filled twice is compared with its final file.
      named(*path).Placed = id;
    } else if (line == kUndoneLine) {
      manifest.Undone = true;
    }
  }
  if (first) return std::nullopt;
  return manifest;
}

}  // namespace jobs::undo
