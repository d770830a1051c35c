/*
 * Moves files aside and back by renaming, makes and clears the folders that hold them, and keeps
 * an append-only log that can be forced to disk. Paths are host paths, and both ends of a move
 * must be on one file system. Most calls return 0 or an errno value.
 */
#include "platform/held_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

namespace platform {

namespace {

std::string ParentOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// Makes missing parents first: with only "/a" present, "/a/b/c" recurses up to "/a", then makes
// "/a/b" and "/a/b/c". lstat does not follow a link, so one found as the nearest existing name
// gives ENOTDIR.
int MakeFolders(const std::string& folder, mode_t mode) {
  struct stat st {};
  if (folder.empty() || lstat(folder.c_str(), &st) == 0) {
    return folder.empty() || S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
  }
  if (errno != ENOENT) return errno;
  if (const int error = MakeFolders(ParentOf(folder), mode); error != 0) return error;
  // EEXIST is accepted because another process may have made the folder since the lstat.
  if (mkdir(folder.c_str(), mode) != 0 && errno != EEXIST) return errno;
  return 0;
}

}  // namespace

TNameIdentity IdentityOf(const std::string& path) {
  TNameIdentity id;
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0) return id;
  id.Exists = true;
  id.IsDirectory = S_ISDIR(st.st_mode);
  id.Device = st.st_dev;
  id.Inode = st.st_ino;
  id.Size = st.st_size;
  // Nanoseconds tell apart two writes within one second, where the file system records them.
  id.ModifiedNs = int64_t{st.st_mtim.tv_sec} * 1000000000 + st.st_mtim.tv_nsec;
  return id;
}

int MoveAside(const std::string& from, const std::string& to) {
  if (const int error = MakeFolders(ParentOf(to), 0700); error != 0) return error;
  if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) != 0) return errno;
  return 0;
}

int MoveBack(const std::string& from, const std::string& to, bool replace) {
  // Folders made again here get the usual mode, narrowed by the umask, unlike the 0700 ones of
  // MoveAside.
  if (const int error = MakeFolders(ParentOf(to), 0777); error != 0) return error;
  if (replace) {
    struct stat st {};
    // Checked first because rename would let a folder replace an empty folder.
    if (lstat(to.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return EISDIR;
    return rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
  }
  return renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0 ? 0 : errno;
}

int RemoveName(const std::string& path) {
  return unlink(path.c_str()) == 0 ? 0 : errno;
}

int MakePrivateFolders(const std::string& folder) {
  return MakeFolders(folder, 0700);
}

int MakeNewFolder(const std::string& folder) {
  // An existing folder is an error here, so success means that this call made it.
  return mkdir(folder.c_str(), 0700) == 0 ? 0 : errno;
}

namespace {

// The names in folder, "." and ".." left out; empty when it cannot be listed.
std::vector<std::string> NamesIn(const std::string& folder) {
  std::vector<std::string> names;
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) return names;
  while (const dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  closedir(dir);
  // readdir gives no fixed order; sorting makes the results repeatable.
  std::sort(names.begin(), names.end());
  return names;
}

bool IsFolder(const std::string& path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

// Works from the deepest folders up, so a folder holding only empty folders goes too. IsFolder
// does not follow links, so the walk stays inside the tree.
void RemoveEmptyFolders(const std::string& folder) {
  if (!IsFolder(folder)) return;
  for (const std::string& name : NamesIn(folder)) RemoveEmptyFolders(folder + "/" + name);
  rmdir(folder.c_str());  // fails, harmlessly, while anything is left inside
}

std::vector<std::string> FolderNamesIn(const std::string& folder) {
  std::vector<std::string> names;
  for (const std::string& name : NamesIn(folder)) {
    if (IsFolder(folder + "/" + name)) names.push_back(name);
  }
  return names;
}

TSyncedLog::TSyncedLog(const std::string& path)
    : fd_(open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600)) {}

// The result of this last Sync is lost; a caller that must know calls Sync itself.
TSyncedLog::~TSyncedLog() {
  if (fd_ < 0) return;
  Sync();
  close(fd_);
}

// write may take only part of the text, so the loop goes on from where it stopped.
int TSyncedLog::Append(const std::string& line, bool sync) {
  if (fd_ < 0) return EBADF;
  const std::string text = line + "\n";
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = write(fd_, text.data() + done, text.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    done += static_cast<size_t>(n);
  }
  dirty_ = true;
  return sync ? Sync() : 0;
}

int TSyncedLog::Sync() {
  if (fd_ < 0) return EBADF;
  if (!dirty_) return 0;
  // On failure dirty_ stays set, so the next Sync does not report success without trying.
  if (fdatasync(fd_) != 0) return errno;
  dirty_ = false;
  return 0;
}

}  // namespace platform
