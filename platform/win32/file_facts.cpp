/*
 * Answers questions about single paths through the Win32 API: what an entry is, whether a folder
 * carries a cache tag, where the user's home is, and why a file could not be read, opened or
 * created. The three failure functions test the path afresh and return a text for the user, or an
 * empty string when they find no obstacle. No state is kept between calls, so each answer holds
 * only for the moment it was taken.
 */
#include "platform/file_facts.h"

#include <windows.h>
#include <knownfolders.h>

#include <cerrno>
#include <cstring>

#include "platform/error_text.h"
#include "platform/win32/win32_api.h"

namespace platform {

std::optional<TFileFacts> FileFactsOf(const std::u16string& path) {
  if (path.empty()) return std::nullopt;
  // Trailing separators are cut as far as the root: "C:\a\" becomes "C:\a", while "C:\" has only
  // three characters and stays.
  std::u16string own = path;
  while (own.size() > 3 && (own.back() == u'\\' || own.back() == u'/')) own.pop_back();
  BY_HANDLE_FILE_INFORMATION info;
  if (!win32::InfoOf(win32::ApiPath(own), info)) return std::nullopt;
  TFileFacts facts;
  const uint64_t size = (static_cast<uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
  facts.Device = info.dwVolumeSerialNumber;
  facts.Folder = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  facts.Size = facts.Folder ? 0 : static_cast<int64_t>(size);
  facts.DataSize = facts.Folder ? 0 : size;
  // The attributes stand where a mode would: a change of them is a change of the entry.
  facts.Mode = info.dwFileAttributes;
  // Ticks of 100 ns, moved to the Unix epoch, times 100 give nanoseconds.
  facts.MtimeNs = (win32::TicksOf(info.ftLastWriteTime) - win32::kEpochDelta) * 100;
  // This is the creation time, which writing to the file does not move; a write shows in MtimeNs.
  facts.CtimeNs = (win32::TicksOf(info.ftCreationTime) - win32::kEpochDelta) * 100;
  facts.Inode = (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  return facts;
}

bool HasCacheTag(const std::u16string& folder) {
  if (folder.empty()) return false;
  std::u16string tag = folder;
  if (tag.back() != u'\\' && tag.back() != u'/') tag.push_back(u'\\');
  tag += u"CACHEDIR.TAG";
  // A link named CACHEDIR.TAG is no tag.
  win32::THandle h(CreateFileW(win32::ApiPath(tag).c_str(), GENERIC_READ,
                               FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                               FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!h.Valid()) return false;
  BY_HANDLE_FILE_INFORMATION info;
  // The attributes come from the open handle, so they describe the very file that is read below.
  if (!GetFileInformationByHandle(h.Get(), &info) ||
      (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0)
    return false;
  // The array's closing NUL is not part of the signature.
  constexpr DWORD kLength = sizeof kCacheTagSignature - 1;
  char head[kLength];
  DWORD got = 0;
  // ReadFile may deliver less than asked, so it is repeated until the signature's length is
  // reached. A shorter file ends with n == 0, leaving got below kLength, and counts as no tag.
  while (got < kLength) {
    DWORD n = 0;
    if (!ReadFile(h.Get(), head + got, kLength - got, &n, nullptr) || n == 0) break;
    got += n;
  }
  return got == kLength && std::memcmp(head, kCacheTagSignature, kLength) == 0;
}

std::u16string HomeFolder() {
  std::u16string home = win32::KnownFolder(FOLDERID_Profile);
  if (home.empty()) return {};
  if (home.back() != u'\\') home.push_back(u'\\');
  return home;
}

// The open itself is the test and no data is read. A final link is opened as itself, so a link
// whose target is gone still counts as readable.
std::u16string ReadFailure(const std::u16string& path) {
  if (path.empty()) return u"no such file";
  win32::THandle h(CreateFileW(win32::ApiPath(path).c_str(), GENERIC_READ,
                               FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                               FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (h.Valid()) return {};
  return CauseText(win32::LastErrno());
}

// Unlike ReadFailure, this follows a final link, so a missing target is reported. A folder fails
// too, because CreateFileW opens one only with FILE_FLAG_BACKUP_SEMANTICS.
std::u16string OpenFailure(const std::u16string& path) {
  if (path.empty()) return u"no such file";
  win32::THandle h(CreateFileW(win32::ApiPath(path).c_str(), GENERIC_READ,
                               FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                               nullptr));
  if (h.Valid()) return {};
  return CauseText(win32::LastErrno());
}

// Only looks at what already stands at the path and creates nothing. An empty result means no
// folder or read-only file was found there, not that creating would succeed. The folder test comes
// first, so a read-only folder is told as a folder.
std::u16string CreateFailure(const std::u16string& path) {
  if (path.empty()) return u"the path names no place on this computer";
  const std::wstring wide = win32::ApiPath(path);
  const DWORD attr = GetFileAttributesW(wide.c_str());
  if (attr != INVALID_FILE_ATTRIBUTES && (attr & FILE_ATTRIBUTE_DIRECTORY) != 0)
    return u"a folder of that name is in the way";
  if (attr != INVALID_FILE_ATTRIBUTES && (attr & FILE_ATTRIBUTE_READONLY) != 0)
    return u"the file is read-only";
  return {};
}

}  // namespace platform
