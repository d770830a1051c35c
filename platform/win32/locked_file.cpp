// The lock is a sidecar file beside the locked one ("<name>.lock"), held by an open that
// shares nothing and deletes it on close. An open that reads no data of the locked file
// itself would not count when Windows checks sharing, and one that does would clash with the
// engine's own exclusive open of it. A file whose sidecar can be taken has no live holder;
// the sidecar goes with its handle, a killed process's too.
#include "platform/locked_file.h"

#include <cerrno>
#include <utility>
#include <vector>

#include "platform/text.h"
#include "platform/win32/win32_api.h"

namespace platform {

namespace {

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
constexpr char kLockSuffix[] = ".lock";

std::string LockNameOf(const std::string& path) {
  return path + kLockSuffix;
}

bool IsLockName(const std::string& name) {
  const size_t n = sizeof kLockSuffix - 1;
  return name.size() > n && name.compare(name.size() - n, n, kLockSuffix) == 0;
}

// The sidecar lock at lockPath taken (made when missing); an invalid handle with errno set
// when another open holds it (EEXIST) or it cannot be made.
HANDLE TakeLock(const std::string& lockPath) {
  HANDLE h = CreateFileW(win32::HostApiPath(lockPath).c_str(), GENERIC_READ | DELETE, 0, nullptr,
                         OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  if (h != INVALID_HANDLE_VALUE) return h;
  const DWORD error = GetLastError();
  errno = error == ERROR_SHARING_VIOLATION ? EEXIST : win32::ErrnoOf(error);
  return INVALID_HANDLE_VALUE;
}

}  // namespace

long ProcessId() {
  return static_cast<long>(GetCurrentProcessId());
}

std::string ResolveFinalLink(const std::string& path) {
  const std::wstring wide = win32::HostApiPath(path);
  const DWORD attr = GetFileAttributesW(wide.c_str());
  if (attr == INVALID_FILE_ATTRIBUTES || (attr & FILE_ATTRIBUTE_REPARSE_POINT) == 0) return path;
  win32::THandle h(CreateFileW(wide.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr,
                               OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!h.Valid()) return path;
  std::wstring buf(32768, L'\0');
  const DWORD n = GetFinalPathNameByHandleW(h.Get(), buf.data(), 32768, FILE_NAME_NORMALIZED);
  if (n == 0 || n >= 32768) return path;
  std::wstring target = buf.substr(0, n);
  if (target.rfind(L"\\\\?\\UNC\\", 0) == 0) {
    target = L"\\\\" + target.substr(8);
  } else if (target.rfind(L"\\\\?\\", 0) == 0) {
    target = target.substr(4);
  }
  return Utf16ToUtf8(win32::FromWide(target));
}

void RemoveUnlocked(const std::string& folder, const std::string& prefix) {
  WIN32_FIND_DATAW data;
  HANDLE find = FindFirstFileW((win32::HostApiPath(folder) + L"\\*").c_str(), &data);
  if (find == INVALID_HANDLE_VALUE) return;
  std::vector<std::string> names;
  do {
    const std::string name = Utf16ToUtf8(win32::FromWide(data.cFileName));
    if (name.compare(0, prefix.size(), prefix) == 0) names.push_back(name);
  } while (FindNextFileW(find, &data));
  FindClose(find);
  for (const std::string& name : names) {
    const std::string path = folder + "\\" + name;
    // A run that is still writing holds its lock; a killed run's went with it. A lock left
    // without its file (the machine stopped) is taken and so removed.
    win32::THandle lock(TakeLock(IsLockName(name) ? path : LockNameOf(path)));
    if (lock.Valid() && !IsLockName(name)) DeleteFileW(win32::HostApiPath(path).c_str());
  }
}

int FlushHostFolder(const std::string& folder) {
  // MOVEFILE_WRITE_THROUGH put the moved name on the disk; a folder cannot be flushed
  // without administrator rights.
  (void)folder;
  return 0;
}

TLockedFile::~TLockedFile() {
  Close();
}

int TLockedFile::Create(const std::string& path) {
  Close();
  // The lock first, so no other run's clean-up can take the new file for a dead run's.
  HANDLE lock = TakeLock(LockNameOf(path));
  if (lock == INVALID_HANDLE_VALUE) return errno;
  win32::THandle file(CreateFileW(win32::HostApiPath(path).c_str(), GENERIC_WRITE,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, CREATE_NEW,
                                  FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.Valid()) {
    const int error = win32::LastErrno();
    CloseHandle(lock);
    return error;
  }
  fd_ = HandleToLong(lock);
  path_ = path;
  return 0;
}

int TLockedFile::CopyPermissionsFrom(const std::string&) {
  return 0;  // a new file takes the permissions its folder passes on, as the old one did
}

int TLockedFile::Sync() {
  // The lock holds the sidecar: flushing takes an open of the file that may write.
  win32::THandle h(CreateFileW(win32::HostApiPath(path_).c_str(), GENERIC_WRITE,
                               FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!h.Valid()) return win32::LastErrno();
  return FlushFileBuffers(h.Get()) ? 0 : win32::LastErrno();
}

int TLockedFile::MoveOver(const std::string& to) {
  // The lock is on the sidecar, so it holds until the file is in place.
  return MoveFileExW(win32::HostApiPath(path_).c_str(), win32::HostApiPath(to).c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)
             ? 0
             : win32::LastErrno();
}

void TLockedFile::Close() {
  if (fd_ >= 0) CloseHandle(LongToHandle(std::exchange(fd_, -1)));
}

}  // namespace platform
