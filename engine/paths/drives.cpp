#include "engine/paths/drives.h"

#include <cerrno>

#include "engine/errors/za_exception.h"
#include "engine/paths/path_primitives.h"
#include "platform/dir_search.h"
#include "platform/file_system.h"
#include "platform/text.h"

namespace engine {

namespace {

// "Unable to create directory".
constexpr int kNativeEmptyDirectory = 39;

}  // namespace

bool IsFloppyPath(const std::u16string& p) {
  const std::u16string drive = platform::UpperString(DrivePart(p));
  return drive == u"A:" || drive == u"B:";
}

bool IsRemovablePath(const std::u16string& p) {
  if (IsFloppyPath(p)) return true;
  std::u16string drive = DrivePart(p);
  if (drive.empty()) drive = DrivePart(CurrentDir());
  return platform::DriveType(drive) == platform::TDriveType::Removable;
}

bool RemoveEmptyDirTree(const std::u16string& dir) {
  {
    constexpr uint32_t kFilter = platform::kAttrReadOnly | platform::kAttrHidden |
                                 platform::kAttrSystem | platform::kAttrDirectory |
                                 platform::kAttrArchive;
    platform::TDirSearch search;
    platform::TSearchRec rec;
    for (bool found = search.First(dir + u"*", kFilter, rec); found; found = search.Next(rec)) {
      if ((rec.Attr & platform::kAttrDirectory) == 0 || rec.Name == u"." || rec.Name == u"..") {
        continue;
      }
      if (!RemoveEmptyDirTree(dir + rec.Name + u'\\')) return false;
    }
  }  // the search handle is closed before dir itself goes
  if (platform::RemoveDir(dir)) return true;
  return !platform::DirectoryExists(dir);
}

bool ForceDirs(const std::u16string& dir) {
  if (dir.empty()) throw EZAException(kNativeEmptyDirectory, nullptr);
  const std::u16string d = DropPathSeparator(dir);
  if (d.size() < 3 || platform::DirectoryExists(d) || DirPart(d) == d) return true;
  if (!ForceDirs(DirPart(d))) return false;
  if (platform::CreateDir(d)) return true;
  // Made meanwhile (by another program, or a look-up above that failed): there it is.
  const int error = errno;
  if (error == EEXIST && platform::DirectoryExists(d)) return true;
  errno = error;
  return false;
}

}  // namespace engine
