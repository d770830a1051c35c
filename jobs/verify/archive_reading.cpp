/*
 * Opens one archive through the job engine and pulls single entries out of it, into memory or into
 * a hash. The password callback refuses instead of asking and records that in skipped_. ReadNote
 * and Digest clear the flag before each extraction and look at it right after, so it speaks only
 * of the entry just read.
 */
#include "jobs/verify/archive_reading.h"

#include "engine/catalogue/dir_array.h"
#include "engine/directory/dir_manager.h"
#include "jobs/digest_stream.h"
#include "platform/exception.h"
#include "platform/streams.h"

namespace jobs::verify {

TOpenArchive::TOpenArchive(const std::u16string& path, const std::string& password,
                           const TJobObserver& observer)
    : observer_(observer), archiver_(observer_, result_) {
  archiver_.SetPassword(password);
  archiver_.OnPassword = [this](engine::TZABaseArchiver&, const std::u16string&, std::string&,
                                bool& skip) {
    skip = true;
    skipped_ = true;
  };
  archiver_.FileName = path;
  archiver_.OpenStore(engine::kModeReadOnly);
}

TOpenArchive::~TOpenArchive() {
  try {
    archiver_.CloseStore();
  } catch (...) {
    // Read-only: nothing to lose by a close that fails.
  }
}

std::optional<std::string> TOpenArchive::ReadNote(const std::u16string& name) {
  const std::optional<int32_t> index = archiver_.DirManager()->FEntries.FindExactName(name);
  if (!index) return std::nullopt;
  platform::TMemoryStream bytes;
  skipped_ = false;
  archiver_.ExtractItemToStream(*index, bytes);
  if (skipped_)
    throw platform::Exception(name + u" cannot be read without the backup's password");
  return std::string(bytes.Bytes().begin(), bytes.Bytes().end());
}

std::optional<engine::TSha256Digest> TOpenArchive::Digest(int32_t index) {
  TDigestStream digest;
  skipped_ = false;
  archiver_.ExtractItemToStream(index, digest);
  // An extraction that was skipped or cancelled may have fed only part of the data, or none, so
  // its hash must not pass for the entry's.
  if (skipped_ || archiver_.CancelRequested()) return std::nullopt;
  return digest.Digest();
}

}  // namespace jobs::verify
