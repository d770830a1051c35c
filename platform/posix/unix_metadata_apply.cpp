/*
 * Puts owners, mode, extended attributes and times onto files, folders and links, carries a file's
 * facts over to its replacement, and makes links over existing entries. ApplyToFile, ApplyToFolder
 * and ApplyToLink each build a TTarget and share Apply, which notes what could not be set in a
 * TApplyOutcome and goes on with the rest. Engine paths are mapped to host paths first, and one
 * that cannot be mapped ends the call. The remaining functions answer questions about paths, the
 * umask and what a file system can store.
 */
#include "platform/unix_metadata_apply.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/posix/file_stream_share.h"
#include "platform/file_system.h"
#include "platform/host_paths.h"
#include "platform/temp_files.h"

namespace platform {

namespace {

// Bounds the search for a free temporary name in MakeAndMoveOver.
constexpr int kNameAttempts = 100;

bool StartsWith(const std::string& s, const char* head) {
  // Searching backwards from position 0 can match only at the start, so the rest of the string is
  // not scanned.
  return s.rfind(head, 0) == 0;
}

bool IsAcl(const std::string& name) {
  return StartsWith(name, "system.posix_acl_");
}
bool IsPrivileged(const std::string& name) {
  return StartsWith(name, "security.") || StartsWith(name, "trusted.");
}

// The uid of a user name here, else nullopt.
std::optional<uid_t> UidOfName(const std::string& name) {
  if (name.empty()) return std::nullopt;
  std::vector<char> buffer(16384);
  struct passwd pw {};
  struct passwd* found = nullptr;
  // A missing user is no error to getpwnam_r: it returns 0 and leaves found null, so both are
  // tested.
  if (getpwnam_r(name.c_str(), &pw, buffer.data(), buffer.size(), &found) != 0 || !found)
    return std::nullopt;
  return found->pw_uid;
}

std::optional<gid_t> GidOfName(const std::string& name) {
  if (name.empty()) return std::nullopt;
  std::vector<char> buffer(16384);
  struct group gr {};
  struct group* found = nullptr;
  if (getgrnam_r(name.c_str(), &gr, buffer.data(), buffer.size(), &found) != 0 || !found)
    return std::nullopt;
  return found->gr_gid;
}

// What look(name) gives, kept in known when there is such a place.
template <typename Look>
std::optional<uint32_t> Remembered(std::unordered_map<std::string, std::optional<uint32_t>>* known,
                                   const std::string& name, Look look) {
  // Without a cache each call looks the name up anew.
  if (!known) return look(name);
  const auto it = known->find(name);
  if (it != known->end()) return it->second;
  const auto found = look(name);
  // A name that does not exist is kept as well, so a tree full of files by an unknown user costs
  // one lookup, not one per file.
  known->emplace(name, found ? std::optional<uint32_t>(*found) : std::nullopt);
  return found ? std::optional<uint32_t>(*found) : std::nullopt;
}

// The owner to give: by name where the name exists here, else by number; -1 for none.
void OwnerOf(const TUnixMetadata& meta, const TApplyRules& rules, uid_t& uid, gid_t& gid) {
  // To chown, -1 means that this id stays as it is, so it serves both as "not found yet" and as
  // the final value when nothing is recorded.
  uid = static_cast<uid_t>(-1);
  gid = static_cast<gid_t>(-1);
  if (!rules.NumericOwner) {
    if (const auto byName = Remembered(rules.Names ? &rules.Names->Users : nullptr,
                                       meta.UserName, UidOfName))
      uid = static_cast<uid_t>(*byName);
    if (const auto byName = Remembered(rules.Names ? &rules.Names->Groups : nullptr,
                                       meta.GroupName, GidOfName))
      gid = static_cast<gid_t>(*byName);
  }
  // For a user "backup" recorded with uid 34, a system where that name has uid 900 gives 900, and
  // one without the name gives 34.
  if (uid == static_cast<uid_t>(-1) && meta.Uid) uid = *meta.Uid;
  if (gid == static_cast<gid_t>(-1) && meta.Gid) gid = *meta.Gid;
}

// The three ways of reaching an object: an open descriptor, or a path whose last name is
// not followed (a link).
struct TTarget {
  int Fd = -1;
  // Borrowed, so the string must outlive the target. It is used only while Fd is negative; set
  // exactly one of the two.
  const char* LinkPath = nullptr;

