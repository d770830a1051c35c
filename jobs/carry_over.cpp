#include "jobs/carry_over.h"

#include <cstdio>
#include <vector>

#include "engine/catalogue/dir_array.h"
#include "engine/directory/dir_manager.h"
#include "engine/paths/stored_names.h"
#include "jobs/digest_stream.h"
#include "platform/exception.h"
#include "platform/file_times.h"

namespace jobs {

namespace {

// "2026-12-15 18:30", the local time the previous backup was written.
std::u16string BackupDate(const std::u16string& archive) {
  const auto utc = platform::GetLastWriteUtc(archive);
  const int32_t dos = utc ? platform::UtcToDosTime(*utc) : -1;
  if (dos == -1) return u"before";
  const auto date = static_cast<uint32_t>(dos) >> 16;
  const auto time = static_cast<uint32_t>(dos) & 0xFFFF;
  char text[32];
  std::snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u", 1980 + (date >> 9),
                (date >> 5) & 15, date & 31, time >> 11, (time >> 5) & 63);
  return std::u16string(text, text + std::char_traits<char>::length(text));
}

bool Covers(const std::u16string& unread, const std::u16string& diskName) {
  const bool folder = !unread.empty() && unread.back() == u'\\';
  return folder ? diskName.starts_with(unread) : diskName == unread;
}

// The bytes are copied unread; the checksum list still needs each one's SHA-256.
void DigestKept(engine::TZipArchiver& old, const std::vector<int32_t>& kept,
                const std::string& password,
                std::map<std::u16string, engine::TSha256Digest>& digests) {
  bool skipped = false;
  old.SetPassword(password);
  old.OnPassword = [&skipped](engine::TZABaseArchiver&, const std::u16string&, std::string&,
                              bool& skip) { skip = skipped = true; };
  for (const int32_t i : kept) {
    TDigestStream digest;
    skipped = false;
    try {
      old.ExtractItemToStream(i, digest);
    } catch (const platform::Exception&) {
      continue;  // damaged there too: listed nowhere, so a verify names it
    }
    if (!skipped) digests[old.DirManager()->FEntries.ItemRef(i).StoredName] = digest.Digest();
  }
}

}  // namespace

void CarryOverUnread(TJobArchiver& archiver, const std::u16string& previous, TJobResult& result,
                     std::map<std::u16string, engine::TSha256Digest>* digests) {
  const auto& unread = archiver.Unread();
  if (unread.empty()) return;
  engine::TZipArchiver old;
  old.FileName = previous;
  try {
    old.OpenStore(engine::kModeReadOnly);
  } catch (const std::exception&) {
    return;  // no previous backup to keep anything from
  }
  const engine::TZADirArray& before = old.DirManager()->FEntries;
  engine::TZADirArray& now = archiver.DirManager()->FEntries;
  std::vector<int32_t> kept;
  std::vector<int32_t> keptPerMiss(unread.size(), 0);
  for (int32_t i = 0; i < before.CountItems(); ++i) {
    const engine::TDirItem& item = before.ItemRef(i);
    if (item.IsDirectory() || now.FindExactName(item.StoredName)) continue;
    const std::u16string diskName = engine::DiskNameOf(item.StoredName);
    for (size_t m = 0; m < unread.size(); ++m) {
      if (!Covers(unread[m].Path, diskName)) continue;
      kept.push_back(i);
      ++keptPerMiss[m];
      break;
    }
  }
  if (kept.empty()) return;
  archiver.BeginUpdate();
  for (const int32_t i : kept) archiver.AddStoredEntry(old, i);
  archiver.EndUpdate();
  if (digests) DigestKept(old, kept, archiver.Password(), *digests);

  const std::u16string date = BackupDate(previous);
  for (size_t m = 0; m < unread.size(); ++m) {
    if (keptPerMiss[m] == 0) continue;
    std::u16string& line = result.Skipped[unread[m].Note];
    if (unread[m].Path.back() == u'\\') {
      const std::string n = std::to_string(keptPerMiss[m]);
      line += u" " + std::u16string(n.begin(), n.end()) +
              (keptPerMiss[m] == 1 ? u" file below it was" : u" files below it were") +
              u" kept from the backup of " + date + u".";
    } else {
      line += u" Kept from the backup of " + date + u".";
    }
  }
}

}  // namespace jobs
