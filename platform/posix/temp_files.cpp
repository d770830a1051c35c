/*
 * Makes temporary names, moves finished files over existing ones and flushes them to disk.
 * ReplaceUnlessHeld refuses a target that another open has locked against writing, then leaves the
 * swap to rename. SyncTogether flushes file data by file system and FlushFolder flushes a folder's
 * entries, which is what makes a rename in it lasting.
 */
#include "platform/temp_files.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <ctime>

#include "platform/exception.h"
#include "platform/posix/file_stream_share.h"
#include "platform/file_system.h"
#include "platform/host_paths.h"
#include "platform/temp_files_host.h"

namespace platform {

namespace {

// Another open of ours holds the file and denies writing to it (a file Windows would refuse
// to replace). A file this process cannot open to look at is not held by us.
bool HeldByAnotherOpen(const std::string& host) {
  // O_NONBLOCK keeps the open from waiting on a FIFO without a writer, and O_NOCTTY keeps a
  // terminal from becoming the controlling one.
  const int fd = open(host.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  TUniqueFd owner(fd);
  if (fd < 0) return false;
  const TShareRequest replacing{.read = true, .write = true, .denyRead = true, .denyWrite = true};
  return !AcquireShare(fd, replacing, true, true);
}

}  // namespace

bool SystemRandom(unsigned char* bytes, size_t count) {
  // Fails instead of waiting when the kernel's random pool is not ready; a short read is a failure
  // too.
  return getrandom(bytes, count, GRND_NONBLOCK) == static_cast<ssize_t>(count);
}

uint64_t ClockSeed() {
  struct timespec now {};
  clock_gettime(CLOCK_MONOTONIC, &now);
  // Nanoseconds stay below 2^30, so the process id in the upper half never overlaps them and two
  // processes differ even at the same instant.
  return static_cast<uint64_t>(now.tv_nsec) ^ (static_cast<uint64_t>(getpid()) << 32);
}

bool ReplaceUnlessHeld(const std::u16string& from, const std::u16string& to) {
  const auto a = HostPathOf(from);
  const auto b = HostPathOf(to);
  if (!a || !b) return false;
  if (HeldByAnotherOpen(*b)) {
    errno = EACCES;
    return false;
  }
  return rename(a->c_str(), b->c_str()) == 0;
}

std::u16string MakeTempFileName(const std::u16string& dir, const std::u16string& prefix) {
  std::string hostDir;
  if (dir.empty()) {
    const char* env = getenv("TMPDIR");
    hostDir = env != nullptr && *env != '\0' ? env : "/tmp";
  } else {
    const auto host = HostPathOf(dir);
    if (!host) return {};
    hostDir = *host;
  }
  if (hostDir.back() != '/') hostDir.push_back('/');
  std::string templ = hostDir + EngineNameToHost(prefix) + "XXXXXX";
  // mkostemp creates the file, so the name stays taken after close until the file is moved or
  // removed.
  const int fd = mkostemp(templ.data(), O_CLOEXEC);
  if (fd < 0) return {};
  close(fd);
  return ExpandPath(HostToEnginePath(templ));
}

void TReplacementFile::SyncTogether(const std::vector<TReplacementFile*>& files) {
  std::vector<dev_t> synced;
  for (TReplacementFile* file : files) {
    if (!file->stream_) continue;
    struct stat st {};
    if (fstat(file->stream_->Handle(), &st) != 0) continue;
    // One syncfs covers a whole file system: three files on devices 5, 5 and 8 need two calls.
    if (std::find(synced.begin(), synced.end(), st.st_dev) != synced.end()) continue;
    synced.push_back(st.st_dev);
    syncfs(file->stream_->Handle());
  }
}

bool TReplacementFile::FlushFolder(const std::u16string& folder) {
  const auto host = HostPathOf(folder);
  if (!host) return false;
  const int fd = open(host->empty() ? "/" : host->c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  // EINVAL means that the file system cannot sync a folder, which is not taken as a failure.
  const bool flushed = fsync(fd) == 0 || errno == EINVAL;
  const int error = errno;
  close(fd);
  errno = error;
  return flushed;
}

}  // namespace platform
