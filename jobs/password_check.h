// Asks an archive whether a password opens it, before a run that reads it: the password is
// tried on its smallest encrypted file against the verifier the entry carries, so the run can
// ask once per archive and say plainly when the answer is wrong. Engine-form path; runs on the
// caller's thread; never raises.
#pragma once

#include <string>

namespace jobs {

enum class TPasswordFit {
  NotNeeded,  // no file of the archive is encrypted (or it cannot be read: the run will say)
  Accepted,   // the password opens its encrypted files
  Wrong,      // it does not (an empty password is always wrong)
};

TPasswordFit CheckArchivePassword(const std::u16string& archivePath, const std::string& password);

}  // namespace jobs
