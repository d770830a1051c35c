// The host calls behind keeping replaced files: moving a name aside and back within one file
// system (a rename: the same inode, so its mode, owner, times and attributes stay), what a name
// is now (to tell later whether it changed), an append-only record pushed to the device line
// by line, and clearing a folder of held files. Host paths. Thread-safe: plain system calls.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace platform {

// What a name is, without following a link: enough to tell whether it was changed since.
struct TNameIdentity {
  bool Exists = false;
  bool IsDirectory = false;
  uint64_t Device = 0;
  uint64_t Inode = 0;
  int64_t Size = 0;
  int64_t ModifiedNs = 0;  // modification time, nanoseconds since 1970 (UTC)
  bool operator==(const TNameIdentity&) const = default;
};

// Exists false when there is nothing of that name (or it cannot be looked at).
TNameIdentity IdentityOf(const std::string& path);

// Moves from to to, making to's missing folders (0700); never over an existing name. 0, or
// the errno (EXDEV: another file system); from is then where it was.
int MoveAside(const std::string& from, const std::string& to);
// Moves from back to to, making to's missing folders as any new folder is made; over what is
// at to (a file or link, never a folder) when replace is set, else only to a free name. 0,
// or the errno.
int MoveBack(const std::string& from, const std::string& to, bool replace);
// Removes a file or link (never a folder); 0 or the errno.
int RemoveName(const std::string& path);
// Makes folder and the missing folders above it, each new one 0700; 0 or the errno.
int MakePrivateFolders(const std::string& folder);
// Makes one new folder (0700), never an existing one; 0 or the errno (EEXIST: it exists).
int MakeNewFolder(const std::string& folder);
// Removes the folders below and including folder that are empty once their empty folders
// are gone; a folder holding anything else stays.
void RemoveEmptyFolders(const std::string& folder);
// The names of the folders directly in folder, sorted; empty when it cannot be listed.
std::vector<std::string> FolderNamesIn(const std::string& folder);

// A file that only grows, one line at a time; each line reaches the device before Append
// returns (or, with sync false, at the next Sync). Made 0600 when missing. One owner.
class TSyncedLog {
 public:
  // Opens (creates) path for appending; Ok() false when that failed (errno tells why).
  explicit TSyncedLog(const std::string& path);
  ~TSyncedLog();
  TSyncedLog(const TSyncedLog&) = delete;
  TSyncedLog& operator=(const TSyncedLog&) = delete;

  bool Ok() const { return fd_ >= 0; }
  // Adds line and a newline in one write; 0 or the errno.
  int Append(const std::string& line, bool sync = true);
  // Pushes what was appended to the device; 0 or the errno.
  int Sync();

 private:
  int fd_ = -1;
  bool dirty_ = false;
};

}  // namespace platform
