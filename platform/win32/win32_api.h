// Shared helpers of the Win32 backend: wide paths for the file API, Win32 errors as the errno
// values the platform interface reports on every host, owned handles and FILETIME
// conversions. Internal to the platform layer. Thread-safe: no state.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace platform::win32 {

static_assert(sizeof(wchar_t) == sizeof(char16_t), "Windows text is UTF-16");

inline std::wstring Wide(std::u16string_view text) {
  return std::wstring(reinterpret_cast<const wchar_t*>(text.data()), text.size());
}
inline std::u16string FromWide(std::wstring_view text) {
  return std::u16string(reinterpret_cast<const char16_t*>(text.data()), text.size());
}

// The errno a Win32 error stands for, so callers see one set of codes on every host.
int ErrnoOf(DWORD error);
// errno set from GetLastError(); returns it.
int LastErrno();

// An engine path as the file API takes it: made absolute, with "\\?\" (or "\\?\UNC\") in
// front when it is longer than the classic limit, so long paths open as short ones do.
std::wstring ApiPath(const std::u16string& enginePath);

// A host path (UTF-8, '/' or '\\') as the file API takes it.
std::wstring HostApiPath(const std::string& hostPath);

// The parent folder of a host path ("" when it has none), and MakeFolders: the folder and
// every missing one above it; false with errno set.
std::string HostParentOf(const std::string& hostPath);
bool MakeHostFolders(const std::string& folder);

// The entry's identity and facts, a final link not followed; false with errno set.
bool InfoOf(const std::wstring& apiPath, BY_HANDLE_FILE_INFORMATION& info);

// Clears the attributes in mask on an open handle, then sets those of set (within mask); the
// others stay. FILE_ATTRIBUTE_NORMAL stands in for none. False with errno set.
bool ChangeAttributes(HANDLE h, DWORD mask, DWORD set);

// A known folder (FOLDERID_...) in engine form without a trailing separator; empty when the
// system has none.
std::u16string KnownFolder(const GUID& id);

// 100 ns intervals between 1601-01-01 and 1970-01-01.
constexpr int64_t kEpochDelta = 116444736000000000;

inline int64_t TicksOf(const FILETIME& ft) {
  return static_cast<int64_t>((static_cast<uint64_t>(ft.dwHighDateTime) << 32) |
                              ft.dwLowDateTime);
}
inline FILETIME FileTimeOfTicks(int64_t ticks) {
  FILETIME ft;
  ft.dwLowDateTime = static_cast<DWORD>(static_cast<uint64_t>(ticks) & 0xFFFFFFFFu);
  ft.dwHighDateTime = static_cast<DWORD>(static_cast<uint64_t>(ticks) >> 32);
  return ft;
}
// Whole seconds since 1970 (floor).
inline int64_t UnixSecondsOf(const FILETIME& ft) {
  const int64_t t = TicksOf(ft) - kEpochDelta;
  return t >= 0 ? t / 10000000 : -((-t + 9999999) / 10000000);
}
inline FILETIME FileTimeOfUnix(int64_t unixSeconds, int64_t nanoseconds = 0) {
  return FileTimeOfTicks(unixSeconds * 10000000 + nanoseconds / 100 + kEpochDelta);
}

// Owns a HANDLE until released (INVALID_HANDLE_VALUE and null are both "none").
class THandle {
 public:
  explicit THandle(HANDLE h = INVALID_HANDLE_VALUE) : h_(h) {}
  ~THandle() { Reset(); }
  THandle(const THandle&) = delete;
  THandle& operator=(const THandle&) = delete;
  HANDLE Get() const { return h_; }
  bool Valid() const { return h_ != INVALID_HANDLE_VALUE && h_ != nullptr; }
  HANDLE Release() {
    HANDLE h = h_;
    h_ = INVALID_HANDLE_VALUE;
    return h;
  }
  void Reset(HANDLE h = INVALID_HANDLE_VALUE) {
    if (Valid()) CloseHandle(h_);
    h_ = h;
  }

 private:
  HANDLE h_;
};

}  // namespace platform::win32
