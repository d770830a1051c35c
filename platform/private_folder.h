// A private scratch folder: made fresh (mode 0700, only its owner can look in) in $TMPDIR or
// /tmp, and removed with everything below it when the object goes, whatever happened. Host
// paths. One owner; not shared between threads.
#pragma once

#include <string>

namespace platform {

class TPrivateFolder {
 public:
  // Raises platform::Exception naming the system's error when no folder could be made.
  explicit TPrivateFolder(const std::string& prefix);
  ~TPrivateFolder();
  TPrivateFolder(const TPrivateFolder&) = delete;
  TPrivateFolder& operator=(const TPrivateFolder&) = delete;

  // The folder's host path, without a trailing '/'.
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

// Removes path and everything below it, never following a symbolic link (a link is removed
// as itself). True when nothing is left.
bool RemoveTree(const std::string& path);

}  // namespace platform
