/*
 * Carries paths into the Win32 file API and brings its errors back as errno values. Host paths
 * pass through HostApiPath to ApiPath, which makes them absolute and adds the long-path prefix
 * where needed. LastErrno reads the thread's last error, so it has to run straight after the
 * failing call, before another API call replaces it. Helpers that return false leave the reason in
 * errno, while KnownFolder answers a failure with an empty string.
 */
#include "platform/win32/win32_api.h"

#include <shlobj.h>

#include <cerrno>

#include "platform/file_system.h"
#include "platform/host_paths.h"

namespace platform::win32 {

// Several Win32 errors share one errno, and unlisted ones become EIO. A caller that must tell a
// sharing violation from denied access, both EACCES, has to read GetLastError itself.
int ErrnoOf(DWORD error) {
  switch (error) {
    case ERROR_SUCCESS:
      return 0;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_NO_MORE_FILES:
    case ERROR_NOT_READY:
      return ENOENT;
    case ERROR_INVALID_NAME:
      return EINVAL;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_PRIVILEGE_NOT_HELD:
    case ERROR_CANNOT_MAKE:
      return EACCES;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return EEXIST;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return ENOSPC;
    case ERROR_WRITE_PROTECT:
      return EROFS;
    case ERROR_DIR_NOT_EMPTY:
      return ENOTEMPTY;
    case ERROR_DIRECTORY:
      return ENOTDIR;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      return ENOMEM;
    case ERROR_FILENAME_EXCED_RANGE:
      return ENAMETOOLONG;
    case ERROR_NOT_SAME_DEVICE:
      return EXDEV;
    case ERROR_BROKEN_PIPE:
      return EPIPE;
    case ERROR_FILE_TOO_LARGE:
      return EFBIG;
    case ERROR_NOT_SUPPORTED:
    case ERROR_CALL_NOT_IMPLEMENTED:
      return ENOSYS;
    case ERROR_INVALID_PARAMETER:
    case ERROR_NEGATIVE_SEEK:
      return EINVAL;
    default:
      return EIO;
  }
}

int LastErrno() {
  errno = ErrnoOf(GetLastError());
  return errno;
}

std::wstring ApiPath(const std::u16string& enginePath) {
  if (enginePath.empty()) return {};
  // Expanded before a prefix is added, because Windows does not resolve relative parts or forward
  // slashes after the long-path prefix.
  std::u16string full = ExpandPath(enginePath);
  if (full.rfind(u"\\\\?\\", 0) == 0) return Wide(full);
  // Below the limit of CreateDirectoryW (MAX_PATH less room for an 8.3 name) the classic
  // form works everywhere.
  if (full.size() < 248) return Wide(full);
  // The two leading backslashes give way to the UNC prefix, so \\server\share\x becomes
  // \\?\UNC\server\share\x. This starts at 248 characters; a path of 247 stays classic.
  if (full.rfind(u"\\\\", 0) == 0) return L"\\\\?\\UNC\\" + Wide(std::u16string_view(full).substr(2));
  return L"\\\\?\\" + Wide(full);
}

std::wstring HostApiPath(const std::string& hostPath) {
  return ApiPath(HostToEnginePath(hostPath));
}

// Cuts at the last separator of either kind: C:\data\x.txt gives C:\data, and a bare name gives an
// empty string. C:\x keeps its separator, since C: alone means the current folder of that drive.
std::string HostParentOf(const std::string& hostPath) {
  const size_t sep = hostPath.find_last_of("\\/");
  if (sep == std::string::npos) return {};
  // "C:\" is its own root.
  if (sep == 2 && hostPath.size() > 1 && hostPath[1] == ':') return hostPath.substr(0, 3);
  return hostPath.substr(0, sep);
}

bool MakeHostFolders(const std::string& folder) {
  if (folder.empty()) return true;
  const std::wstring path = HostApiPath(folder);
  const DWORD attr = GetFileAttributesW(path.c_str());
  if (attr != INVALID_FILE_ATTRIBUTES) {
    if ((attr & FILE_ATTRIBUTE_DIRECTORY) != 0) return true;
    errno = ENOTDIR;
    return false;
  }
  const std::string parent = HostParentOf(folder);
  // The recursion climbs until it meets an existing folder, an empty parent, or a root that is its
  // own parent, then creates the folders from the top down.
  if (parent != folder && !MakeHostFolders(parent)) return false;
  // Another process may create the folder after the attribute check, so finding it there is a
  // success.
  if (CreateDirectoryW(path.c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS)
    return true;
  LastErrno();
  return false;
}

bool InfoOf(const std::wstring& apiPath, BY_HANDLE_FILE_INFORMATION& info) {
  // Asking only for attributes works even while another program holds the file without sharing.
  // Backup semantics let the same call open folders.
  THandle h(CreateFileW(apiPath.c_str(), FILE_READ_ATTRIBUTES,
                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                        OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT,
                        nullptr));
  if (!h.Valid() || !GetFileInformationByHandle(h.Get(), &info)) {
    LastErrno();
    return false;
  }
  return true;
}

bool ChangeAttributes(HANDLE h, DWORD mask, DWORD set) {
  FILE_BASIC_INFO info{};
  if (!GetFileInformationByHandleEx(h, FileBasicInfo, &info, sizeof info)) {
    LastErrno();
    return false;
  }
  // Only these may be given; the others (folder, reparse point, compressed) are the system's.
  constexpr DWORD kGivable = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN |
                             FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE |
                             FILE_ATTRIBUTE_TEMPORARY | FILE_ATTRIBUTE_OFFLINE |
                             FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;
  const DWORD now = info.FileAttributes & kGivable;
  // Bits outside mask keep their value. With hidden and archive now, a mask of read-only and
  // hidden, and read-only in set, the result is read-only and archive.
  DWORD wanted = (now & ~mask) | (set & mask & kGivable);
  if (wanted == now) return true;
  // Zero would mean leaving the attributes unchanged, so clearing the last one needs
  // FILE_ATTRIBUTE_NORMAL.
  if (wanted == 0) wanted = FILE_ATTRIBUTE_NORMAL;
  // Zero times leave each time as it is.
  FILE_BASIC_INFO change{};
  change.FileAttributes = wanted;
  if (!SetFileInformationByHandle(h, FileBasicInfo, &change, sizeof change)) {
    LastErrno();
    return false;
  }
  return true;
}

std::u16string KnownFolder(const GUID& id) {
  PWSTR path = nullptr;
  std::u16string out;
  if (SUCCEEDED(SHGetKnownFolderPath(id, 0, nullptr, &path)) && path != nullptr) {
    out = FromWide(path);
  }
  CoTaskMemFree(path);
  while (out.size() > 3 && out.back() == u'\\') out.pop_back();
  return out;
}

}  // namespace platform::win32
