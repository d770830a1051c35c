#include "jobs/backup_rules.h"

#include <algorithm>
#include <cctype>
#include <cmath>

#include "engine/paths/wildcard.h"

namespace jobs {

namespace {

// Engine path -> the name a backup stores for it: C:\home\a.txt -> C:/home/a.txt, and a
// folder without its trailing separator.
std::u16string StoredNameOf(const std::u16string& path) {
  std::u16string name = path;
  std::replace(name.begin(), name.end(), u'\\', u'/');
  while (!name.empty() && name.back() == u'/') name.pop_back();
  return name;
}

}  // namespace

std::optional<int64_t> ParseSize(const std::string& text) {
  size_t end = 0;
  while (end < text.size() &&
         (std::isdigit(static_cast<unsigned char>(text[end])) || text[end] == '.')) {
    ++end;
  }
  if (end == 0 ||
      std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(end), '.') > 1) {
    return std::nullopt;
  }
  std::string unit = text.substr(end);
  for (char& c : unit) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (unit.ends_with("IB")) {
    unit.resize(unit.size() - 2);
    if (unit.empty()) return std::nullopt;
  } else if (unit.size() > 1 && unit.back() == 'B') {
    unit.pop_back();
  }
  static const std::string kUnits = "KMGT";
  double scale = 1;
  if (unit == "B" || unit.empty()) {
    scale = 1;
  } else if (unit.size() == 1 && kUnits.find(unit[0]) != std::string::npos) {
    scale = std::pow(1024.0, static_cast<double>(kUnits.find(unit[0]) + 1));
  } else {
    return std::nullopt;
  }
  const double value = std::stod(text.substr(0, end)) * scale;
  if (!std::isfinite(value) || value > 9.0e18) return std::nullopt;
  return static_cast<int64_t>(value);
}

TLeaveOut::TLeaveOut(TLeaveOutRules rules, TFactsFn facts)
    : rules_(std::move(rules)), facts_(std::move(facts)) {
  if (rules_.Caches) {
    const std::u16string home = platform::HomeFolder();
    if (!home.empty()) home_cache_ = home + u".cache\\";
  }
}

void TLeaveOut::BeginFolder(const std::u16string& folder) {
  // A chosen folder is searched in full even where an earlier one left it out.
  left_folders_.clear();
  root_device_.reset();
  if (!rules_.OneFileSystem) return;
  if (const auto facts = facts_(folder)) root_device_ = facts->Device;
}

bool TLeaveOut::BelowLeftOut(const std::u16string& path) const {
  return std::any_of(left_folders_.begin(), left_folders_.end(),
                     [&](const std::u16string& f) { return path.starts_with(f); });
}

bool TLeaveOut::MatchesPattern(const std::u16string& path, bool isFolder) const {
  if (rules_.Patterns.empty()) return false;
  // As a restore selects items: by the whole stored name, or by the last name in it.
  const std::u16string name = StoredNameOf(path);
  const std::u16string last = name.substr(name.rfind(u'/') + 1);
  for (const std::u16string& mask : rules_.Patterns) {
    if (engine::MatchNameMask(name, mask) || engine::MatchNameMask(last, mask)) return true;
    // "C:/home/ann/Cache/*" leaves out the folder itself too, not only what it holds.
    if (isFolder && engine::MatchNameMask(name + u"/", mask)) return true;
  }
  return false;
}

bool TLeaveOut::FolderLeftOut(const std::u16string& folder) const {
  if (rules_.Caches && (folder == home_cache_ || platform::HasCacheTag(folder))) return true;
  if (rules_.OneFileSystem && root_device_) {
    const auto facts = facts_(folder);
    if (facts && facts->Device != *root_device_) return true;
  }
  return false;
}

TLeaveOut::TDecision TLeaveOut::Decide(const std::u16string& path, bool isFolder) {
  TDecision decision;
  if (!rules_.Any()) return decision;
  std::optional<platform::TFileFacts> facts;
  const auto size = [&] {
    if (!facts) facts = facts_(path);
    return facts ? facts->Size : 0;
  };
  const bool below = BelowLeftOut(path);
  if (below || MatchesPattern(path, isFolder)) {
    decision.LeftOut = true;
  } else if (isFolder) {
    decision.LeftOut = FolderLeftOut(path);
  } else if (rules_.LargerThan >= 0) {
    decision.LeftOut = size() > rules_.LargerThan;
  }
  if (decision.LeftOut && isFolder && !below) left_folders_.push_back(path);
  if (decision.LeftOut && !isFolder) decision.Size = size();
  return decision;
}

}  // namespace jobs
