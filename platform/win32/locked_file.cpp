// The lock is the open itself: it reads no data (so the archive can still be written through
// an exclusive open of its own) and shares reading and writing but never deletion, so no one
// else can remove or rename the file while it is held, and a file whose holder is gone can.
#include "platform/locked_file.h"

#include <cerrno>
#include <utility>

#include "platform/text.h"
#include "platform/win32/win32_api.h"

namespace platform {

namespace {

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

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
  do {
    const std::string name = Utf16ToUtf8(win32::FromWide(data.cFileName));
    if (name.compare(0, prefix.size(), prefix) != 0) continue;
    // Refused while a run still holds it; a killed run's hold died with it.
    DeleteFileW(win32::HostApiPath(folder + "\\" + name).c_str());
  } while (FindNextFileW(find, &data));
  FindClose(find);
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
  HANDLE h = CreateFileW(win32::HostApiPath(path).c_str(), FILE_READ_ATTRIBUTES | SYNCHRONIZE,
                         FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, CREATE_NEW,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return win32::LastErrno();
  fd_ = HandleToLong(h);
  path_ = path;
  return 0;
}

int TLockedFile::CopyPermissionsFrom(const std::string&) {
  return 0;  // a new file takes the permissions its folder passes on, as the old one did
}

int TLockedFile::Sync() {
  // The holding open reads no data: flushing takes an open that may write.
  win32::THandle h(CreateFileW(win32::HostApiPath(path_).c_str(), GENERIC_WRITE,
                               FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!h.Valid()) return win32::LastErrno();
  return FlushFileBuffers(h.Get()) ? 0 : win32::LastErrno();
}

int TLockedFile::MoveOver(const std::string& to) {
  // A held file cannot be moved: the hold ends just before.
  Close();
  return MoveFileExW(win32::HostApiPath(path_).c_str(), win32::HostApiPath(to).c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)
             ? 0
             : win32::LastErrno();
}

void TLockedFile::Close() {
  if (fd_ >= 0) CloseHandle(LongToHandle(std::exchange(fd_, -1)));
}

}  // namespace platform
