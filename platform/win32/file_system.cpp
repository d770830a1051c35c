/*
 * Carries out the basic path operations on Win32: existence, attributes, delete, rename, replace,
 * folders, free space and drive type. Engine paths pass through ApiPath before nearly every system
 * call, and a failed call has its Win32 error turned into errno by AttributesAt, Done or
 * ReplaceFileAt. Callers learn of failure from the return value and find the cause in errno, which
 * LastErrorText puts into words. That text must therefore be fetched before another call changes
 * errno.
 */
#include "platform/file_system.h"

#include <cerrno>
#include <vector>

#include "platform/error_text.h"
#include "platform/win32/win32_api.h"

namespace platform {

using win32::ApiPath;
using win32::LastErrno;

namespace {

// The attribute bits the engine knows; the rest (compressed, reparse point, ...) stay the
// system's own.
constexpr DWORD kEngineBits = kAttrReadOnly | kAttrHidden | kAttrSystem | kAttrDirectory |
                              kAttrArchive;

// GetFileAttributesW does not follow a final link, so the callers see the link's own attributes.
// LastErrno is called here for its effect on errno, which PathStatus returns.
bool AttributesAt(const std::u16string& path, DWORD& attr) {
  if (path.empty()) {
    errno = ENOENT;
    return false;
  }
  attr = GetFileAttributesW(ApiPath(path).c_str());
  if (attr == INVALID_FILE_ATTRIBUTES) {
    LastErrno();
    return false;
  }
  return true;
}

// Taking the call's result as an argument lets the error be read before the temporary path strings
// of the calling expression are destroyed, as freeing them could disturb the last error.
bool Done(BOOL ok) {
  if (!ok) LastErrno();
  return ok != 0;
}

}  // namespace

bool FileExists(const std::u16string& path) {
  DWORD attr = 0;
  return AttributesAt(path, attr) && (attr & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

bool DirectoryExists(const std::u16string& path) {
  DWORD attr = 0;
  return AttributesAt(path, attr) && (attr & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

int PathStatus(const std::u16string& path, bool* isDirectory) {
  DWORD attr = 0;
  if (!AttributesAt(path, attr)) return errno;
  if (isDirectory != nullptr) *isDirectory = (attr & FILE_ATTRIBUTE_DIRECTORY) != 0;
  return 0;
}

int32_t GetFileAttr(const std::u16string& path) {
  DWORD attr = 0;
  if (!AttributesAt(path, attr)) return -1;
  // A file with none of the engine's bits gives 0, which is success; only a negative value means
  // failure.
  return static_cast<int32_t>(attr & kEngineBits);
}

bool SetFileAttr(const std::u16string& path, uint32_t attr) {
  DWORD now = 0;
  if (!AttributesAt(path, now)) return false;
  constexpr DWORD settable = kAttrReadOnly | kAttrHidden | kAttrSystem | kAttrArchive;
  // Bits outside the settable four keep their present value, and the directory bit is dropped
  // because it cannot be set. When nothing remains, FILE_ATTRIBUTE_NORMAL must be passed, since
  // SetFileAttributesW takes 0 as "no change". So a file with only the archive bit, asked for 0,
  // is set to NORMAL.
  DWORD wanted = (now & ~settable) | (attr & settable);
  wanted &= ~static_cast<DWORD>(FILE_ATTRIBUTE_DIRECTORY);
  if (wanted == 0) wanted = FILE_ATTRIBUTE_NORMAL;
  if ((now & ~static_cast<DWORD>(FILE_ATTRIBUTE_DIRECTORY)) == wanted) return true;
  return Done(SetFileAttributesW(ApiPath(path).c_str(), wanted));
}

bool DeleteFileAt(const std::u16string& path) {
  return !path.empty() && Done(DeleteFileW(ApiPath(path).c_str()));
}

bool RenameFileAt(const std::u16string& from, const std::u16string& to) {
  if (from.empty() || to.empty()) {
    errno = ENOENT;
    return false;
  }
  // Never over an existing target.
  return Done(MoveFileExW(ApiPath(from).c_str(), ApiPath(to).c_str(), 0));
}

bool ReplaceFileAt(const std::u16string& from, const std::u16string& to) {
  if (from.empty() || to.empty()) {
    errno = ENOENT;
    return false;
  }
  const std::wstring source = ApiPath(from);
  const std::wstring target = ApiPath(to);
  constexpr DWORD kFlags = MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH;
  if (MoveFileExW(source.c_str(), target.c_str(), kFlags)) return true;
  // Saved at once, because the attribute query below may overwrite the last error.
  DWORD err = GetLastError();
  // A read-only file is replaced as on Linux, where only the folder's permission counts: its
  // attribute is lifted for the move alone and given back when the move fails all the same.
  const DWORD attr = GetFileAttributesW(target.c_str());
  // The retry is for a plain read-only file alone; a folder or any other cause falls through to
  // the error report.
  if (err == ERROR_ACCESS_DENIED && attr != INVALID_FILE_ATTRIBUTES &&
      (attr & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DIRECTORY)) == FILE_ATTRIBUTE_READONLY &&
      SetFileAttributesW(target.c_str(), attr & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY))) {
    if (MoveFileExW(source.c_str(), target.c_str(), kFlags)) return true;
    err = GetLastError();
    SetFileAttributesW(target.c_str(), attr);
  }
  // A folder in the way is refused as access denied; it is told as rename(2) tells it.
  const bool folder = attr != INVALID_FILE_ATTRIBUTES && (attr & FILE_ATTRIBUTE_DIRECTORY) != 0;
  errno = err == ERROR_ACCESS_DENIED && folder ? EISDIR : win32::ErrnoOf(err);
  return false;
}

bool CreateDir(const std::u16string& path) {
  return !path.empty() && Done(CreateDirectoryW(ApiPath(path).c_str(), nullptr));
}

bool RemoveDir(const std::u16string& path) {
  return !path.empty() && Done(RemoveDirectoryW(ApiPath(path).c_str()));
}

std::u16string CurrentDir() {
  std::vector<wchar_t> buf(MAX_PATH + 1);
  for (;;) {
    const DWORD n = GetCurrentDirectoryW(static_cast<DWORD>(buf.size()), buf.data());
    if (n == 0) return u"C:\\";
    // On success n is the length without the closing NUL, so it is below the buffer size;
    // otherwise it is the size needed. The loop asks again because the folder may change between
    // two calls.
    if (n < buf.size()) {
      std::u16string dir = win32::FromWide(std::wstring_view(buf.data(), n));
      if (dir.size() > 3 && dir.back() == u'\\') dir.pop_back();
      return dir;
    }
    buf.resize(n + 1);
  }
}

bool SetCurrentDir(const std::u16string& path) {
  return !path.empty() && Done(SetCurrentDirectoryW(ApiPath(path).c_str()));
}

int64_t FreeSpace(const std::u16string& path) {
  if (path.empty()) return -1;
  // A name that does not exist yet is answered for the nearest existing folder above it.
  std::u16string dir = ExpandPath(path);
  // Each failed query drops the last name: "C:\a\b" is followed by "C:\a\", then "C:\". Once no
  // separator is left, the answer is -1. The figure is what the calling user may use, which a
  // quota can make smaller than the free space of the disk.
  for (;;) {
    ULARGE_INTEGER available;
    if (GetDiskFreeSpaceExW(ApiPath(dir).c_str(), &available, nullptr, nullptr)) {
      return static_cast<int64_t>(available.QuadPart);
    }
    while (!dir.empty() && dir.back() == u'\\') dir.pop_back();
    const size_t sep = dir.rfind(u'\\');
    if (sep == std::u16string::npos) return -1;
    dir.resize(sep + 1);
  }
}

TDriveType DriveType(const std::u16string& drive) {
  // No drive given means the current one, taken as the first two characters of the current folder.
  // GetDriveTypeW wants a closing backslash, so "D:" is asked as "D:\".
  std::u16string root = drive.empty() ? CurrentDir().substr(0, 2) : drive;
  for (char16_t& c : root) {
    if (c == u'/') c = u'\\';
  }
  if (root.back() != u'\\') root.push_back(u'\\');
  switch (GetDriveTypeW(win32::Wide(root).c_str())) {
    case DRIVE_REMOVABLE:
      return TDriveType::Removable;
    case DRIVE_FIXED:
      return TDriveType::Fixed;
    case DRIVE_REMOTE:
      return TDriveType::Remote;
    case DRIVE_CDROM:
      return TDriveType::CdRom;
    case DRIVE_RAMDISK:
      return TDriveType::RamDisk;
    case DRIVE_NO_ROOT_DIR:
      return TDriveType::NoRootDir;
    default:
      return TDriveType::Unknown;
  }
}

std::u16string LastErrorText() {
  return CauseText(errno);
}

}  // namespace platform
