#include "jobs/partial_archive.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <utility>

#include "platform/error_text.h"
#include "platform/exception.h"
#include "platform/host_paths.h"
#include "platform/text.h"

namespace jobs {

namespace {

constexpr char kMarker[] = ".partial-";

std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

std::string NameOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

[[noreturn]] void Fail(const std::string& what, const std::string& path, int error) {
  throw platform::Exception(
      platform::Utf8ToUtf16(what + " \"" + path + "\": ") + platform::CauseText(error), error);
}

// 0 when the folder's entries reached the disk (or the file system cannot flush a folder,
// EINVAL); else the errno.
int FlushFolder(const std::string& folder) {
  const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return errno;
  const int rc = fsync(fd);
  const int error = errno;
  close(fd);
  return rc != 0 && error != EINVAL ? error : 0;
}

// Removes the partial files of runs to the same destination that no longer hold them.
void RemoveStale(const std::string& folder, const std::string& prefix) {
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

}  // namespace

bool IsPartialArchiveName(const std::string& hostName) {
  const size_t marker = hostName.rfind(kMarker);
  if (hostName.empty() || hostName[0] != '.' || marker == std::string::npos || marker < 2) {
    return false;
  }
  const std::string pid = hostName.substr(marker + sizeof kMarker - 1);
  return !pid.empty() && pid.find_first_not_of("0123456789") == std::string::npos;
}

TPartialArchive::TPartialArchive(const std::u16string& destination) {
  const auto host = platform::HostPathOf(destination);
  if (!host) {
    throw platform::Exception(u"Cannot create file \"" + platform::ShownPath(destination) +
                              u"\": the path names no place on this computer");
  }
  destination_ = *host;
  // A link to the archive stays a link: the file it points at is the one replaced.
  struct stat own {};
  if (lstat(destination_.c_str(), &own) == 0 && S_ISLNK(own.st_mode)) {
    if (char* target = realpath(destination_.c_str(), nullptr)) {
      destination_ = target;
      free(target);
    }
  }
  const std::string folder = FolderOf(destination_);
  const std::string prefix = "." + NameOf(destination_) + kMarker;
  RemoveStale(folder, prefix);
  partial_ = folder + "/" + prefix + std::to_string(getpid());
  // Private until it is known who may read it: a backup holds every file it was given.
  lock_fd_ = open(partial_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (lock_fd_ < 0 && errno == EEXIST) {
    // Still there after the clean-up: still locked, by another job of this process.
    throw platform::Exception(u"Another backup to \"" + platform::ShownPath(destination) +
                              u"\" is still running.");
  }
  // Named by the file the user asked for: the partial name means nothing to them.
  if (lock_fd_ < 0) Fail("Cannot create file", destination_, errno);
  if (flock(lock_fd_, LOCK_EX | LOCK_NB) != 0) {
    const int error = errno;
    close(lock_fd_);
    lock_fd_ = -1;
    unlink(partial_.c_str());
    Fail("Cannot create file", destination_, error);
  }
  // The new archive keeps the permissions the user gave the old one (a private backup stays
  // private, a shared one shared); a new one stays private.
  struct stat old {};
  if (stat(destination_.c_str(), &old) == 0 && fchmod(lock_fd_, old.st_mode & 07777) != 0) {
    const int error = errno;
    close(lock_fd_);
    lock_fd_ = -1;
    unlink(partial_.c_str());
    Fail("Cannot give the new backup the permissions of", destination_, error);
  }
  path_ = platform::HostToEnginePath(partial_);
  prefix_ = platform::HostToEnginePath(folder + "/" + prefix);
}

TPartialArchive::~TPartialArchive() {
  if (!committed_) unlink(partial_.c_str());
  if (lock_fd_ >= 0) close(lock_fd_);
}

std::u16string TPartialArchive::Commit() {
  // The data must be on the disk before the name points at it, or a crash could leave the
  // destination naming an empty or partial file.
  // Its lock is held to the end: a run that starts meanwhile must not take it for stale.
  if (fsync(lock_fd_) != 0) Fail("Cannot write the new backup", destination_, errno);
  if (rename(partial_.c_str(), destination_.c_str()) != 0) {
    Fail("Cannot move the new backup into place as", destination_, errno);
  }
  committed_ = true;
  close(std::exchange(lock_fd_, -1));  // flushed above: nothing of it can be lost now
  if (const int error = FlushFolder(FolderOf(destination_)); error != 0) {
    return u"The new backup \"" + platform::Utf8ToUtf16(destination_) +
           u"\" is in place, but the system could not confirm it is on disk: " +
           platform::CauseText(error) + u".";
  }
  return {};
}

}  // namespace jobs
