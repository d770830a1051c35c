// The program's files under the user's application-data folders (%APPDATA% for settings,
// %LOCALAPPDATA% for state), replaced through a temporary file and MoveFileExW.
#include "platform/user_files.h"

#include <windows.h>
#include <knownfolders.h>

#include <algorithm>
#include <cerrno>

#include "platform/host_paths.h"
#include "platform/temp_files_host.h"
#include "platform/text.h"
#include "platform/win32/win32_api.h"

namespace platform {

namespace {

// A path that cannot be converted becomes an empty string, the same answer as for a missing known
// folder.
std::string HostOf(const std::u16string& engine) {
  const auto host = EngineToHostPath(engine);
  return host ? *host : std::string();
}

bool WriteAll(HANDLE h, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    DWORD n = 0;
    // WriteFile takes a 32-bit count, so the text goes out in pieces of at most 1 GiB: 2.5 GiB is
    // asked for as 1, 1 and 0.5 GiB.
    const DWORD want = static_cast<DWORD>(std::min<size_t>(text.size() - done, 1u << 30));
    // A successful write of zero bytes counts as a failure, as the loop would otherwise never
    // advance.
    if (!WriteFile(h, text.data() + done, want, &n, nullptr) || n == 0) {
      win32::LastErrno();
      return false;
    }
    done += n;
  }
  return true;
}

}  // namespace

std::string ConfigHome() {
  return HostOf(win32::KnownFolder(FOLDERID_RoamingAppData));
}

std::string StateHome() {
  return HostOf(win32::KnownFolder(FOLDERID_LocalAppData));
}

std::optional<std::string> ReadTextFile(const std::string& path) {
  // The reparse-point flag opens a final link itself; it is not followed to its target.
  win32::THandle h(CreateFileW(win32::HostApiPath(path).c_str(), GENERIC_READ,
                               FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                               FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!h.Valid()) {
    win32::LastErrno();
    return std::nullopt;
  }
  std::string text;
  char buffer[8192];
  for (;;) {
    DWORD n = 0;
    if (!ReadFile(h.Get(), buffer, sizeof buffer, &n, nullptr)) {
      win32::LastErrno();
      return std::nullopt;
    }
    // A successful read of zero bytes marks the end of the file. An empty file therefore gives an
    // empty string, while a failure gives nullopt.
    if (n == 0) return text;
    text.append(buffer, n);
  }
}

bool ReplaceTextFile(const std::string& path, const std::string& text, unsigned) {
  if (!win32::MakeHostFolders(win32::HostParentOf(path))) return false;
  // The temporary file sits beside the target, so the move stays on one volume; without
  // MOVEFILE_COPY_ALLOWED, MoveFileExW cannot cross volumes.
  const std::string temporary = path + "." + Utf16ToUtf8(RandomSuffix());
  const std::wstring temp = win32::HostApiPath(temporary);
  bool written = false;
  {
    // Opened with no sharing, so this handle must be closed before MoveFileExW can rename the
    // file. The enclosing block does that.
    win32::THandle h(CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                 FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!h.Valid()) {
      win32::LastErrno();
      return false;
    }
    // The comma expression records the flush error in errno and still yields false.
    written = WriteAll(h.Get(), text) && (FlushFileBuffers(h.Get()) || (win32::LastErrno(), false));
  }
  if (!written || !MoveFileExW(temp.c_str(), win32::HostApiPath(path).c_str(),
                               MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    // A failed write or flush has already set errno, and closing the handle may have changed the
    // last error since. Only a failed move still needs translating.
    const int error = written ? win32::LastErrno() : errno;
    DeleteFileW(temp.c_str());
    errno = error;
    return false;
  }
  return true;
}

bool CreateTextFile(const std::string& path, const std::string& text) {
  const std::wstring wide = win32::HostApiPath(path);
  bool ok = false;
  {
    // CREATE_NEW fails when the name exists, so existing text is not overwritten, and the clean-up
    // below deletes only a file this call made.
    win32::THandle h(CreateFileW(wide.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                 FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!h.Valid()) {
      win32::LastErrno();
      return false;
    }
    ok = WriteAll(h.Get(), text) && (FlushFileBuffers(h.Get()) || (win32::LastErrno(), false));
  }
  if (!ok) {
    const int error = errno;
    DeleteFileW(wide.c_str());
    // Put back so the caller sees why the write failed, whatever the deletion did.
    errno = error;
  }
  return ok;
}

bool AppendTextLine(const std::string& path, const std::string& line) {
  if (!win32::MakeHostFolders(win32::HostParentOf(path))) return false;
  // FILE_APPEND_DATA alone: every write lands at the end, whoever else appends.
  win32::THandle h(CreateFileW(win32::HostApiPath(path).c_str(), FILE_APPEND_DATA,
                               FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                               FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!h.Valid()) {
    win32::LastErrno();
    return false;
  }
  // The line and its newline are joined first so that they normally go out in one WriteFile, and
  // another appender cannot get in between.
  return WriteAll(h.Get(), line + "\n");
}

bool RemoveTextFile(const std::string& path) {
  if (DeleteFileW(win32::HostApiPath(path).c_str())) return true;
  const DWORD err = GetLastError();
  win32::LastErrno();
  // A file that is already gone counts as removed, although errno is set in that case too.
  return err == ERROR_FILE_NOT_FOUND || err == ERROR_PATH_NOT_FOUND;
}

std::vector<std::string> FileNamesIn(const std::string& folder) {
  std::vector<std::string> names;
  WIN32_FIND_DATAW data;
  HANDLE find = FindFirstFileW((win32::HostApiPath(folder) + L"\\*").c_str(), &data);
  // A folder that cannot be read gives the same empty list as one without files.
  if (find == INVALID_HANDLE_VALUE) return names;
  do {
    if ((data.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == 0)
      names.push_back(Utf16ToUtf8(win32::FromWide(data.cFileName)));
  } while (FindNextFileW(find, &data));
  FindClose(find);
  // Search order depends on the file system; sorting by UTF-8 bytes makes the result repeatable.
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace platform
