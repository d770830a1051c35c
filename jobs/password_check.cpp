#include "jobs/password_check.h"

#include <optional>

#include "engine/catalogue/dir_array.h"
#include "engine/directory/dir_manager.h"
#include "jobs/job_archiver.h"
#include "platform/exception.h"
#include "platform/host_paths.h"

namespace jobs {

TPasswordFit CheckArchivePassword(const std::u16string& archivePath, const std::string& password,
                                  std::u16string* why, std::u16string_view entry) {
  const auto unreadable = [&](const platform::Exception& e) {
    if (why != nullptr) *why = platform::HostPathsInMessage(e.Message());
    return TPasswordFit::Unreadable;
  };
  try {
    TJobResult result;
    const TJobObserver none;
    TJobArchiver archiver(none, result);
    archiver.FileName = archivePath;
    archiver.Options.Threads = 1;
    if (!entry.empty()) archiver.OpenOnlyNames = {std::u16string(entry)};
    archiver.OpenStore(engine::kModeReadOnly);
    engine::TZADirArray& entries = archiver.DirManager()->FEntries;
    std::optional<int32_t> named;
    if (!entry.empty()) named = entries.FindExactName(entry);
    if (!entry.empty() && !named) return CheckArchivePassword(archivePath, password, why);
    int32_t smallest = -1;
    for (int32_t i = 0; i < entries.CountItems(); ++i) {
      const engine::TDirItem& item = entries.ItemRef(i);
      if ((named && i != *named) || item.IsDirectory() || (item.Header.Flags & 1) == 0) continue;
      if (smallest < 0 || item.PackedSize() < entries.ItemRef(smallest).PackedSize()) smallest = i;
    }
    if (smallest < 0) return TPasswordFit::NotNeeded;
    if (password.empty()) return TPasswordFit::Wrong;
    archiver.SetPassword(password);
    // The engine asks only when the password failed its verifier.
    bool asked = false;
    archiver.OnPassword = [&asked](engine::TZABaseArchiver&, const std::u16string&, std::string&,
                                   bool& skip) {
      asked = true;
      skip = true;
    };
    // Damage is the run's to name; a disk that fails to read is not.
    std::exception_ptr failed;
    archiver.TestItems({smallest}, [&failed](int32_t, std::exception_ptr error) {
      try {
        if (error) std::rethrow_exception(error);
      } catch (const platform::Exception& e) {
        if (e.SystemError() != 0) failed = error;
      } catch (...) {
      }
      return true;
    });
    if (failed) std::rethrow_exception(failed);
    // Data that fails its check after the verifier passed is far more likely damaged than
    // opened by a wrong password that passed it by chance: the run names the damage, and
    // nothing unchecked ever replaces a file.
    return asked ? TPasswordFit::Wrong : TPasswordFit::Accepted;
  } catch (const platform::Exception& e) {
    if (e.SystemError() != 0) return unreadable(e);
    return TPasswordFit::NotNeeded;
  } catch (...) {
    return TPasswordFit::NotNeeded;
  }
}

}  // namespace jobs
