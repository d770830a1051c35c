// One archive of a backup open for reading with its password: its notes (SHA256SUMS, a set's
// catalogue) and each entry's data hashed while the engine checks its CRC. An item the
// password does not open is skipped, never asked for. Used on the caller's thread.
#pragma once

#include <optional>
#include <string>

#include "engine/crypto/sha256.h"
#include "jobs/job_archiver.h"
#include "jobs/job_types.h"

namespace jobs::verify {

class TOpenArchive {
 public:
  // Opens path (engine form) read-only. Raises what the engine raises opening it.
  TOpenArchive(const std::u16string& path, const std::string& password,
               const TJobObserver& observer = {});
  ~TOpenArchive();
  TOpenArchive(const TOpenArchive&) = delete;
  TOpenArchive& operator=(const TOpenArchive&) = delete;

  TJobArchiver& Archiver() { return archiver_; }

  // The bytes of the root entry name; nullopt when there is none. Raises what the engine
  // raises reading it (damage), or platform::Exception when the password does not open it.
  std::optional<std::string> ReadNote(const std::u16string& name);

  // The SHA-256 of entry index's data, read through the engine's checks (CRC, AES code).
  // nullopt when the password does not open it or the run was cancelled. Raises what the
  // engine raises for damage.
  std::optional<engine::TSha256Digest> Digest(int32_t index);

 private:
  TJobResult result_;
  TJobObserver observer_;
  bool skipped_ = false;
  TJobArchiver archiver_;
};

}  // namespace jobs::verify
