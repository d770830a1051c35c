// A file made new and held under an exclusive lock for as long as it is open, so that a file
// of a process that was killed can be told from one still in use (its lock died with it;
// on Windows the lock is a sidecar "<name>.lock" held without sharing, gone with its holder),
// and the small host facts around it: the process id, a final link resolved, a folder's
// entries flushed. Host paths. A TLockedFile belongs to one owner; the functions are
// thread-safe.
#pragma once

#include <string>

namespace platform {

// The running process's id.
long ProcessId();

// The file a link at path leads to, when path is a symbolic link that leads somewhere; path
// itself otherwise.
std::string ResolveFinalLink(const std::string& path);

// Removes every file in folder whose name begins with prefix and that no open holds locked
// (a TLockedFile of a process that is gone).
void RemoveUnlocked(const std::string& folder, const std::string& prefix);

// Pushes a folder's entries (names just moved into it) to the device: 0, or the errno (a file
// system that cannot flush a folder counts as done).
int FlushHostFolder(const std::string& folder);

class TLockedFile {
 public:
  TLockedFile() = default;
  ~TLockedFile();
  TLockedFile(const TLockedFile&) = delete;
  TLockedFile& operator=(const TLockedFile&) = delete;

  // Makes path, never an existing name (EEXIST), readable by its owner only, and locks it.
  // 0 or the errno; on a failure nothing is left at path.
  int Create(const std::string& path);
  // Gives the file the permission bits of existing when that exists; 0 or the errno.
  int CopyPermissionsFrom(const std::string& existing);
  // Pushes the file's data (written through any open) to the device; 0 or the errno.
  int Sync();
  // Moves the file over to in one step (to, when it exists, is replaced whole or not at all),
  // holding the lock as long as the host lets a held file be moved; 0 or the errno.
  int MoveOver(const std::string& to);
  // Closes the file, which drops the lock.
  void Close();
  bool IsOpen() const { return fd_ >= 0; }

 private:
  int fd_ = -1;  // the descriptor, or on Windows the handle
  std::string path_;
};

}  // namespace platform
