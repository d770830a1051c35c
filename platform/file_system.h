// The file-system operations the engine calls, all by engine-form (Windows) path.
// Attribute bits follow Windows: read-only 0x01, hidden 0x02, system 0x04, directory 0x10,
// archive 0x20. On Linux: directory for folders; read-only when no write permission bit is
// set; hidden when the name begins with a dot; archive on every regular file.
// Thread-safe: every call is a plain system call; the current directory is the process's.
#pragma once

#include <cstdint>
#include <string>

namespace platform {

constexpr uint32_t kAttrReadOnly = 0x01;
constexpr uint32_t kAttrHidden = 0x02;
constexpr uint32_t kAttrSystem = 0x04;
constexpr uint32_t kAttrVolume = 0x08;
constexpr uint32_t kAttrDirectory = 0x10;
constexpr uint32_t kAttrArchive = 0x20;

// An entry of that name exists and is not a directory.
bool FileExists(const std::u16string& path);
// The attributes are readable and the directory bit is set.
bool DirectoryExists(const std::u16string& path);
// 0 when the name can be looked up (a file or a folder, which isDirectory then tells); else
// the look-up's errno: ENOENT when it does not exist, another error when the disk or a
// permission stands in the way. One look-up answers both, so they cannot disagree.
int PathStatus(const std::u16string& path, bool* isDirectory = nullptr);
// The attributes, or -1 when the name does not exist.
int32_t GetFileAttr(const std::u16string& path);
// Read-only set clears every write bit; cleared restores the owner's write bit. Other bits
// cannot be set and are ignored. False when the name does not exist.
bool SetFileAttr(const std::u16string& path, uint32_t attr);
bool DeleteFileAt(const std::u16string& path);
bool RenameFileAt(const std::u16string& from, const std::u16string& to);
// Moves from over to in one step (to, when it exists, is replaced whole or not at all).
// False when the move fails (errno tells why).
bool ReplaceFileAt(const std::u16string& from, const std::u16string& to);
bool CreateDir(const std::u16string& path);
bool RemoveDir(const std::u16string& path);

// GetFullPathName: relative names against the current directory, a name beginning with one
// backslash against the current drive's root, "." and ".." segments resolved, doubled
// separators collapsed, '/' accepted as a separator, a trailing backslash kept.
std::u16string ExpandPath(const std::u16string& path);
// The process's current directory in engine form, without a trailing backslash except for
// the root ("C:\").
std::u16string CurrentDir();
bool SetCurrentDir(const std::u16string& path);

// Free bytes available on the volume holding path, or -1.
int64_t FreeSpace(const std::u16string& path);

enum class TDriveType { Unknown, NoRootDir, Removable, Fixed, Remote, CdRom, RamDisk };
// Drive of a drive part ("C:" or "\\server\share"). Only C: exists on Linux (Fixed).
TDriveType DriveType(const std::u16string& drive);

// The text of the last system error of this thread (CauseText of errno).
std::u16string LastErrorText();

}  // namespace platform
