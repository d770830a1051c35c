// A lock held by one process at a time across the machine, on a file of the user's: two runs
// of the same scheduled backup (its timer and its drive's mount) take turns instead of writing
// the same backup at once. Released when the object ends or the process exits. Host path.
#pragma once

#include <string>

namespace platform {

class TRunLock {
 public:
  // Waits until the lock on path (created 0600, its folders 0700, when missing) is ours.
  // Held() is false when the file cannot be opened or locked: the caller goes on unlocked.
  explicit TRunLock(const std::string& path);
  ~TRunLock();
  TRunLock(const TRunLock&) = delete;
  TRunLock& operator=(const TRunLock&) = delete;

  bool Held() const { return fd_ >= 0; }
  void Release();

 private:
  int fd_ = -1;
};

}  // namespace platform
