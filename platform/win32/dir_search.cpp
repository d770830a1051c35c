// FindFirstFileExW / FindNextFileW: the system's own wildcard rules. Links (reparse points
// that are symbolic links or junctions) are handled as the interface says: reported as
// themselves with links as entries, else a link to a folder and a dangling link are left out
// and a link to a file reports its target.
#include "platform/dir_search.h"

#include <cerrno>

#include "platform/error_text.h"
#include "platform/file_system.h"
#include "platform/file_times.h"
#include "platform/search_pattern.h"
#include "platform/win32/win32_api.h"

namespace platform {

namespace {

constexpr uint32_t kEngineBits = kAttrReadOnly | kAttrHidden | kAttrSystem | kAttrDirectory |
                                 kAttrArchive;

bool IsLink(const WIN32_FIND_DATAW& data) {
  return (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 &&
         (data.dwReserved0 == IO_REPARSE_TAG_SYMLINK ||
          data.dwReserved0 == IO_REPARSE_TAG_MOUNT_POINT);
}

uint64_t SizeOf(DWORD high, DWORD low) {
  return (static_cast<uint64_t>(high) << 32) | low;
}

}  // namespace

struct TDirSearch::Impl {
  HANDLE find = INVALID_HANDLE_VALUE;
  std::u16string folder;  // the pattern's folder part, with its separator
  uint32_t filter = 0;
  bool pending = false;  // data holds the first entry, not yet looked at
  WIN32_FIND_DATAW data{};

  ~Impl() {
    if (find != INVALID_HANDLE_VALUE) FindClose(find);
  }
};

TDirSearch::TDirSearch() = default;
TDirSearch::~TDirSearch() = default;

bool TDirSearch::First(const std::u16string& pattern, uint32_t attrFilter, TSearchRec& rec) {
  Close();
  error_ = 0;
  auto parts = SplitSearchPattern(pattern);
  if (!parts) return false;
  auto impl = std::make_unique<Impl>();
  impl->folder = std::move(parts->Folder);
  impl->filter = attrFilter;
  const std::wstring wide = win32::ApiPath(pattern);
  impl->find = FindFirstFileExW(wide.c_str(), FindExInfoBasic, &impl->data,
                                folders_only_ ? FindExSearchLimitToDirectories
                                              : FindExSearchNameMatch,
                                nullptr, FIND_FIRST_EX_LARGE_FETCH);
  if (impl->find == INVALID_HANDLE_VALUE) {
    const DWORD err = GetLastError();
    // Nothing matching in a readable folder is an empty result, not an error.
    if (err != ERROR_FILE_NOT_FOUND && err != ERROR_NO_MORE_FILES) error_ = win32::ErrnoOf(err);
    errno = err == ERROR_FILE_NOT_FOUND ? ENOENT : win32::ErrnoOf(err);
    return false;
  }
  impl->pending = true;
  impl_ = std::move(impl);
  return Next(rec);
}

bool TDirSearch::Next(TSearchRec& rec) {
  if (!impl_) return false;
  for (;;) {
    if (!impl_->pending) {
      if (!FindNextFileW(impl_->find, &impl_->data)) {
        const DWORD err = GetLastError();
        if (err != ERROR_NO_MORE_FILES) error_ = win32::ErrnoOf(err);
        errno = ENOENT;
        return false;
      }
    }
    impl_->pending = false;
    const WIN32_FIND_DATAW& d = impl_->data;
    const std::u16string name = win32::FromWide(d.cFileName);
    if (name == u"." || name == u"..") continue;
    const bool folder = (d.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    if (folders_only_ && !folder) continue;
    DWORD attr = d.dwFileAttributes;
    uint64_t size = SizeOf(d.nFileSizeHigh, d.nFileSizeLow);
    FILETIME written = d.ftLastWriteTime;
    rec.Link = false;
    if (IsLink(d)) {
      if (links_as_entries_) {
        // The link itself, never followed, never descended into.
        const uint32_t own = kAttrArchive | (attr & (kAttrHidden | kAttrSystem));
        if ((own & kFilteredAttrs & ~impl_->filter) != 0) continue;
        rec.Name = name;
        rec.Attr = own;
        rec.Size = 0;
        rec.Time = UtcToDosTime(win32::UnixSecondsOf(written));
        rec.Link = true;
        return true;
      }
      if (folder) {
        if (left_out_) left_out_(name, u"a link to a folder", 0);
        continue;
      }
      WIN32_FILE_ATTRIBUTE_DATA target;
      const std::wstring path = win32::ApiPath(impl_->folder + name);
      if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &target)) {
        if (left_out_) left_out_(name, u"a link to nothing (dangling)", 0);
        continue;
      }
      attr = target.dwFileAttributes;
      size = SizeOf(target.nFileSizeHigh, target.nFileSizeLow);
      written = target.ftLastWriteTime;
    }
    const uint32_t engineAttr = attr & kEngineBits;
    if ((engineAttr & kFilteredAttrs & ~impl_->filter) != 0) continue;
    rec.Name = name;
    rec.Attr = engineAttr;
    rec.Size = (attr & FILE_ATTRIBUTE_DIRECTORY) != 0 ? 0 : size;
    rec.Time = UtcToDosTime(win32::UnixSecondsOf(written));
    return true;
  }
}

void TDirSearch::Close() {
  impl_.reset();
}

}  // namespace platform
