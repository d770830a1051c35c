// Windows keeps no Unix modes, owners or extended attributes: of the metadata only the
// times are given back (100 ns, creation time too), and symbolic links are not made (that
// needs a privilege most users lack); hard links are.
#include "platform/unix_metadata_apply.h"

#include <cerrno>

#include "platform/file_system.h"
#include "platform/streams.h"
#include "platform/temp_files.h"
#include "platform/win32/win32_api.h"

namespace platform {

namespace {

// Bounds how many temporary names HardLinkOver tries while each turns out to be taken.
constexpr int kNameAttempts = 100;

FILETIME FileTimeOf(const TTimeSpec& t) {
  return win32::FileTimeOfUnix(t.Seconds, t.Nanos);
}

// Sets the times meta holds on h; 0 or the errno.
int SetTimes(HANDLE h, const TUnixMetadata& meta) {
  // With no times to set, the call succeeds without touching the file.
  if (!meta.Modified && !meta.Accessed && !meta.Created) return 0;
  FILETIME created{}, accessed{}, modified{};
  if (meta.Created) created = FileTimeOf(*meta.Created);
  if (meta.Accessed) accessed = FileTimeOf(*meta.Accessed);
  if (meta.Modified) modified = FileTimeOf(*meta.Modified);
  // A null pointer tells SetFileTime to leave that time alone, so the zeroed FILETIME of an absent
  // value is never written.
  return SetFileTime(h, meta.Created ? &created : nullptr, meta.Accessed ? &accessed : nullptr,
                     meta.Modified ? &modified : nullptr)
             ? 0
             : win32::LastErrno();
}

// A folder can be opened only with backup semantics, and the reparse-point flag opens a link
// itself instead of its target. Together they let one helper serve both folders and links.
win32::THandle OpenFolder(const std::u16string& folder, DWORD access) {
  return win32::THandle(CreateFileW(
      win32::ApiPath(folder).c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
}

TApplyOutcome FolderOrLinkTimes(const std::u16string& path, const TUnixMetadata& meta) {
  TApplyOutcome outcome;
  const win32::THandle h = OpenFolder(path, FILE_WRITE_ATTRIBUTES);
  // A failed open is reported in TimeError just like a failed SetFileTime.
  outcome.TimeError = h.Valid() ? SetTimes(h.Get(), meta) : win32::LastErrno();
  return outcome;
}

}  // namespace

TApplyOutcome ApplyToFile(TFileStream& file, const TUnixMetadata& meta, const TApplyRules&) {
  TApplyOutcome outcome;
  // The stream gives its handle as a 32-bit long. LongToHandle sign-extends it, which is enough
  // because Windows handles carry 32 significant bits.
  outcome.TimeError = SetTimes(LongToHandle(file.Handle()), meta);
  return outcome;
}

TApplyOutcome ApplyToFolder(const std::u16string& folder, const TUnixMetadata& meta,
                            const TApplyRules&) {
  return FolderOrLinkTimes(folder, meta);
}

TApplyOutcome ApplyToLink(const std::u16string& link, const TUnixMetadata& meta,
                          const TApplyRules&) {
  return FolderOrLinkTimes(link, meta);
}

int SetFolderTimes(const std::u16string& folder, const TTimeSpec& modified,
                   const std::optional<TTimeSpec>& accessed) {
  // Created stays unset, so the folder keeps its creation time; it keeps its access time too when
  // accessed has no value.
  TUnixMetadata meta;
  meta.Modified = modified;
  meta.Accessed = accessed;
  return FolderOrLinkTimes(folder, meta).TimeError;
}

bool MayGiveOwners() {
  return false;
}

uint32_t ProcessUmask() {
  // Zero masks out no permission bits.
  return 0;
}

bool SetNewFileMode(TFileStream& file, bool readOnly) {
  // The mask names read-only alone, so the flag is set or cleared as asked and the other
  // attributes stay.
  return win32::ChangeAttributes(LongToHandle(file.Handle()), FILE_ATTRIBUTE_READONLY,
                                 readOnly ? FILE_ATTRIBUTE_READONLY : 0);
}

bool SetHostAttributes(TFileStream& file, uint32_t attr) {
  constexpr DWORD kSettable = kAttrReadOnly | kAttrHidden | kAttrSystem | kAttrArchive;
  // All settable bits are in the mask, so those missing from attr are cleared. With attr holding
  // just read-only, a hidden archive file ends up read-only, neither hidden nor archive.
  return win32::ChangeAttributes(LongToHandle(file.Handle()), kSettable, attr & kSettable);
}

bool KeepExistingFacts(TFileStream& file, const std::u16string& existing,
                       std::optional<bool> readOnly) {
  // The hidden, system and archive attributes stay with the replacement; read-only as asked.
  const int32_t attr = GetFileAttr(existing);
  // Without readable attributes on the existing path there is nothing to carry over, and the file
  // is writable unless read-only was asked for.
  if (attr < 0) return SetNewFileMode(file, readOnly.value_or(false));
  uint32_t keep = static_cast<uint32_t>(attr) & (kAttrHidden | kAttrSystem | kAttrArchive);
  // An explicit readOnly wins; without one the existing flag is inherited. An existing hidden,
  // read-only file with readOnly false leaves just hidden in keep.
  if (readOnly.value_or((attr & kAttrReadOnly) != 0)) keep |= kAttrReadOnly;
  return SetHostAttributes(file, keep);
}

int LookAt(const std::u16string& path, TLinkFacts& facts) {
  // Cleared first, so a failed look leaves no facts from an earlier call.
  facts = {};
  BY_HANDLE_FILE_INFORMATION info;
  if (path.empty()) return ENOENT;
  if (!win32::InfoOf(win32::ApiPath(path), info)) return errno;
  facts.IsLink = (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
  // A directory link carries both attribute bits. The link test wins, so at most one of the three
  // facts is true and a caller does not walk into a link as if it were a folder.
  facts.IsDirectory = !facts.IsLink && (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  facts.IsRegular = !facts.IsLink && !facts.IsDirectory;
  return 0;
}

std::optional<std::string> ReadLink(const std::u16string&) {
  return std::nullopt;
}

int MakeLinkOver(const std::u16string&, const std::string&) {
  return ENOSYS;
}

// CreateHardLinkW cannot replace an existing name, so the link is made under a temporary name
// beside dest and then moved over it. If making the link fails, dest is left as it was.
int HardLinkOver(const std::u16string& existing, const std::u16string& dest) {
  const std::wstring from = win32::ApiPath(existing);
  const std::wstring to = win32::ApiPath(dest);
  int err = EEXIST;
  for (int attempt = 0; attempt < kNameAttempts && err == EEXIST; ++attempt) {
    const std::wstring temp = win32::ApiPath(ReplacementNameFor(dest));
    if (!CreateHardLinkW(temp.c_str(), from.c_str(), nullptr)) {
      err = win32::LastErrno();
      // Goes round again only for EEXIST, where a new name may help; the loop condition ends it
      // for other errors.
      continue;
    }
    if (MoveFileExW(temp.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
      return 0;
    // Taken before DeleteFileW, which could overwrite the last error with its own.
    err = win32::LastErrno();
    DeleteFileW(temp.c_str());
    return err;
  }
  return err;
}

bool CreatePrivateDir(const std::u16string& folder) {
  return CreateDir(folder);
}

bool SetNewFolderMode(const std::u16string&) {
  return true;
}

std::optional<uint64_t> DeviceOf(const std::u16string& folder) {
  BY_HANDLE_FILE_INFORMATION info;
  // InfoOf does not follow a final link, so for a link this is the volume that holds the link, not
  // its target's.
  if (folder.empty() || !win32::InfoOf(win32::ApiPath(folder), info)) return std::nullopt;
  return info.dwVolumeSerialNumber;
}

std::optional<std::pair<uint64_t, uint64_t>> FolderIdentity(const std::u16string& folder) {
  if (folder.empty()) return std::nullopt;
  // Links followed: opened without FILE_FLAG_OPEN_REPARSE_POINT.
  win32::THandle h(CreateFileW(win32::ApiPath(folder).c_str(), FILE_READ_ATTRIBUTES,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                               OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  BY_HANDLE_FILE_INFORMATION info;
  if (!h.Valid() || !GetFileInformationByHandle(h.Get(), &info) ||
      (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0)
    return std::nullopt;
  // Volume serial and 64-bit file index, so different paths or links to one folder give equal
  // pairs. A high part of 1 and a low part of 2 make the index 0x100000002.
  return std::make_pair(uint64_t{info.dwVolumeSerialNumber},
                        (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow);
}

// The answers are fixed and the path is not examined. NanoTimes is false because FILETIME counts
// in steps of 100 ns.
TFsAbilities ProbeFileSystem(const std::u16string&) {
  TFsAbilities abilities;
  abilities.Permissions = false;
  abilities.Symlinks = false;
  abilities.HardLinks = true;
  abilities.Xattrs = false;
  abilities.NanoTimes = false;
  abilities.Holes = false;
  return abilities;
}

}  // namespace platform
