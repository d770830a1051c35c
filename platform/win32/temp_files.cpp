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

std::u16string RandomSuffix() {
  static constexpr char16_t kAlphabet[] = u"0123456789abcdefghijklmnopqrstuvwxyz";
  unsigned char bytes[6] = {};
  if (BCryptGenRandom(nullptr, bytes, sizeof bytes, BCRYPT_USE_SYSTEM_PREFERRED_RNG) != 0) {
    // The name is still created exclusively; the clock only spreads the tries.
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    uint64_t x = static_cast<uint64_t>(now.QuadPart) ^
                 (static_cast<uint64_t>(GetCurrentProcessId()) << 32);
    for (unsigned char& b : bytes) {
      x = x * 6364136223846793005ULL + 1442695040888963407ULL;
      b = static_cast<unsigned char>(x >> 56);
    }
  }
  std::u16string out;
  for (const unsigned char b : bytes) out.push_back(kAlphabet[b % 36]);
  return out;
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
