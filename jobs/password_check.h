// Asks an archive whether a password opens it, before a run that reads it: the password is
// tried on its smallest encrypted file against the verifier the entry carries, so the run can
// ask once per archive and say plainly when the answer is wrong. Engine-form path; runs on the
// caller's thread; never raises.
#pragma once

#include <string>
#include <string_view>

namespace jobs {

enum class TPasswordFit {
  NotNeeded,   // no file of the archive is encrypted (or it is no archive: the run will say)
  Accepted,    // the password opens its encrypted files
  Wrong,       // it does not (an empty password is always wrong)
  Unreadable,  // the disk failed while it was read: why says so, and nothing is to be run
};

// why, when given, receives the failure in words for Unreadable (a failing disk is never taken
// for an archive without passwords: the run might not meet the failure again).
// entry, when not empty: the archive is opened for that entry alone and the password tried on
// it (a backup set's catalogue, protected whenever its archive is), which spares reading a
// large archive's whole directory; an archive without it is checked as a whole.
TPasswordFit CheckArchivePassword(const std::u16string& archivePath, const std::string& password,
                                  std::u16string* why = nullptr, std::u16string_view entry = {});

}  // namespace jobs
