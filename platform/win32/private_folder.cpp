/*
 * Makes a uniquely named folder under the user's temporary folder and deletes it, with its
 * contents, when the owning object goes. The constructor tries random names until CreateDirectoryW
 * accepts one and keeps that path in path_; if none is accepted, it throws with the errno. The
 * destructor hands path_ to RemoveTree, which works depth first and reports by its result.
 */
#include "platform/private_folder.h"

#include <cerrno>

#include "platform/error_text.h"
#include "platform/exception.h"
#include "platform/host_paths.h"
#include "platform/temp_files_host.h"
#include "platform/text.h"
#include "platform/win32/win32_api.h"

namespace platform {

TPrivateFolder::TPrivateFolder(const std::string& prefix) {
  wchar_t buf[MAX_PATH + 2] = {};
  const DWORD n = GetTempPathW(MAX_PATH + 1, buf);
  // On success n is the length without the final null. A larger value than the buffer is the room
  // needed, and buf then holds no path.
  if (n == 0 || n > MAX_PATH + 1) {
    const int err = win32::LastErrno();
    throw Exception(u"Cannot make a private folder: " + CauseText(err), err);
  }
  // The user's own temporary folder: other users cannot look in.
  const std::string base = Utf16ToUtf8(win32::FromWide(std::wstring_view(buf, n)));
  // Starting at EEXIST lets the first attempt run. A taken name is tried again with a new suffix;
  // a different error ends the loop at once.
  int err = EEXIST;
  for (int attempt = 0; attempt < 100 && err == EEXIST; ++attempt) {
    const std::string candidate = base + prefix + Utf16ToUtf8(RandomSuffix());
    if (CreateDirectoryW(win32::HostApiPath(candidate).c_str(), nullptr)) {
      path_ = candidate;
      return;
    }
    err = win32::LastErrno();
  }
  throw Exception(u"Cannot make a private folder: " + CauseText(err), err);
}

TPrivateFolder::~TPrivateFolder() {
  RemoveTree(path_);
}

bool RemoveTree(const std::string& path) {
  if (path.empty()) return true;
  const std::wstring wide = win32::HostApiPath(path);
  const DWORD attr = GetFileAttributesW(wide.c_str());
  // An entry that is already gone counts as removed.
  if (attr == INVALID_FILE_ATTRIBUTES) return GetLastError() == ERROR_FILE_NOT_FOUND ||
                                              GetLastError() == ERROR_PATH_NOT_FOUND;
  // Windows refuses to delete a read-only entry, so the flag is cleared first.
  if ((attr & FILE_ATTRIBUTE_READONLY) != 0)
    SetFileAttributesW(wide.c_str(), attr & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY));
  // A link (a reparse point) goes as itself, never followed into.
  if ((attr & FILE_ATTRIBUTE_DIRECTORY) == 0) return DeleteFileW(wide.c_str()) != 0;
  if ((attr & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileW((wide + L"\\*").c_str(), &data);
    if (find != INVALID_HANDLE_VALUE) {
      do {
        const std::wstring name = data.cFileName;
        if (name == L"." || name == L"..") continue;
        // The result can be ignored here: a child that stays behind makes RemoveDirectoryW fail
        // below, and that is what the caller sees.
        RemoveTree(path + "\\" + Utf16ToUtf8(win32::FromWide(name)));
      } while (FindNextFileW(find, &data));
      // An open search handle holds the folder, so it must be closed before RemoveDirectoryW.
      FindClose(find);
    }
  }
  return RemoveDirectoryW(wide.c_str()) != 0;
}

}  // namespace platform
