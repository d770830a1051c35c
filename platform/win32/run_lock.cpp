// LockFileEx on the whole file: released with the handle, so also when the process ends.
#include "platform/run_lock.h"

#include "platform/win32/win32_api.h"

namespace platform {

TRunLock::TRunLock(const std::string& path) {
  if (!win32::MakeHostFolders(win32::HostParentOf(path))) return;
  win32::THandle h(CreateFileW(win32::HostApiPath(path).c_str(), GENERIC_READ | GENERIC_WRITE,
                               FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                               FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!h.Valid()) return;
  OVERLAPPED whole{};
  if (!LockFileEx(h.Get(), LOCKFILE_EXCLUSIVE_LOCK, 0, MAXDWORD, MAXDWORD, &whole)) return;
  fd_ = HandleToLong(h.Release());
}

TRunLock::~TRunLock() {
  Release();
}

void TRunLock::Release() {
  if (fd_ < 0) return;
  CloseHandle(LongToHandle(fd_));
  fd_ = -1;
}

}  // namespace platform
