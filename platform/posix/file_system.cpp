/*
 * Answers questions about files, folders, drives and free space, and creates, renames and removes
 * them through POSIX calls. Paths arrive in engine form, and HostPathOf turns each into a host
 * path before a system call uses it; a path with no host form fails there. The cause of a failure
 * is mostly left in errno, which LastErrorText reads, so nothing that may change errno should run
 * between the two.
 */
#include "platform/file_system.h"

#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/error_text.h"
#include "platform/posix/host_attributes.h"
#include "platform/host_paths.h"
#include "platform/text.h"

namespace platform {

uint32_t AttributesOf(const struct stat& st, std::string_view hostName) {
  uint32_t attr = 0;
  if (S_ISDIR(st.st_mode)) {
    attr |= kAttrDirectory;
  } else if (S_ISREG(st.st_mode)) {
    attr |= kAttrArchive;
  } else {
    attr |= kAttrSystem;
  }
  // This looks at the mode bits alone, not at what this process may do: a 0644 file of another
  // user is not read-only here.
  if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) attr |= kAttrReadOnly;
  if (!hostName.empty() && hostName.front() == '.') attr |= kAttrHidden;
  return attr;
}

// The result is a view into hostPath, and FreeSpace relies on that to find the offset of the name.
// "/a/b/" gives "b".
std::string_view HostBaseName(std::string_view hostPath) {
  while (hostPath.size() > 1 && hostPath.back() == '/') hostPath.remove_suffix(1);
  const size_t slash = hostPath.rfind('/');
  return slash == std::string_view::npos ? hostPath : hostPath.substr(slash + 1);
}

namespace {

bool IsSeparator(char16_t c) {
  return c == u'\\' || c == u'/';
}

// Follows links, so a dangling one counts as missing. After a failure host is empty only when the
// path has no host form, which is how PathStatus tells that case from a failed stat.
bool StatOf(const std::u16string& path, struct stat& st, std::string& host) {
  const auto h = HostPathOf(path);
  if (!h) return false;
  host = *h;
  return stat(host.c_str(), &st) == 0;
}

}  // namespace

bool FileExists(const std::u16string& path) {
  struct stat st;
  std::string host;
  return StatOf(path, st, host) && !S_ISDIR(st.st_mode);
}

bool DirectoryExists(const std::u16string& path) {
  struct stat st;
  std::string host;
  return StatOf(path, st, host) && S_ISDIR(st.st_mode);
}

int PathStatus(const std::u16string& path, bool* isDirectory) {
  struct stat st;
  std::string host;
  if (!StatOf(path, st, host)) return host.empty() ? ENOENT : errno;
  if (isDirectory != nullptr) *isDirectory = S_ISDIR(st.st_mode);
  return 0;
}

int32_t GetFileAttr(const std::u16string& path) {
  struct stat st;
  std::string host;
  if (!StatOf(path, st, host)) return -1;
  return static_cast<int32_t>(AttributesOf(st, HostBaseName(host)));
}

