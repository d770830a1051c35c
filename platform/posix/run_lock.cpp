/*
 * Holds an exclusive lock on a file for as long as the object lives, waiting while another holder
 * has it. The constructor makes missing parent folders first; an fd_ of -1 means no lock, and
 * closing the descriptor releases it.
 */
#include "platform/run_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace platform {

namespace {

void MakeFolders(const std::string& path) {
  // "/a/b/lock" makes "/a", then "/a/b".
  for (size_t slash = path.find('/', 1); slash != std::string::npos;
       slash = path.find('/', slash + 1)) {
    mkdir(path.substr(0, slash).c_str(), 0700);
  }
}

}  // namespace

TRunLock::TRunLock(const std::string& path) {
  MakeFolders(path);
  fd_ = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd_ < 0) return;
  int locked = 0;
  do {
    locked = flock(fd_, LOCK_EX);
  } while (locked != 0 && errno == EINTR);
  if (locked != 0) Release();
}

TRunLock::~TRunLock() { Release(); }

void TRunLock::Release() {
  if (fd_ < 0) return;
  close(fd_);
  fd_ = -1;
}

}  // namespace platform
