#include "platform/posix/file_stream_share.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <utility>

#include "platform/error_text.h"
#include "platform/exception.h"
#include "platform/file_stream_errors.h"
#include "platform/file_system.h"
#include "platform/host_paths.h"
#include "platform/private_modes.h"
#include "platform/streams.h"
#include "platform/text.h"

namespace platform {

namespace {

// Keeps one system call below the 2 GiB the kernel moves at once.
constexpr int64_t kMaxTransfer = int64_t{1} << 30;

}  // namespace

TFileStream::TFileStream(const std::u16string& path, uint16_t mode) : path_(path) {
  const bool fresh = mode == fmNewPrivateFile;
  const bool create = mode == fmCreate || fresh;
  TShareRequest share;
  if (!ParseShareMode(fresh ? fmCreate : mode, share)) RaiseOpenError(create, path, EINVAL);
  const auto host = HostPathOf(path);
  if (!host) RaiseOpenError(create, path, ENOENT);

  // Never O_TRUNC here: a file held by another open must be left alone until the sharing
  // check has passed. O_NONBLOCK keeps a FIFO from hanging the open.
  const int common = O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
  int fd = -1;
  bool readable = true;
  if (fresh) {
    fd = open(host->c_str(), O_RDWR | O_CREAT | O_EXCL | common, 0600);
  } else if (create) {
    fd = open(host->c_str(), O_RDWR | O_CREAT | common, 0666);
  } else if (share.read && share.write) {
    fd = open(host->c_str(), O_RDWR | common);
  } else if (share.write) {
    // Read access lets this open announce itself with shared locks; fall back when the
    // file grants writing only.
    fd = open(host->c_str(), O_RDWR | common);
    if (fd < 0 && errno == EACCES) {
      fd = open(host->c_str(), O_WRONLY | common);
      readable = false;
    }
  } else if ((mode & fmBackupSource) != 0) {
    // O_NOATIME is for the file's owner (or root) only: others read without it.
    fd = open(host->c_str(), O_RDONLY | O_NOFOLLOW | O_NOATIME | common);
    if (fd < 0 && errno == EPERM) fd = open(host->c_str(), O_RDONLY | O_NOFOLLOW | common);
  } else {
    fd = open(host->c_str(), O_RDONLY | common);
  }
  if (fd < 0) RaiseOpenError(create, path, errno);
  TUniqueFd owner(fd);

  struct stat st;
  if (fstat(fd, &st) != 0) {
    const int err = errno;
    if (fresh) unlink(host->c_str());  // made just now: not left behind
    RaiseOpenError(create, path, err);
  }
  if (S_ISDIR(st.st_mode)) RaiseOpenError(create, path, EISDIR);
  // O_NONBLOCK means nothing to a regular file; anything else reads blocking from here on.
  if (!S_ISREG(st.st_mode)) fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);

  // A backup's source that denies nothing only checks that no open of ours denies reading
  // it: announcing the read would cost system calls on every file for no writer of ours.
  const bool announce = (mode & fmBackupSource) == 0 || share.denyRead || share.denyWrite;
  if (!fresh && !AcquireShare(fd, share, readable, announce)) RaiseOpenError(create, path, EACCES);
  if (create && !fresh && ftruncate(fd, 0) != 0) RaiseOpenError(create, path, errno);
  skip_holes_ = (mode & fmBackupSource) != 0 && S_ISREG(st.st_mode) &&
                static_cast<int64_t>(st.st_blocks) * 512 < static_cast<int64_t>(st.st_size);
  size_at_open_ = create ? 0 : static_cast<int64_t>(st.st_size);
  fd_ = owner.Release();
}

int64_t TFileStream::HoleAhead(int64_t pos, int64_t count) {
  if (!skip_holes_ || count <= 0) return 0;
  const off_t data = lseek(fd_, pos, SEEK_DATA);
  int64_t hole = 0;
  if (data >= 0) {
    hole = std::min<int64_t>(data - pos, count);
  } else if (errno == ENXIO) {
    // No data from pos on: a hole up to the end, nothing past it.
    struct stat st;
    if (fstat(fd_, &st) == 0) hole = std::clamp<int64_t>(st.st_size - pos, 0, count);
  } else {
    skip_holes_ = false;  // the file system cannot tell: read everything
  }
  // SEEK_DATA moved the offset; Read goes on from where it was.
  if (lseek(fd_, pos, SEEK_SET) < 0) RaiseReadError(errno);
  return std::max<int64_t>(hole, 0);
}

TFileStream::~TFileStream() {
  if (fd_ >= 0) close(fd_);  // also drops this open's share locks
}

int64_t TFileStream::Read(void* buffer, int64_t count) {
  at_start_ = false;
  auto* p = static_cast<uint8_t*>(buffer);
  int64_t done = 0;
  while (done < count) {
    if (skip_holes_) {
      const off_t pos = lseek(fd_, 0, SEEK_CUR);
      if (pos < 0) RaiseReadError(errno);
      if (const int64_t hole = HoleAhead(pos, count - done); hole > 0) {
        std::memset(p + done, 0, static_cast<size_t>(hole));
        done += hole;
        if (lseek(fd_, pos + hole, SEEK_SET) < 0) RaiseReadError(errno);
        continue;
      }
    }
    const ssize_t n =
        read(fd_, p + done, static_cast<size_t>(std::min(count - done, kMaxTransfer)));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) RaiseReadError(errno);
    if (n == 0) break;
    done += n;
  }
  return done;
}

