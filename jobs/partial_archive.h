// TPartialArchive: where a backup writes its new archive so that the previous one survives
// until the new one is whole. The new archive is written under a hidden name next to the
// destination (".<name>.partial-<pid>", never a name a restore would take for a backup) and
// only Commit puts it in place: file flushed to disk and closed, atomic rename over the
// destination, folder flushed. Until then a failure, a cancel, a full disk or a killed process
// leaves the destination untouched; the next run to that destination removes what a killed
// run left (a partial file no live run holds locked). Owned by one job; not shared.
#pragma once

#include <string>

#include "platform/locked_file.h"

namespace jobs {

class TPartialArchive {
 public:
  // destination: the archive's engine-form path. Removes stale partial files of earlier runs
  // and creates (and locks) this run's. Raises platform::Exception when it cannot be created.
  explicit TPartialArchive(const std::u16string& destination);
  // Removes the partial file unless Commit succeeded.
  ~TPartialArchive();
  TPartialArchive(const TPartialArchive&) = delete;
  TPartialArchive& operator=(const TPartialArchive&) = delete;

  // Engine-form path of the partial file, for the archive component to write.
  const std::u16string& Path() const { return path_; }
  // Engine-form path every partial file of this destination begins with (any run's).
  const std::u16string& Prefix() const { return prefix_; }
  // Host path of the destination.
  const std::string& Destination() const { return destination_; }

  // REQUIRES: the component has closed the partial file. Flushes it, renames it over the
  // destination and flushes the folder. Raises platform::Exception when the file cannot be
  // flushed, closed or renamed; the destination then still holds its previous file. Once
  // renamed, the new backup is in place: a folder that cannot be flushed is returned as a
  // warning in words (empty when all is well).
  std::u16string Commit();

 private:
  std::string destination_;  // host paths
  std::string partial_;
  std::u16string path_;
  std::u16string prefix_;
  platform::TLockedFile lock_;  // held open, locked, while this run owns the partial file
  bool committed_ = false;
};

// True for a file name that a backup run uses for its partial archive (".x.swk.partial-123").
bool IsPartialArchiveName(const std::string& hostName);

}  // namespace jobs
