/*
 * Gathers facts about paths for a backup: the stat data of an entry, whether a folder carries a
 * cache tag, where the home folder is, and why a path cannot be read, opened or created. The three
 * failure functions answer with text, empty when no obstacle was found. They only probe, so the
 * answer can be outdated by the time the caller acts on it.
 */
#include "platform/file_facts.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/posix/file_stream_share.h"
#include "platform/posix/stat_facts.h"
#include "platform/host_paths.h"
#include "platform/text.h"

namespace platform {

namespace {

// Keeps lstat from following a link to a folder, which a trailing slash would make it do; "/"
// stays.
std::string WithoutTrailingSlash(std::string host) {
  while (host.size() > 1 && host.back() == '/') host.pop_back();
  return host;
}

}  // namespace

std::optional<TFileFacts> FileFactsOf(const std::u16string& path) {
  const auto host = HostPathOf(path);
  if (!host) return std::nullopt;
  struct stat st {};
  if (lstat(WithoutTrailingSlash(*host).c_str(), &st) != 0) return std::nullopt;
  return FactsOfStat(st);
}

TFileFacts FactsOfStat(const struct stat& st) {
  TFileFacts facts;
  facts.Device = static_cast<uint64_t>(st.st_dev);
  facts.Folder = S_ISDIR(st.st_mode);
  // Size is zero for anything but a regular file, while DataSize is zero only for folders: for a
  // link it is the length of the target's name.
  facts.Size = S_ISREG(st.st_mode) ? static_cast<int64_t>(st.st_size) : 0;
  facts.DataSize = S_ISDIR(st.st_mode) ? 0 : static_cast<uint64_t>(st.st_size);
  facts.Mode = st.st_mode;
  facts.Uid = st.st_uid;
  facts.Gid = st.st_gid;
  // Seconds and nanoseconds in one number: 2 s and 5 ns give 2000000005. Widened to 64 bits before
  // multiplying.
  facts.MtimeNs = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  facts.CtimeNs = static_cast<int64_t>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
  facts.Inode = static_cast<uint64_t>(st.st_ino);
  return facts;
}

bool HasCacheTag(const std::u16string& folder) {
  const auto host = HostPathOf(folder);
  if (!host) return false;
  const std::string tag = WithoutTrailingSlash(*host) + "/CACHEDIR.TAG";
  // O_NOFOLLOW: a link named CACHEDIR.TAG is no tag; O_NONBLOCK: a pipe of that name must
  // not stall the backup.
  const TUniqueFd fd(open(tag.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (fd.Get() < 0) return false;
  struct stat st {};
  // Checked on the open descriptor, so the file tested is the one read below.
  if (fstat(fd.Get(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  // Without the terminating NUL, which is not part of the tag.
  constexpr size_t kLength = sizeof kCacheTagSignature - 1;
  char head[kLength];
  size_t got = 0;
  // A read may return less than asked for; a file shorter than the signature ends the loop early
  // and is no tag.
  while (got < kLength) {
    const ssize_t n = read(fd.Get(), head + got, kLength - got);
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  return got == kLength && std::memcmp(head, kCacheTagSignature, kLength) == 0;
}

std::u16string HomeFolder() {
  const char* home = std::getenv("HOME");
  // A relative HOME would depend on the current folder, so it counts as none.
  if (home == nullptr || home[0] != '/') return {};
  std::string host = WithoutTrailingSlash(home);
  // The result ends in exactly one slash before conversion: "/home/u" and "/home/u//" both become
  // "/home/u/".
  if (host != "/") host += '/';
  return HostToEnginePath(host);
}

}  // namespace platform

namespace platform {

std::u16string ReadFailure(const std::u16string& path) {
  const auto host = HostPathOf(path);
  if (!host) return u"no such file";
  const TUniqueFd fd(
      open(host->c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (fd.Get() >= 0) return {};
  // Saved because the readlink below may overwrite errno.
  const int error = errno;
  // A link is stored as itself: what counts is that its target's name can be read.
  char target[1];
  // O_NOFOLLOW makes opening a link fail with ELOOP. One byte of room is enough, since readlink
  // shortens the target to fit.
  if (error == ELOOP && readlink(host->c_str(), target, sizeof target) >= 0) return {};
  return Utf8ToUtf16(std::strerror(error));
}

std::u16string OpenFailure(const std::u16string& path) {
  const auto host = HostPathOf(path);
  if (!host) return u"no such file";
  // Unlike ReadFailure, this follows a link, so a dangling one is reported as a failure.
  const int fd = open(host->c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd >= 0) {
    close(fd);
    return {};
  }
  return Utf8ToUtf16(std::strerror(errno));
}

std::u16string CreateFailure(const std::u16string& path) {
  const auto host = HostPathOf(path);
  if (!host) return u"the path names no place on this computer";
  struct stat st {};
  if (stat(host->c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
    return u"a folder of that name is in the way";
  }
  const size_t slash = host->rfind('/');
  // For "/a" the slash is at 0 and the folder is the root; "/home/u/a" gives "/home/u".
  const std::string folder = slash == 0 ? "/" : host->substr(0, slash);
  // Asks the host about write permission on the folder, which must also exist; nothing is created.
  if (access(folder.c_str(), W_OK) != 0) return Utf8ToUtf16(std::strerror(errno));
  return {};
}

}  // namespace platform
