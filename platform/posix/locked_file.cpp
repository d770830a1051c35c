/*
 * Creates files that stay locked while they are being written, so that leftovers of a killed run
 * can be told from files in use. Create makes and locks the file, the caller may then copy
 * permissions, sync and rename it with MoveOver, and Close drops the lock but leaves the file on
 * disk. RemoveUnlocked deletes the files with a given prefix whose lock it can take. Results are 0
 * or an errno value.
 */
#include "platform/locked_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <utility>

namespace platform {

long ProcessId() {
  return static_cast<long>(getpid());
}

std::string ResolveFinalLink(const std::string& path) {
  struct stat own {};
  if (lstat(path.c_str(), &own) == 0 && S_ISLNK(own.st_mode)) {
    // A dangling link has no real path, so the given path is returned instead.
    if (char* target = realpath(path.c_str(), nullptr)) {
      std::string resolved = target;
      free(target);
      return resolved;
    }
  }
  return path;
}

void RemoveUnlocked(const std::string& folder, const std::string& prefix) {
  std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir(folder.c_str()), closedir);
  if (!dir) return;
  while (const dirent* entry = readdir(dir.get())) {
    const std::string name = entry->d_name;
    if (name.compare(0, prefix.size(), prefix) != 0) continue;
    const std::string path = folder + "/" + name;
    const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) continue;
    // A run that is still writing holds its lock; a killed one's lock died with it.
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) unlink(path.c_str());
    close(fd);
  }
}

int FlushHostFolder(const std::string& folder) {
  const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return errno;
  const int rc = fsync(fd);
  // Saved before close, which may overwrite errno. EINVAL counts as success because some file
  // systems cannot sync a folder.
  const int error = errno;
  close(fd);
  return rc != 0 && error != EINVAL ? error : 0;
}

TLockedFile::~TLockedFile() {
  Close();
}

int TLockedFile::Create(const std::string& path) {
  Close();
  // O_EXCL refuses a name that already exists, and O_CLOEXEC keeps a program started later from
  // inheriting the descriptor and with it the lock.
  const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return errno;
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int error = errno;
    close(fd);
    unlink(path.c_str());
    return error;
  }
  fd_ = fd;
  path_ = path;
  return 0;
}

int TLockedFile::CopyPermissionsFrom(const std::string& existing) {
  struct stat old {};
  // With no existing file to copy from, the mode given by Create stays and this is no error.
  if (stat(existing.c_str(), &old) != 0) return 0;
  return fchmod(fd_, old.st_mode & 07777) == 0 ? 0 : errno;
}

int TLockedFile::Sync() {
  return fsync(fd_) == 0 ? 0 : errno;
}

int TLockedFile::MoveOver(const std::string& to) {
  return rename(path_.c_str(), to.c_str()) == 0 ? 0 : errno;
}

void TLockedFile::Close() {
  if (fd_ >= 0) close(std::exchange(fd_, -1));
}

}  // namespace platform
