// Windows share modes between our own opens, emulated with open-file-description locks.
// Internal to the file stream. Each open holds shared locks on marker bytes far beyond any
// real data: one per access it has (read, write) and one per access it denies. An open is
// refused when its access meets another's denial or its denial meets another's access.
// OFD locks belong to the open itself, so two opens in one process restrain each other,
// and closing the descriptor releases them. Thread-safe: plain system calls.
#pragma once

#include <unistd.h>

#include <cstdint>

#include "platform/share_mode.h"

namespace platform {

// Announces this open's access and denials on fd (when announce is set and fd is readable:
// shared locks need a readable descriptor), then checks for conflicts with other opens;
// false (the open must fail) on a conflict. A file system without locks shares everything.
bool AcquireShare(int fd, const TShareRequest& share, bool readable, bool announce);

// Owns a descriptor until released.
class TUniqueFd {
 public:
  explicit TUniqueFd(int fd) : fd_(fd) {}
  ~TUniqueFd() {
    if (fd_ >= 0) close(fd_);
  }
  TUniqueFd(const TUniqueFd&) = delete;
  TUniqueFd& operator=(const TUniqueFd&) = delete;
  int Get() const { return fd_; }
  int Release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_;
};

}  // namespace platform
