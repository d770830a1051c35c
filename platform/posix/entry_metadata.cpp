/*
 * Reads what the host keeps about one file, folder or link, without following a link: mode,
 * owners, times, identity, sizes, link target and extended attributes. ReadEntryMetadata takes the
 * basic facts from statx, or lstat where the kernel lacks it, then adds owner names through the
 * caller's TOwnerNames, which remembers each id it has looked up. Failing to read the basic facts
 * or a link's target fails the whole call, while trouble with extended attributes is only noted in
 * the result.
 */
#include "platform/entry_metadata.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <type_traits>
#include <vector>

#include "platform/posix/host_attributes.h"
#include "platform/host_paths.h"

namespace platform {

namespace {

// With a slash at the end the host would follow a link to a folder instead of looking at the link
// itself. The root "/" is kept.
std::string WithoutTrailingSlash(std::string host) {
  while (host.size() > 1 && host.back() == '/') host.pop_back();
  return host;
}

// getpwuid_r / getgrgid_r with a buffer that grows while the entry does not fit.
template <typename TEntry, typename TLookup>
std::string NameOf(uint32_t id, TLookup lookup) {
  std::vector<char> buffer(1024);
  for (;;) {
    TEntry entry{};
    TEntry* found = nullptr;
    const int rc = lookup(id, &entry, buffer.data(), buffer.size(), &found);
    // Doubles from 1024 bytes and stops growing at 1 MiB, so a lookup that keeps answering ERANGE
    // cannot loop forever.
    if (rc == ERANGE && buffer.size() < (size_t{1} << 20)) {
      buffer.resize(buffer.size() * 2);
      continue;
    }
    // An id without an entry and a failed lookup both give an empty name.
    if (rc != 0 || found == nullptr) return {};
    if constexpr (std::is_same_v<TEntry, passwd>) {
      return found->pw_name != nullptr ? found->pw_name : "";
    } else {
      return found->gr_name != nullptr ? found->gr_name : "";
    }
  }
}

TTimeSpec TimeOf(int64_t seconds, uint32_t nanos) {
  return TTimeSpec{seconds, nanos};
}

// The names of every attribute, then each value; an attribute gone since it was listed is
// simply gone. Returns the errno that stopped the reading, 0 when all was read.
int ReadXattrs(const std::string& host, std::vector<TXattr>& out) {
  std::vector<char> names;
  for (;;) {
    const ssize_t size = llistxattr(host.c_str(), nullptr, 0);
    // A file system without extended attributes counts as an entry that has none.
    if (size < 0) return errno == ENOTSUP ? 0 : errno;
    if (size == 0) return 0;
    names.resize(static_cast<size_t>(size));
    const ssize_t got = llistxattr(host.c_str(), names.data(), names.size());
    if (got < 0 && errno == ERANGE) continue;  // grew meanwhile
    if (got < 0) return errno;
    // The list may have shrunk between the two calls; only what was really read is kept.
    names.resize(static_cast<size_t>(got));
    break;
  }
  // A value that cannot be read does not stop the others; the last such error is returned while
  // out holds all that was read.
  int failure = 0;
  std::vector<char> value;
  for (size_t at = 0; at < names.size();) {
    // Names lie one after another, each ended by a NUL: for "user.a" and "user.b" at goes 0, 7,
    // 14.
    const std::string name(names.data() + at);
    at += name.size() + 1;
    if (name.empty()) continue;
    for (;;) {
      const ssize_t size = lgetxattr(host.c_str(), name.c_str(), nullptr, 0);
      if (size < 0) {
        if (errno != ENODATA) failure = errno;
        break;
      }
      value.resize(static_cast<size_t>(size));
      const ssize_t got = lgetxattr(host.c_str(), name.c_str(), value.data(), value.size());
      // The value grew after its size was asked, so ask again.
      if (got < 0 && errno == ERANGE) continue;
      if (got < 0) {
        if (errno != ENODATA) failure = errno;
        break;
      }
      // Built with its length, as a value may hold NUL bytes.
      out.push_back({name, std::string(value.data(), static_cast<size_t>(got))});
      break;
    }
  }
  return failure;
}

bool ReadTarget(const std::string& host, std::string& target, int& error) {
  std::vector<char> buffer(256);
  for (;;) {
    const ssize_t n = readlink(host.c_str(), buffer.data(), buffer.size());
    if (n < 0) {
      error = errno;
      return false;
    }
    // readlink cuts a long target without saying so. A completely filled buffer may therefore hold
    // only a part, and the read is repeated with four times the room: 256, then 1024.
    if (static_cast<size_t>(n) < buffer.size()) {
      target.assign(buffer.data(), static_cast<size_t>(n));
      return true;
    }
    buffer.resize(buffer.size() * 4);
  }
}

}  // namespace

const std::string& TOwnerNames::UserName(uint32_t uid) {
  auto it = users_.find(uid);
  // Empty names are remembered too, so an unknown id costs one lookup however many entries carry
  // it.
  if (it == users_.end()) it = users_.emplace(uid, NameOf<passwd>(uid, getpwuid_r)).first;
  return it->second;
}

const std::string& TOwnerNames::GroupName(uint32_t gid) {
  auto it = groups_.find(gid);
  if (it == groups_.end()) it = groups_.emplace(gid, NameOf<group>(gid, getgrgid_r)).first;
  return it->second;
}

std::optional<TEntryMetadata> ReadEntryMetadata(const std::u16string& path, TOwnerNames& names,
                                                int* error) {
  // Reports the errno, when the caller wants it, and gives the empty result in one step.
  const auto fail = [&](int err) -> std::optional<TEntryMetadata> {
    if (error != nullptr) *error = err;
    return std::nullopt;
  };
  const auto hostPath = HostPathOf(path);
  if (!hostPath) return fail(ENOENT);
  const std::string host = WithoutTrailingSlash(*hostPath);

  TEntryMetadata m;
  TUnixMetadata& u = m.Unix;
  struct statx sx {};
  if (statx(AT_FDCWD, host.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS | STATX_BTIME, &sx) ==
      0) {
    u.Mode = sx.stx_mode;
    u.Uid = sx.stx_uid;
    u.Gid = sx.stx_gid;
    u.Modified = TimeOf(sx.stx_mtime.tv_sec, sx.stx_mtime.tv_nsec);
    u.Accessed = TimeOf(sx.stx_atime.tv_sec, sx.stx_atime.tv_nsec);
    // Not every file system records a creation time; the mask tells whether this one was filled
    // in, and otherwise Created is left unset.
    if ((sx.stx_mask & STATX_BTIME) != 0)
      u.Created = TimeOf(sx.stx_btime.tv_sec, sx.stx_btime.tv_nsec);
    m.Device = makedev(sx.stx_dev_major, sx.stx_dev_minor);
    m.Inode = sx.stx_ino;
    m.Links = sx.stx_nlink;
    m.Size = sx.stx_size;
    // Blocks are counted in units of 512 bytes whatever the file system's own block size: 8 blocks
    // are 4096 bytes. For a sparse file this can be far below Size.
    m.AllocatedBytes = sx.stx_blocks * 512;
  } else if (errno == ENOSYS) {
    struct stat st {};
    if (lstat(host.c_str(), &st) != 0) return fail(errno);
    u.Mode = st.st_mode;
    u.Uid = st.st_uid;
    u.Gid = st.st_gid;
    u.Modified = TimeOf(st.st_mtim.tv_sec, static_cast<uint32_t>(st.st_mtim.tv_nsec));
    u.Accessed = TimeOf(st.st_atim.tv_sec, static_cast<uint32_t>(st.st_atim.tv_nsec));
    m.Device = st.st_dev;
    m.Inode = st.st_ino;
    m.Links = st.st_nlink;
    m.Size = static_cast<uint64_t>(st.st_size);
    m.AllocatedBytes = static_cast<uint64_t>(st.st_blocks) * 512;
  } else {
    return fail(errno);
  }
  // Both branches above have set Uid and Gid, so they can be dereferenced.
  u.UserName = names.UserName(*u.Uid);
  u.GroupName = names.GroupName(*u.Gid);
  // Names of the same file share device and inode, and so get the same LinkGroup. A folder's link
  // count says nothing of the kind, hence the test for a regular file.
  if (m.IsRegular() && m.Links > 1) u.LinkGroup = TLinkGroup{m.Device, m.Inode};
  if (m.IsLink()) {
    int err = 0;
    if (!ReadTarget(host, m.LinkTarget, err)) return fail(err);
  }
  m.XattrError = ReadXattrs(host, u.Xattrs);
  return m;
}

uint32_t AttributesOfEntry(const TEntryMetadata& metadata, const std::u16string& path) {
  struct stat st {};
  // Only the mode is filled in, taken from the metadata already read; the other stat fields stay
  // zero. The base name goes along as AttributesOf takes both.
  st.st_mode = static_cast<mode_t>(metadata.Unix.Mode);
  const auto host = HostPathOf(path);
  return AttributesOf(st, HostBaseName(host ? WithoutTrailingSlash(*host) : std::string()));
}

bool HostKeepsUnixMetadata() {
  return true;
}

}  // namespace platform