// Only the read-only bit has an effect. Setting it takes 0664 to 0444; clearing it then gives
// 0644, as only the owner gets writing back.
bool SetFileAttr(const std::u16string& path, uint32_t attr) {
  struct stat st;
  std::string host;
  if (!StatOf(path, st, host)) return false;
  mode_t mode = st.st_mode & 07777;
  if (attr & kAttrReadOnly) {
    mode &= ~static_cast<mode_t>(S_IWUSR | S_IWGRP | S_IWOTH);
  } else if ((mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) {
    mode |= S_IWUSR;
  }
  // With nothing to change, chmod is skipped, so the call succeeds even on a file whose mode this
  // process may not change.
  if (mode == (st.st_mode & 07777)) return true;
  return chmod(host.c_str(), mode) == 0;
}

bool DeleteFileAt(const std::u16string& path) {
  const auto host = HostPathOf(path);
  return host && unlink(host->c_str()) == 0;
}

bool RenameFileAt(const std::u16string& from, const std::u16string& to) {
  const auto a = HostPathOf(from);
  const auto b = HostPathOf(to);
  if (!a || !b) return false;
  // Like MoveFile, never replace an existing target.
  if (renameat2(AT_FDCWD, a->c_str(), AT_FDCWD, b->c_str(), RENAME_NOREPLACE) == 0) return true;
  // These two errors mean that the kernel or the file system lacks the no-replace rename. The
  // target is then checked by hand, with lstat, so that a dangling link there counts as existing
  // too.
  if (errno != EINVAL && errno != ENOSYS) return false;
  struct stat st;
  if (lstat(b->c_str(), &st) == 0) {
    errno = EEXIST;
    return false;
  }
  return rename(a->c_str(), b->c_str()) == 0;
}

// Unlike RenameFileAt, this replaces an existing target in one step. Both names must be on the
// same file system, as rename does not copy.
bool ReplaceFileAt(const std::u16string& from, const std::u16string& to) {
  const auto a = HostPathOf(from);
  const auto b = HostPathOf(to);
  return a && b && rename(a->c_str(), b->c_str()) == 0;
}

bool CreateDir(const std::u16string& path) {
  const auto host = HostPathOf(path);
  return host && mkdir(host->c_str(), 0777) == 0;
}

bool RemoveDir(const std::u16string& path) {
  const auto host = HostPathOf(path);
  return host && rmdir(host->c_str()) == 0;
}

std::u16string CurrentDir() {
  std::vector<char> buf(4096);
  while (getcwd(buf.data(), buf.size()) == nullptr) {
    if (errno != ERANGE) return u"C:\\";
    buf.resize(buf.size() * 2);
  }
  std::u16string dir = HostToEnginePath(buf.data());
  if (dir.size() > 3 && dir.back() == u'\\') dir.pop_back();
  // Only an absolute host path gets the drive prefix in HostToEnginePath; a result without it
  // falls back to the root.
  return dir.empty() || dir[0] != u'C' ? std::u16string(u"C:\\") : dir;
}

bool SetCurrentDir(const std::u16string& path) {
  const auto host = HostPathOf(path);
  return host && chdir(host->c_str()) == 0;
}

int64_t FreeSpace(const std::u16string& path) {
  const auto host = HostPathOf(path);
  if (!host) return -1;
  // A name that does not exist yet is answered for the nearest existing folder above it.
  std::string dir = *host;
  for (;;) {
    struct statvfs vfs;
    if (statvfs(dir.c_str(), &vfs) == 0) {
      // f_bavail leaves out the blocks reserved for root and counts in units of f_frsize: 1000
      // blocks of 4096 give 4096000 bytes.
      return static_cast<int64_t>(vfs.f_bavail) * static_cast<int64_t>(vfs.f_frsize);
    }
    const std::string_view base = HostBaseName(dir);
    if (dir == "/" || base.empty()) return -1;
    // Cuts the last name off, since base points into dir: "/a/b/c" becomes "/a/b/", then "/a/",
    // then "/". Every failure of statvfs climbs like this, not just a missing name, and the root
    // ends the loop.
    dir.resize(static_cast<size_t>(base.data() - dir.data()));
    if (dir.empty()) dir.push_back('/');  // (an assignment here trips a false GCC 12 warning)
  }
}

// Only C: exists. A path with one leading separator lies on it, while two separators mean a
// network path, which has no root here.
TDriveType DriveType(const std::u16string& drive) {
  if (drive.empty()) return TDriveType::Fixed;
  if (drive.size() >= 2 && drive[1] == u':') {
    return drive[0] == u'C' || drive[0] == u'c' ? TDriveType::Fixed : TDriveType::NoRootDir;
  }
  if (drive.size() >= 2 && IsSeparator(drive[0]) && IsSeparator(drive[1])) {
    return TDriveType::NoRootDir;
  }
  return IsSeparator(drive[0]) ? TDriveType::Fixed : TDriveType::NoRootDir;
}

std::u16string LastErrorText() {
  return CauseText(errno);
}

}  // namespace platform
