// Windows keeps no Unix modes, owners or extended attributes: the entry's kind, its exact
// times (100 ns), its identity and sizes stand in, and HostKeepsUnixMetadata says no.
#include "platform/entry_metadata.h"

#include <cerrno>

#include "platform/file_system.h"
#include "platform/win32/win32_api.h"

namespace platform {

namespace {

// Division truncates toward zero, so a time before 1970 leaves a negative remainder; borrowing a
// second brings it into 0 to 9999999, as the unsigned nanosecond field needs. A t of -1 becomes
// second -1 and 999999900 ns.
TTimeSpec TimeOf(const FILETIME& ft) {
  const int64_t t = win32::TicksOf(ft) - win32::kEpochDelta;
  int64_t seconds = t / 10000000;
  int64_t rest = t % 10000000;
  if (rest < 0) {
    rest += 10000000;
    --seconds;
  }
  return TTimeSpec{seconds, static_cast<uint32_t>(rest * 100)};
}

}  // namespace

const std::string& TOwnerNames::UserName(uint32_t uid) {
  return users_[uid];
}

const std::string& TOwnerNames::GroupName(uint32_t gid) {
  return groups_[gid];
}

std::optional<TEntryMetadata> ReadEntryMetadata(const std::u16string& path, TOwnerNames&,
                                                int* error) {
  // Trailing separators go, but a path of three characters or fewer is kept whole: "C:\" must not
  // become "C:", which means that drive's current folder.
  std::u16string own = path;
  while (own.size() > 3 && (own.back() == u'\\' || own.back() == u'/')) own.pop_back();
  BY_HANDLE_FILE_INFORMATION info;
  if (own.empty() || !win32::InfoOf(win32::ApiPath(own), info)) {
    // An empty path never reaches InfoOf, so its error is given by hand.
    if (error != nullptr) *error = own.empty() ? ENOENT : errno;
    return std::nullopt;
  }
  TEntryMetadata m;
  const bool folder = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  const bool readOnly = (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0;
  // The read-only attribute counts for files alone: a read-only folder still gets 0755.
  m.Unix.Mode = folder ? kModeDirectory | 0755 : kModeRegular | (readOnly ? 0444 : 0644);
  m.Unix.Modified = TimeOf(info.ftLastWriteTime);
  m.Unix.Accessed = TimeOf(info.ftLastAccessTime);
  m.Unix.Created = TimeOf(info.ftCreationTime);
  m.Device = info.dwVolumeSerialNumber;
  // The high half is widened before the shift, since shifting a 32-bit value by 32 is undefined.
  m.Inode = (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  m.Links = info.nNumberOfLinks;
  m.Size = folder ? 0 : (static_cast<uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
  m.AllocatedBytes = m.Size;
  // Names of one file share volume and file index, so this pair ties them together.
  if (!folder && m.Links > 1) m.Unix.LinkGroup = TLinkGroup{m.Device, m.Inode};
  return m;
}

uint32_t AttributesOfEntry(const TEntryMetadata& metadata, const std::u16string& path) {
  const int32_t attr = GetFileAttr(path);
  // GetFileAttr gives -1 when the path cannot be read; the kind recorded in the metadata then
  // decides.
  if (attr >= 0) return static_cast<uint32_t>(attr);
  return metadata.IsFolder() ? kAttrDirectory : kAttrArchive;
}

bool HostKeepsUnixMetadata() {
  return false;
}

}  // namespace platform
