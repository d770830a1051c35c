// The notes every backup carries at its root, beside the drive folder(s) of its files, so that
// any machine can check and restore it with stock tools: SHA256SUMS, each file's SHA-256 in
// sha256sum's format with the path unzip and 7z extract it to ("C:/home/ann/a.txt"), and
// RESTORE.txt, how to do that. A restore never writes them as files.
// No state; thread-safe.
#pragma once

#include <map>
#include <string>
#include <string_view>

#include "engine/catalogue/dir_item.h"
#include "engine/crypto/sha256.h"

namespace jobs {

inline constexpr char16_t kChecksumListName[] = u"SHA256SUMS";
inline constexpr char16_t kRestoreGuideName[] = u"RESTORE.txt";

// True for the stored name of a note a backup carries (the checksum list, the guide, a backup
// set's catalogue); the files' own names all begin with their drive.
bool IsBackupNote(std::u16string_view storedName);

// True for an entry the checksum list leaves out: a symbolic link, whose digest is of its
// target's name while sha256sum -c would read the file it points to.
bool LeftOutOfChecksumList(const engine::TDirItem& item);

// The checksum list of the files whose digests are given (stored name -> SHA-256), in name
// order, as `sha256sum -c` reads it in the folder the archive was extracted into.
std::string ChecksumList(const std::map<std::u16string, engine::TSha256Digest>& digests);

// How to check and restore this backup with unzip or 7z and sha256sum; encrypted: the files
// need the backup's password.
std::string RestoreGuide(bool encrypted);

}  // namespace jobs
