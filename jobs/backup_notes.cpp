/*
 * Writes the text of the notes stored in a backup and tells which names and entries need special
 * treatment beside them. ChecksumList lists every digest it is given, so entries that
 * LeftOutOfChecksumList picks must already be absent from its map.
 */
#include "jobs/backup_notes.h"

#include "engine/records/unix_fields.h"
#include "jobs/history/catalogue.h"
#include "platform/text.h"

namespace jobs {

// Compares the whole stored name exactly, so a user's C:/docs/RESTORE.txt is not taken for a note.
bool IsBackupNote(std::u16string_view storedName) {
  return storedName == kChecksumListName || storedName == kRestoreGuideName ||
         storedName == history::kCatalogueEntryName;
}

bool LeftOutOfChecksumList(const engine::TDirItem& item) {
  const platform::TUnixMetadata unix = engine::ReadUnixMetadata(
      item.ExtraBlocks, item.Header.VersionMadeBy, item.Header.ExternalAttr);
  // The type is a field, not a single flag, so it is masked and compared whole: mode 0120777
  // yields 0120000, a link. An entry without a Unix mode has 0 and stays in the list.
  return (unix.Mode & platform::kModeTypeMask) == platform::kModeSymlink;
}

std::string ChecksumList(const std::map<std::u16string, engine::TSha256Digest>& digests) {
  std::string out;
  for (const auto& [name, digest] : digests) {
    const std::string path = platform::Utf16ToUtf8(name);
    // sha256sum's own escape: a leading backslash says the name has \\ or \n in it.
    const bool escaped = path.find_first_of("\\\n\r") != std::string::npos;
    if (escaped) out += '\\';
    out += engine::HexOf(digest);
    out += "  ";
    // Working byte by byte is sound in UTF-8, where these ASCII values never occur inside a longer
    // character. The name a\b gives a line of one backslash, the digest, two spaces and a\\b.
    for (const char c : path) {
      if (escaped && c == '\\') out += "\\\\";
      else if (escaped && c == '\n') out += "\\n";
      else if (escaped && c == '\r') out += "\\r";
      else out += c;
    }
    out += '\n';
  }
  return out;
}

// The guide spells out SHA256SUMS literally, so a change to kChecksumListName has to be made here
// as well.
std::string RestoreGuide(bool encrypted) {
  std::string text =
      "This is a Stashwick backup: an ordinary ZIP archive.\n"
      "\n"
      "Every file is stored under its full path, beginning with a drive folder \"C:\"\n"
      "(Stashwick names the one drive of a Linux or macOS machine C:), so\n"
      "/home/ann/notes.txt is stored as C:/home/ann/notes.txt.\n"
      "\n"
      "To check and get the files back on any machine, without Stashwick:\n"
      "\n"
      "  mkdir restored\n"
      "  unzip BACKUP.swk -d restored        (or: 7z x -orestored BACKUP.swk)\n"
      "  cd restored\n"
      "  sha256sum -c SHA256SUMS             (every line must say OK)\n"
      "\n"
      "Then the files are below restored/C:/, each at the path it came from; copy\n"
      "them where you want them. Symbolic links come back as links and are not in\n"
      "SHA256SUMS (sha256sum would read the file a link points to). 7z leaves out a\n"
      "link whose target climbs out of its folder (\"Dangerous link path was\n"
      "ignored\"); recent 7-Zip versions keep it with the switch -snld.\n";
  if (encrypted) {
    text +=
        "\n"
        "The files are encrypted (AES-256): unzip and 7z ask for the backup's\n"
        "password. Old versions of unzip cannot read AES; use 7z then.\n";
  }
  return text;
}

}  // namespace jobs
