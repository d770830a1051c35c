// The host part of the temporary files: the system's random source, GetTempFileNameW, and
// MoveFileExW with write-through for the replacement (the system's share modes refuse to
// replace a file another program holds).
#include <windows.h>
#include <bcrypt.h>

#include <cerrno>

#include "platform/file_system.h"
#include "platform/temp_files.h"
#include "platform/temp_files_host.h"
#include "platform/win32/win32_api.h"

namespace platform {

bool SystemRandom(unsigned char* bytes, size_t count) {
  return BCryptGenRandom(nullptr, bytes, static_cast<ULONG>(count),
                         BCRYPT_USE_SYSTEM_PREFERRED_RNG) == 0;
}

uint64_t ClockSeed() {
  LARGE_INTEGER now;
  QueryPerformanceCounter(&now);
  return static_cast<uint64_t>(now.QuadPart) ^
         (static_cast<uint64_t>(GetCurrentProcessId()) << 32);
}

bool ReplaceUnlessHeld(const std::u16string& from, const std::u16string& to) {
  return ReplaceFileAt(from, to);
}

std::u16string MakeTempFileName(const std::u16string& dir, const std::u16string& prefix) {
  std::wstring folder;
  if (dir.empty()) {
    wchar_t buf[MAX_PATH + 2] = {};
    const DWORD n = GetTempPathW(MAX_PATH + 1, buf);
    if (n == 0 || n > MAX_PATH + 1) return {};
    folder.assign(buf, n);
  } else {
    folder = win32::ApiPath(dir);
  }
  wchar_t name[MAX_PATH + 1] = {};
  // GetTempFileNameW takes the first three characters of the prefix.
  if (GetTempFileNameW(folder.c_str(), win32::Wide(prefix).c_str(), 0, name) == 0) {
    win32::LastErrno();
    return {};
  }
  return ExpandPath(win32::FromWide(name));
}

void TReplacementFile::SyncTogether(const std::vector<TReplacementFile*>& files) {
  // No call flushes a whole volume without administrator rights: each file's own flush does.
  (void)files;
}

bool TReplacementFile::FlushFolder(const std::u16string& folder) {
  // MOVEFILE_WRITE_THROUGH already put the moved names on the disk.
  return !folder.empty();
}

}  // namespace platform
