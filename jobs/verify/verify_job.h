// Verifying a backup or a backup set: every entry's data read through the engine's checks
// (CRC-32, AES code) and hashed, each file's SHA-256 compared with the archive's SHA256SUMS
// and, in a set, with the catalogue of the state checked; every archive the state needs
// must be there. Each problem is one line naming the file and what is wrong:
//   "damaged: /home/ann/a.txt (CRC ...)", "damaged: /home/ann/a.txt (SHA-256 differs from
//   SHA256SUMS)", "missing: PATH (...)", "missing archive: NAME (its N files cannot be
//   checked)". Engine-form paths. Runs on the caller's thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "jobs/job_types.h"
#include "jobs/verify/backup_state.h"

namespace jobs::verify {

struct TVerifyRequest {
  std::u16string Dest;          // a backup, or the first archive of a set
  std::optional<uint32_t> At;   // a set's run; its latest readable one when not given
  std::string Password;         // an encrypted backup's; held in memory only
};

struct TVerifyReport {
  bool Completed = false;          // every archive was read to its end
  bool Cancelled = false;
  std::u16string FatalMessage;     // why not
  std::vector<std::string> Problems;
  std::vector<std::string> Notes;  // what could not be checked but is no damage
  int32_t FilesChecked = 0;
  int64_t BytesChecked = 0;
  int32_t ArchivesChecked = 0;
  TBackupState State;
};

TVerifyReport RunVerify(const TVerifyRequest& request, const TJobObserver& observer = {});

}  // namespace jobs::verify
