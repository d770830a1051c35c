/*
 * Walks folders on the host to total the files and bytes of a backup, and looks up the size of
 * single files. Errors are taken as error codes and lower the result instead of stopping the
 * caller. When rules are given, BeginFolder comes before the Decide calls for that folder's
 * entries.
 */
#include "jobs/work_scan.h"

#include <filesystem>
#include <set>

#include "jobs/backup_rules.h"
#include "platform/host_paths.h"
#include "platform/utf8_paths.h"

namespace jobs {

TWorkCount CountWork(const std::vector<std::u16string>& folders, const std::atomic<bool>* cancel,
                     TLeaveOut* rules) {
  namespace fs = std::filesystem;
  TWorkCount count;
  std::set<std::u16string> seen;
  for (const std::u16string& folder : folders) {
    // Compares the exact text of the paths, before any folder is opened.
    if (!seen.insert(folder).second) continue;
    const auto host = platform::HostPathOf(folder);
    if (!host) continue;
    if (rules != nullptr) rules->BeginFolder(folder);
    std::error_code ec;
    // Folders without permission are skipped. Another error lands in ec and ends the walk of this
    // folder only; what was counted stays.
    fs::recursive_directory_iterator it(platform::FsPathOf(*host), fs::directory_options::skip_permission_denied, ec);
    for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
      if (cancel != nullptr && cancel->load()) return count;
      // Kept apart from ec, so an entry whose status cannot be read is skipped without ending the
      // walk.
      std::error_code statError;
      const fs::file_status status = it->symlink_status(statError);
      if (statError) continue;
      if (rules != nullptr &&
          (fs::is_directory(status) || fs::is_regular_file(status) || fs::is_symlink(status))) {
        const bool folder = fs::is_directory(status);
        // Folders are put to the rules with a trailing slash, "/a/b" as "/a/b/".
        const std::string path = platform::Utf8Of(it->path()) + (folder ? "/" : "");
        if (rules->Decide(platform::HostToEnginePath(path), folder).LeftOut) {
          // Nothing below a folder left out is visited, so the rules are not asked about its
          // contents.
          if (folder) it.disable_recursion_pending();
          continue;
        }
      }
      // A link is an entry of its own, its target's name the data.
      if (fs::is_symlink(status)) {
        ++count.Files;
        continue;
      }
      if (!fs::is_regular_file(status)) continue;
      // Counted before the size is asked for: a file that vanishes in between still counts, with
      // no bytes.
      ++count.Files;
      const auto size = it->file_size(statError);
      if (!statError) count.Bytes += static_cast<int64_t>(size);
    }
  }
  return count;
}

// A result of 0 can also mean an empty file; the two cannot be told apart here.
int64_t FileSizeOf(const std::u16string& path) {
  const auto host = platform::HostPathOf(path);
  if (!host) return 0;
  std::error_code ec;
  const auto size = std::filesystem::file_size(*host, ec);
  return ec ? 0 : static_cast<int64_t>(size);
}

}  // namespace jobs