  int Chown(uid_t uid, gid_t gid) const {
    return Fd >= 0 ? fchown(Fd, uid, gid) : lchown(LinkPath, uid, gid);
  }
  int SetXattr(const TXattr& x) const {
    return Fd >= 0 ? fsetxattr(Fd, x.Name.c_str(), x.Value.data(), x.Value.size(), 0)
                   : lsetxattr(LinkPath, x.Name.c_str(), x.Value.data(), x.Value.size(), 0);
  }
  int SetTimes(const struct timespec times[2]) const {
    return Fd >= 0 ? futimens(Fd, times)
                   : utimensat(AT_FDCWD, LinkPath, times, AT_SYMLINK_NOFOLLOW);
  }
};

struct timespec ToHost(const TTimeSpec& t) {
  struct timespec out {};
  out.tv_sec = static_cast<time_t>(t.Seconds);
  out.tv_nsec = static_cast<long>(t.Nanos);
  return out;
}

TApplyOutcome Apply(const TTarget& target, const TUnixMetadata& meta, const TApplyRules& rules,
                    bool isLink) {
  TApplyOutcome out;
  bool owned = false;
  // Metadata that records no owner causes no chown and is not reported as a loss.
  if (rules.Owners && (meta.Uid || meta.Gid || !meta.UserName.empty() || !meta.GroupName.empty())) {
    uid_t uid;
    gid_t gid;
    OwnerOf(meta, rules, uid, gid);
    if (target.Chown(uid, gid) == 0) {
      owned = true;
    } else {
      out.OwnerLost = true;
    }
  }
  // A set-id bit lets a program run as the file's owner or group, so under the wrong owner it
  // would grant another identity's rights. It is kept only after a successful chown or when the
  // rules allow it.
  const bool setIdAllowed = owned || rules.SetIdWithoutOwner;
  // The kernel clears set-id bits on chown: the mode comes after it.
  if (!isLink && meta.Mode != 0) {
    // A Mode of 0 counts as not recorded. Links are left out because their target has no
    // descriptor for fchmod.
    mode_t mode = meta.Mode & 07777;
    if (!setIdAllowed) mode &= ~static_cast<mode_t>(kModeSetIdBits);
    // When the rules rule out permissions, the mode is reported lost without a try.
    if (!rules.Permissions || fchmod(target.Fd, mode) != 0) out.ModeLost = true;
  }
  for (const TXattr& x : meta.Xattrs) {
    // Attributes skipped by these tests are left out on purpose and not reported as lost.
    if (IsPrivileged(x.Name) && !rules.PrivilegedXattrs) continue;
    // File capabilities give a program extra rights much as set-id bits do, so they follow the
    // same condition. They also have to come after the chown, which strips them.
    if (x.Name == "security.capability" && !setIdAllowed) continue;
    // Linux keeps no user.* attributes and no ACLs on a link.
    if (isLink && !IsPrivileged(x.Name)) continue;
    // With Xattrs off, an attribute that gets this far is reported lost without a call.
    const bool ok = rules.Xattrs && target.SetXattr(x) == 0;
    // The name picks the flag: "system.posix_acl_access" sets AclsLost, "user.note" sets
    // XattrsLost.
    if (!ok) (IsAcl(x.Name) ? out.AclsLost : out.XattrsLost) = true;
  }
  // An access time is applied only together with a modification time.
  if (meta.Modified) {
    struct timespec times[2];
    times[1] = ToHost(*meta.Modified);
    if (meta.Accessed) {
      times[0] = ToHost(*meta.Accessed);
    } else {
      times[0].tv_sec = 0;
      // UTIME_OMIT makes the call leave the present access time alone.
      times[0].tv_nsec = UTIME_OMIT;
    }
    if (target.SetTimes(times) != 0) out.TimeError = errno;
  }
  return out;
}

// Maps an engine path after taking off trailing backslashes, because a separator at the end of a
// host path makes calls such as lstat follow a final link. Paths of up to three characters stay
// whole, so "C:\" keeps its root while "C:\dir\" becomes "C:\dir".
std::optional<std::string> Host(const std::u16string& path) {
  std::u16string p = path;
  while (p.size() > 3 && p.back() == u'\\') p.pop_back();
  return HostPathOf(p);
}

}  // namespace

TApplyOutcome ApplyToFile(TFileStream& file, const TUnixMetadata& meta, const TApplyRules& rules) {
  return Apply(TTarget{.Fd = file.Handle()}, meta, rules, false);
}

TApplyOutcome ApplyToFolder(const std::u16string& folder, const TUnixMetadata& meta,
                            const TApplyRules& rules) {
  TApplyOutcome out;
  const auto host = Host(folder);
  // O_NOFOLLOW makes the open fail on a link, so the metadata never lands on the folder it points
  // to.
  const int fd = host ? open(host->c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC) : -1;
  TUniqueFd owner(fd);
  if (fd < 0) {
    // TimeError also carries the reason when the folder could not be opened at all.
    out.TimeError = host ? errno : ENOENT;
    out.ModeLost = meta.Mode != 0;
    return out;
  }
  return Apply(TTarget{.Fd = fd}, meta, rules, false);
}

TApplyOutcome ApplyToLink(const std::u16string& link, const TUnixMetadata& meta,
                          const TApplyRules& rules) {
  const auto host = Host(link);
  if (!host) {
    TApplyOutcome out;
    out.TimeError = ENOENT;
    return out;
  }
  // host lives until Apply returns, as the borrowed LinkPath needs.
  return Apply(TTarget{.LinkPath = host->c_str()}, meta, rules, true);
}

int SetFolderTimes(const std::u16string& folder, const TTimeSpec& modified,
                   const std::optional<TTimeSpec>& accessed) {
  const auto host = Host(folder);
  if (!host) return ENOENT;
  struct timespec times[2];
  times[1] = ToHost(modified);
  // Without an access time the modification time is used for both, unlike Apply, which leaves the
  // access time unchanged.
  times[0] = accessed ? ToHost(*accessed) : times[1];
  return utimensat(AT_FDCWD, host->c_str(), times, AT_SYMLINK_NOFOLLOW) == 0 ? 0 : errno;
}

bool MayGiveOwners() {
  return geteuid() == 0;
}

uint32_t ProcessUmask() {
  // Read, not set: umask() would change it for every thread for a moment.
  if (FILE* f = fopen("/proc/self/status", "re")) {
    char line[256];
    unsigned mask = 0;
    bool found = false;
    while (!found && fgets(line, sizeof line, f)) found = sscanf(line, "Umask: %o", &mask) == 1;
    fclose(f);
    if (found) return mask & 0777;
  }
  // The customary umask, used when the status file cannot be read or has no such line.
  return 022;
}

bool SetNewFileMode(TFileStream& file, bool readOnly) {
  // With a umask of 022 this gives 0644, and 0444 when read-only.
  mode_t mode = 0666 & ~static_cast<mode_t>(ProcessUmask());
  if (readOnly) mode &= ~static_cast<mode_t>(0222);
  return fchmod(file.Handle(), mode) == 0;
}

bool SetHostAttributes(TFileStream&, uint32_t) {
  return true;
}

// Gives a replacement file the owner, attributes and mode of the regular file it replaces. When
// existing is missing, is a link or is not a regular file, the new file gets the default mode
// instead. The result tells only whether the mode could be set.
bool KeepExistingFacts(TFileStream& file, const std::u16string& existing,
                       std::optional<bool> readOnly) {
  const auto host = HostPathOf(existing);
  struct stat st {};
  if (!host || lstat(host->c_str(), &st) != 0 || !S_ISREG(st.st_mode))
    return SetNewFileMode(file, readOnly.value_or(false));
  const int fd = file.Handle();
  // Another user's file keeps its owner where this process may give it (root); the mode
  // follows the chown, which clears set-id bits.
  struct stat mine {};
  if (fstat(fd, &mine) == 0 && (mine.st_uid != st.st_uid || mine.st_gid != st.st_gid))
    (void)fchown(fd, st.st_uid, st.st_gid);
  // The attributes first: an ACL sets the group bits, which the mode then settles.
  const ssize_t size = llistxattr(host->c_str(), nullptr, 0);
  // The first call only asks for the size of the list; 0 means no attributes and a negative size
  // that they cannot be listed, and both go straight on to the mode.
  if (size > 0) {
    std::string names(static_cast<size_t>(size), '\0');
    const ssize_t got = llistxattr(host->c_str(), names.data(), names.size());
    for (size_t at = 0; got > 0 && at < static_cast<size_t>(got);) {
      const std::string name(names.c_str() + at);
      // Names stand one after another, each ended by a zero: in "user.a", "user.b" the second
      // starts at 7, six characters and the zero further on.
      at += name.size() + 1;
      const ssize_t len = lgetxattr(host->c_str(), name.c_str(), nullptr, 0);
      if (len < 0) continue;
      std::string value(static_cast<size_t>(len), '\0');
      const ssize_t read = lgetxattr(host->c_str(), name.c_str(), value.data(), value.size());
      // A value that grew since its size was asked no longer fits, so the read fails and the
      // attribute is skipped.
      if (read < 0) continue;
      // A value that shrank in between is cut to what was really read.
      value.resize(static_cast<size_t>(read));
      (void)fsetxattr(fd, name.c_str(), value.data(), value.size(), 0);
    }
  }
  mode_t mode = st.st_mode & 07777;
  // readOnly has three states: unset keeps the old mode, true turns 0644 into 0444, and false
  // turns 0444 into 0644 by adding the owner's write bit.
  if (readOnly == true) mode &= ~static_cast<mode_t>(0222);
  if (readOnly == false) mode |= S_IWUSR;
  return fchmod(fd, mode) == 0;
}

int LookAt(const std::u16string& path, TLinkFacts& facts) {
  // Cleared first, so after a failure the caller sees no facts of an earlier path.
  facts = {};
  const auto host = Host(path);
  if (!host) return ENOENT;
  struct stat st {};
  // lstat describes a link itself, so a link to a folder has IsLink set and IsDirectory unset.
  if (lstat(host->c_str(), &st) != 0) return errno;
  facts.IsLink = S_ISLNK(st.st_mode);
  facts.IsRegular = S_ISREG(st.st_mode);
  facts.IsDirectory = S_ISDIR(st.st_mode);
  return 0;
}

std::optional<std::string> ReadLink(const std::u16string& link) {
  const auto host = Host(link);
  if (!host) return std::nullopt;
  std::string target(4096, '\0');
  for (;;) {
    const ssize_t n = readlink(host->c_str(), target.data(), target.size());
    if (n < 0) return std::nullopt;
    // readlink cuts a long target without an error, so a completely filled buffer may hold only
    // part of it. Only a shorter result is accepted; otherwise the buffer doubles, 4096 to 8192
    // and so on, and the link is read again.
    if (static_cast<size_t>(n) < target.size()) {
      target.resize(static_cast<size_t>(n));
      return target;
    }
    target.resize(target.size() * 2);
  }
}

namespace {

// Makes a new name beside dest with make(hostTemp) and moves it over dest; 0 or the errno.
template <typename Make>
int MakeAndMoveOver(const std::u16string& dest, Make make) {
  const auto to = Host(dest);
  if (!to) return ENOENT;
  // Starts as EEXIST to let the first round in. Only that error, a temporary name already taken,
  // leads to another name; any other ends the loop and is returned.
  int err = EEXIST;
  for (int attempt = 0; attempt < kNameAttempts && err == EEXIST; ++attempt) {
    const auto temp = HostPathOf(ReplacementNameFor(dest));
    if (!temp) return ENOENT;
    if (make(temp->c_str()) != 0) {
      err = errno;
      continue;
    }
    // rename swaps the entry in one step, so dest is never missing in between. The temporary name
    // lies beside dest because rename cannot cross file systems.
    if (rename(temp->c_str(), to->c_str()) == 0) return 0;
    err = errno;
    // err is taken before this call, which may change errno.
    unlink(temp->c_str());
    return err;
  }
  return err;
}

}  // namespace

int MakeLinkOver(const std::u16string& dest, const std::string& target) {
  // The target text is stored as given and need not exist.
  return MakeAndMoveOver(dest, [&](const char* temp) { return symlink(target.c_str(), temp); });
}

int HardLinkOver(const std::u16string& existing, const std::u16string& dest) {
  const auto from = Host(existing);
  if (!from) return ENOENT;
  // With flags of 0 linkat does not follow a link, so when existing is a symbolic link the new
  // name refers to that link itself.
  return MakeAndMoveOver(
      dest, [&](const char* temp) { return linkat(AT_FDCWD, from->c_str(), AT_FDCWD, temp, 0); });
}

bool CreatePrivateDir(const std::u16string& folder) {
  const auto host = Host(folder);
  if (!host) {
    // Set by hand because no system call has failed here; the caller reads the reason from errno
    // in both cases.
    errno = ENOENT;
    return false;
  }
  // An existing folder is a failure with EEXIST and is not taken over.
  return mkdir(host->c_str(), 0700) == 0;
}

bool SetNewFolderMode(const std::u16string& folder) {
  const auto host = Host(folder);
  if (!host) return false;
  const int fd = open(host->c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  TUniqueFd owner(fd);
  // With a umask of 022 the folder gets 0755, as a plain mkdir with 0777 would give it.
  return fd >= 0 && fchmod(fd, 0777 & ~static_cast<mode_t>(ProcessUmask())) == 0;
}

std::optional<uint64_t> DeviceOf(const std::u16string& folder) {
  const auto host = Host(folder);
  struct stat st {};
  // An empty host path stands for the root folder. stat follows links, so a linked folder gives
  // the device it really lies on.
  if (!host || stat(host->empty() ? "/" : host->c_str(), &st) != 0) return std::nullopt;
  return static_cast<uint64_t>(st.st_dev);
}

std::optional<std::pair<uint64_t, uint64_t>> FolderIdentity(const std::u16string& folder) {
  const auto host = Host(folder);
  struct stat st {};
  if (!host || stat(host->empty() ? "/" : host->c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
    return std::nullopt;
  // Device and inode together identify a folder, so two paths that reach the same one compare
  // equal; an inode number alone may repeat on another device.
  return std::make_pair(static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino));
}

// Finds out what the file system under folder can store by trying each feature on a small
// temporary file and, where a call could succeed without effect, reading the result back. When the
// folder cannot be mapped or written to, the defaults of TFsAbilities are returned.
TFsAbilities ProbeFileSystem(const std::u16string& folder) {
  TFsAbilities can;
  const auto host = Host(folder);
  if (!host) return can;
  std::string dir = host->empty() ? "/" : *host;
  if (dir.back() != '/') dir.push_back('/');
  std::string file = dir + ".swprobe-XXXXXX";
  const int fd = mkostemp(file.data(), O_CLOEXEC);
  if (fd < 0) return can;
  TUniqueFd owner(fd);
  struct stat st {};
  // mkostemp makes the file 0600, so reading back 0640 shows that the change was kept and not
  // merely accepted.
  can.Permissions = fchmod(fd, 0640) == 0 && fstat(fd, &st) == 0 && (st.st_mode & 07777) == 0640;
  const std::string link = file + "-l";
  can.Symlinks = symlink("swprobe", link.c_str()) == 0;
  if (can.Symlinks) unlink(link.c_str());
  const std::string hard = file + "-h";
  can.HardLinks = linkat(AT_FDCWD, file.c_str(), AT_FDCWD, hard.c_str(), 0) == 0;
  if (can.HardLinks) unlink(hard.c_str());
  can.Xattrs = fsetxattr(fd, "user.stashwick.probe", "1", 1, 0) == 0;
  struct timespec times[2] = {{1000000000, 123456789}, {1000000000, 123456789}};
  // A file system with coarser times rounds the value, for instance to 123456000, and fails the
  // comparison.
  can.NanoTimes =
      futimens(fd, times) == 0 && fstat(fd, &st) == 0 && st.st_mtim.tv_nsec == 123456789;
  constexpr off_t kHoleProbe = 1 << 20;
  // Growing an empty file to 1 MiB writes no data. st_blocks counts units of 512 bytes, so fewer
  // than 1024 of them, under half the size, show that the gap takes no space.
  can.Holes =
      ftruncate(fd, kHoleProbe) == 0 && fstat(fd, &st) == 0 && st.st_blocks * 512 < kHoleProbe / 2;
  // Removed last, because the hard link test still needs the file under its name.
  unlink(file.c_str());
  return can;
}

}  // namespace platform
