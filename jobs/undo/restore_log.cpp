/*
 * Keeps a text list of holding folders, so that they can be found and expired without searching
 * the disk. Appending a run and reading the list leave existing lines alone, and reading passes
 * over lines that do not parse. RemoveOldHoldingFolders is the one function here that rewrites the
 * list, and it does so from the parsed records, so lines that did not parse are not carried over.
 */
#include "jobs/undo/restore_log.h"

#include "jobs/field_escape.h"
#include "jobs/undo/manifest.h"
#include "platform/held_files.h"
#include "platform/private_folder.h"
#include "platform/user_files.h"

namespace jobs::undo {

namespace {

std::string FormatRecord(const TRestoreRecord& record) {
  return std::to_string(record.Started) + "\t" + EscapeField(record.Folder);
}

std::optional<TRestoreRecord> ParseRecord(std::string_view line) {
  const std::vector<std::string_view> f = SplitFields(line);
  TRestoreRecord record;
  if (f.size() != 2 || !ParseNumberField(f[0], record.Started)) return std::nullopt;
  std::optional<std::string> folder = UnescapeField(f[1]);
  // A relative path would mean another folder depending on the current directory, so only absolute
  // ones are accepted.
  if (!folder || folder->empty() || folder->front() != '/') return std::nullopt;
  record.Folder = std::move(*folder);
  return record;
}

}  // namespace

std::string RestoreLogPath() {
  return platform::StateHome() + "/stashwick/restores.log";
}

bool AppendRestore(const TRestoreRecord& record) {
  return platform::AppendTextLine(RestoreLogPath(), FormatRecord(record));
}

std::vector<TRestoreRecord> ReadRestores() {
  std::vector<TRestoreRecord> records;
  const std::optional<std::string> text = platform::ReadTextFile(RestoreLogPath());
  if (!text) return records;
  size_t start = 0;
  while (start < text->size()) {
    size_t end = text->find('\n', start);
    // A last line without a newline is still tried here, unlike in ParseManifest.
    if (end == std::string::npos) end = text->size();
    if (auto record = ParseRecord(std::string_view(*text).substr(start, end - start)))
      records.push_back(std::move(*record));
    start = end + 1;
  }
  return records;
}

std::vector<std::string> RemoveOldHoldingFolders(int days, int64_t now, const std::string& keep) {
  std::vector<std::string> removed;
  const std::vector<TRestoreRecord> records = ReadRestores();
  if (records.empty()) return removed;
  // With days = 30 the limit lies 2592000 seconds before now; a run started exactly then is still
  // kept, as the test below is strict.
  const int64_t limit = now - int64_t{days} * 86400;
  std::string kept;
  bool changed = false;
  const std::string suffix = std::string("/") + kHoldingRoot;
  for (const TRestoreRecord& record : records) {
    const bool old = record.Started < limit && record.Folder != keep;
    // Only a folder that is what the log says (one inside a ".stashwick-replaced" folder)
    // is removed: a log edited by hand must not take anything else with it.
    const std::string parent = record.Folder.substr(0, record.Folder.rfind('/'));
    const bool holding = parent.size() > suffix.size() && parent.ends_with(suffix);
    if (old && holding && platform::RemoveTree(record.Folder)) {
      removed.push_back(record.Folder);
      platform::RemoveEmptyFolders(parent);
      changed = true;
      continue;
    }
    // A folder that was not removed above also comes here. While it still exists its line is kept,
    // so that a later restore tries again.
    if (old && !platform::IdentityOf(record.Folder).Exists) {
      changed = true;  // gone already
      continue;
    }
    kept += FormatRecord(record) + "\n";
  }
  // The list is replaced once, after the loop, and left untouched when no line was dropped.
  if (changed) platform::ReplaceTextFile(RestoreLogPath(), kept);
  return removed;
}

}  // namespace jobs::undo
