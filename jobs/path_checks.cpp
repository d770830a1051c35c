#include "jobs/path_checks.h"

#include <cerrno>

#include "platform/error_text.h"
#include "platform/file_system.h"
#include "platform/host_paths.h"

namespace jobs {

namespace {

std::u16string WithoutTrailingSeparator(std::u16string path) {
  while (path.size() > 3 && path.back() == u'\\') path.pop_back();
  return path;
}

std::u16string Quoted(const std::u16string& path) {
  return u"\"" + platform::ShownPath(path) + u"\"";
}

}  // namespace

std::optional<std::u16string> ArchiveToReadProblem(const std::u16string& archivePath) {
  const std::u16string path = WithoutTrailingSeparator(archivePath);
  if (platform::DirectoryExists(path))
    return Quoted(path) + u" is a folder, not a backup file: choose the backup file in it.";
  return std::nullopt;
}

std::optional<std::u16string> ArchiveMissingProblem(const std::u16string& archivePath,
                                                    const std::u16string& what) {
  bool folder = false;
  const int error = platform::PathStatus(archivePath, &folder);
  if (error == 0 && !folder) return std::nullopt;
  if (error != 0 && error != ENOENT)
    return u"Cannot open the " + what + u" " + Quoted(archivePath) + u": " +
           platform::CauseText(error) + u".";
  return u"The " + what + u" " + Quoted(archivePath) + u" was not found.";
}

std::optional<std::u16string> ArchiveToWriteProblem(const std::u16string& archivePath) {
  const std::u16string path = WithoutTrailingSeparator(archivePath);
  if (platform::DirectoryExists(path))
    return Quoted(path) + u" is a folder: name the backup file to write in it.";
  return std::nullopt;
}

std::optional<std::u16string> FolderToBackUpProblem(const std::u16string& folder) {
  const std::u16string path = WithoutTrailingSeparator(folder);
  if (!platform::DirectoryExists(path) && platform::FileExists(path))
    return Quoted(path) + u" is a file, not a folder: only folders can be backed up.";
  return std::nullopt;
}

std::optional<std::u16string> DestinationProblem(const std::u16string& folder,
                                                 const std::u16string& verb) {
  const std::u16string path = WithoutTrailingSeparator(folder);
  if (!platform::DirectoryExists(path) && platform::FileExists(path))
    return u"Cannot " + verb + u" below " + Quoted(path) + u": it is a file, not a folder.";
  return std::nullopt;
}

}  // namespace jobs
