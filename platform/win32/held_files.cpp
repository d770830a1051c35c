/*
 * Moves files aside and back, makes and clears the folders that hold them, and keeps an
 * append-only log that can be forced to disk. Paths are UTF-8 host paths, turned wide by
 * HostApiPath at each system call. Most functions return 0 or an errno value, while the listing
 * functions give an empty list when a folder cannot be read. TSyncedLog owns its handle from
 * constructor to destructor and remembers in dirty_ whether there is anything to flush.
 */
#include "platform/held_files.h"

#include <algorithm>
#include <cerrno>

#include "platform/text.h"
#include "platform/win32/win32_api.h"

namespace platform {

using win32::HostApiPath;

namespace {

int ErrnoOfLast() {
  return win32::LastErrno();
}

// Write-through makes the call return only once the move is on the disk. MOVEFILE_COPY_ALLOWED is
// not given, so a move of a file to another volume fails instead of turning into a copy.
int Move(const std::string& from, const std::string& to, DWORD flags) {
  return MoveFileExW(HostApiPath(from).c_str(), HostApiPath(to).c_str(),
                     flags | MOVEFILE_WRITE_THROUGH)
             ? 0
             : ErrnoOfLast();
}

int MakeFolders(const std::string& folder) {
  return win32::MakeHostFolders(folder) ? 0 : errno;
}

// The names in folder, "." and ".." left out, sorted; empty when it cannot be listed.
std::vector<std::string> NamesIn(const std::string& folder) {
  std::vector<std::string> names;
  WIN32_FIND_DATAW data;
  HANDLE find = FindFirstFileW((HostApiPath(folder) + L"\\*").c_str(), &data);
  if (find == INVALID_HANDLE_VALUE) return names;
  do {
    const std::wstring name = data.cFileName;
    if (name != L"." && name != L"..") names.push_back(Utf16ToUtf8(win32::FromWide(name)));
  } while (FindNextFileW(find, &data));
  // The search is closed before the names are used: an open search handle would stop
  // RemoveEmptyFolders from removing the folder.
  FindClose(find);
  std::sort(names.begin(), names.end());
  return names;
}

// A folder of its own, not a link to one.
bool IsFolder(const std::string& path) {
  const DWORD attr = GetFileAttributesW(HostApiPath(path).c_str());
  return attr != INVALID_FILE_ATTRIBUTES && (attr & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
         (attr & FILE_ATTRIBUTE_REPARSE_POINT) == 0;
}

}  // namespace

TNameIdentity IdentityOf(const std::string& path) {
  TNameIdentity id;
  BY_HANDLE_FILE_INFORMATION info;
  // An entry that cannot be queried, for whatever reason, returns id as constructed.
  if (!win32::InfoOf(HostApiPath(path), info)) return id;
  id.Exists = true;
  id.IsDirectory = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  id.Device = info.dwVolumeSerialNumber;
  id.Inode = (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  id.Size = static_cast<int64_t>((static_cast<uint64_t>(info.nFileSizeHigh) << 32) |
                                 info.nFileSizeLow);
  id.ModifiedNs = (win32::TicksOf(info.ftLastWriteTime) - win32::kEpochDelta) * 100;
  return id;
}

int MoveAside(const std::string& from, const std::string& to) {
  if (const int error = MakeFolders(win32::HostParentOf(to)); error != 0) return error;
  // Without the replace flag an existing target makes the move fail, so nothing already set aside
  // is overwritten.
  return Move(from, to, 0);
}

int MoveBack(const std::string& from, const std::string& to, bool replace) {
  if (const int error = MakeFolders(win32::HostParentOf(to)); error != 0) return error;
  // MoveFileExW would refuse a folder as access denied; testing first gives the caller the clearer
  // EISDIR.
  if (replace && IsFolder(to)) return EISDIR;
  return Move(from, to, replace ? MOVEFILE_REPLACE_EXISTING : 0);
}

int RemoveName(const std::string& path) {
  return DeleteFileW(HostApiPath(path).c_str()) ? 0 : ErrnoOfLast();
}

int MakePrivateFolders(const std::string& folder) {
  return MakeFolders(folder);
}

int MakeNewFolder(const std::string& folder) {
  // An existing folder is an error here, so 0 means that this very call made it.
  return CreateDirectoryW(HostApiPath(folder).c_str(), nullptr) ? 0 : ErrnoOfLast();
}

void RemoveEmptyFolders(const std::string& folder) {
  if (!IsFolder(folder)) return;
  // Subfolders go first, so a folder holding only empty folders is itself empty by the time it is
  // tried. Files and links to folders come through here too, but the IsFolder test turns them back
  // untouched.
  for (const std::string& name : NamesIn(folder)) RemoveEmptyFolders(folder + "\\" + name);
  RemoveDirectoryW(HostApiPath(folder).c_str());  // fails, harmlessly, while anything is left
}

std::vector<std::string> FolderNamesIn(const std::string& folder) {
  std::vector<std::string> names;
  for (const std::string& name : NamesIn(folder)) {
    if (IsFolder(folder + "\\" + name)) names.push_back(name);
  }
  return names;
}

TSyncedLog::TSyncedLog(const std::string& path) {
  // With append access alone, each write lands at the end of the file, even when another handle
  // has written meanwhile. OPEN_ALWAYS keeps the lines of an existing log.
  HANDLE h = CreateFileW(HostApiPath(path).c_str(), FILE_APPEND_DATA,
                         FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    ErrnoOfLast();
    return;
  }
  // Windows handles have only 32 significant bits, so one fits fd_ and LongToHandle restores it.
  fd_ = HandleToLong(h);
}

TSyncedLog::~TSyncedLog() {
  if (fd_ < 0) return;
  Sync();
  CloseHandle(LongToHandle(fd_));
}

int TSyncedLog::Append(const std::string& line, bool sync) {
  if (fd_ < 0) return EBADF;
  // Line and newline go out in one buffer, so normally a single write carries both.
  const std::string text = line + "\n";
  size_t done = 0;
  while (done < text.size()) {
    DWORD n = 0;
    if (!WriteFile(LongToHandle(fd_), text.data() + done, static_cast<DWORD>(text.size() - done),
                   &n, nullptr))
      return ErrnoOfLast();
    done += n;
  }
  dirty_ = true;
  return sync ? Sync() : 0;
}

int TSyncedLog::Sync() {
  if (fd_ < 0) return EBADF;
  if (!dirty_) return 0;
  // A failed flush leaves dirty_ set, so the next Sync tries again.
  if (!FlushFileBuffers(LongToHandle(fd_))) return ErrnoOfLast();
  dirty_ = false;
  return 0;
}

}  // namespace platform
