#include "platform/posix/file_stream_share.h"

#include <fcntl.h>

#include <cerrno>
#include <cstdint>

#include "platform/streams.h"

namespace platform {

namespace {

// Marker bytes just below the largest offset, where no file reaches.
constexpr off_t kMarkerBase = INT64_MAX - 16;
constexpr off_t kHasRead = kMarkerBase + 0;
constexpr off_t kHasWrite = kMarkerBase + 1;
constexpr off_t kDeniesRead = kMarkerBase + 2;
constexpr off_t kDeniesWrite = kMarkerBase + 3;

struct flock Marker(short type, off_t byte) {
  struct flock fl {};
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = byte;
  fl.l_len = 1;
  fl.l_pid = 0;
  return fl;
}

// Another open holds a lock on the marker byte (our own description never conflicts).
bool HeldByOther(int fd, off_t byte) {
  struct flock fl = Marker(F_WRLCK, byte);
  if (fcntl(fd, F_OFD_GETLK, &fl) != 0) return false;
  return fl.l_type != F_UNLCK;
}

}  // namespace

bool AcquireShare(int fd, const TShareRequest& share, bool readable, bool announce) {
  // Announce first, check second: two racing opens may both fail, never both succeed.
  // A write-only descriptor cannot announce but can still be refused.
  if (readable && announce) {
    const std::pair<bool, off_t> marks[] = {{share.read, kHasRead},
                                            {share.write, kHasWrite},
                                            {share.denyRead, kDeniesRead},
                                            {share.denyWrite, kDeniesWrite}};
    for (const auto& [wanted, byte] : marks) {
      if (!wanted) continue;
      struct flock fl = Marker(F_RDLCK, byte);
      if (fcntl(fd, F_OFD_SETLK, &fl) != 0) return errno != EAGAIN;
    }
  }
  if (share.read && HeldByOther(fd, kDeniesRead)) return false;
  if (share.write && HeldByOther(fd, kDeniesWrite)) return false;
  if (share.denyRead && HeldByOther(fd, kHasRead)) return false;
  if (share.denyWrite && HeldByOther(fd, kHasWrite)) return false;
  return true;
}

}  // namespace platform