int64_t TFileStream::ReadAt(int64_t pos, void* buffer, int64_t count) {
  auto* p = static_cast<uint8_t*>(buffer);
  int64_t done = 0;
  while (done < count && pos >= 0) {
    const ssize_t n = pread(fd_, p + done,
                            static_cast<size_t>(std::min(count - done, kMaxTransfer)), pos + done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) RaiseReadError(errno);
    if (n == 0) break;
    done += n;
  }
  return done;
}

namespace {

constexpr int64_t kHoleBlock = 4096;

}  // namespace

int64_t TFileStream::WriteSparse(const uint8_t* p, int64_t count) {
  // Holes only where nothing was written yet: a run skipped over old data would keep it.
  struct stat st;
  if (fstat(fd_, &st) != 0 || Seek(0, TSeekOrigin::Current) < st.st_size)
    return WritePlain(p, count);
  const int64_t at = Seek(0, TSeekOrigin::Current);
  // Zeros from i on: the end of the run.
  const auto zerosFrom = [&](int64_t i) {
    while (i < count && p[i] == 0) ++i;
    return i;
  };
  int64_t done = 0;
  while (done < count) {
    const int64_t zeros = zerosFrom(done);
    // A long run, or one at either end of the buffer (it may go on in the next one; the
    // file system allocates only the blocks that hold data).
    if (zeros > done && (zeros - done >= kHoleBlock || done == 0 || zeros == count)) {
      Seek(zeros - done, TSeekOrigin::Current);
      done = zeros;
      hole_end_ = at + done;
      continue;
    }
    int64_t end = zeros;
    while (end < count) {
      if (p[end] != 0) {
        ++end;
        continue;
      }
      const int64_t run = zerosFrom(end);
      if (run - end >= kHoleBlock || run == count) break;
      end = run;
    }
    const int64_t written = WritePlain(p + done, end - done);
    const bool short_write = written < end - done;
    done += written;
    if (short_write) break;  // no room: what was taken
  }
  return done;
}

void TFileStream::EndSparse() {
  if (hole_end_ == 0) return;
  const int64_t end = std::exchange(hole_end_, 0);
  struct stat st;
  if (fstat(fd_, &st) == 0 && st.st_size >= end) return;
  if (ftruncate(fd_, end) != 0) {
    const int err = errno;
    RaiseWriteError(err);
  }
}

int64_t TFileStream::WritePlain(const uint8_t* p, int64_t count) {
  int64_t done = 0;
  while (done < count) {
    const ssize_t n =
        write(fd_, p + done, static_cast<size_t>(std::min(count - done, kMaxTransfer)));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // No room (a full disk, a quota, the file size limit): report what was taken, as the
      // contract says. Anything else is the device failing, which no retry mends.
      const int err = errno;
      if (!IsDiskFull(err) && err != EFBIG) {
        RaiseWriteError(err);
      }
      last_error_ = err;
      break;
    }
    if (n == 0) {
      last_error_ = ENOSPC;
      break;
    }
    done += n;
  }
  return done;
}

int64_t TFileStream::Seek(int64_t offset, TSeekOrigin origin) {
  const int whence = origin == TSeekOrigin::Begin     ? SEEK_SET
                     : origin == TSeekOrigin::Current ? SEEK_CUR
                                                      : SEEK_END;
  // A fresh stream is at its start: rewinding it costs nothing.
  if (at_start_ && offset == 0 && origin != TSeekOrigin::End) return 0;
  at_start_ = false;
  const off_t pos = lseek(fd_, offset, whence);
  // A position that did not take would send the next read or write somewhere else.
  if (pos < 0) RaiseReadError(errno, u"Stream seek error: ");
  return pos;
}

void TFileStream::SetSize(int64_t size) {
  hole_end_ = 0;
  size_at_open_ = -1;
  const int64_t pos = Seek(0, TSeekOrigin::Current);
  if (size < 0 || ftruncate(fd_, size) != 0) {
    const int err = size < 0 ? EINVAL : errno;
    RaiseWriteError(err);
  }
  if (pos > size) Seek(size, TSeekOrigin::Begin);
}

int64_t TFileStream::Size() {
  struct stat st;
  // A size that cannot be learnt is not a size of 0.
  if (fstat(fd_, &st) != 0) RaiseReadError(errno);
  return std::max(static_cast<int64_t>(st.st_size), hole_end_);
}

void TFileStream::Flush() {
  EndSparse();
  // Only where the file system cannot flush this kind of file (EINVAL) is there nothing to
  // report; otherwise the data may never reach the disk.
  if (fsync(fd_) != 0 && errno != EINVAL) {
    const int err = errno;
    RaiseWriteError(err);
  }
}

void TFileStream::Close() {
  if (fd_ < 0) return;
  EndSparse();
  const int fd = std::exchange(fd_, -1);
  // Some file systems report a failed write only here (NFS, a full quota); EINTR still
  // closed the descriptor.
  if (close(fd) != 0 && errno != EINTR) {
    const int err = errno;
    RaiseWriteError(err);
  }
}

}  // namespace platform
