// Giving restored files, folders and symbolic links back their Unix metadata (owner, mode,
// extended attributes, exact times), making links without ever writing through one, and
// learning what a target file system can hold. Every call works on one path or one open
// file; thread-safe.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/streams.h"
#include "platform/unix_metadata.h"

namespace platform {

// What a file system keeps, found by trying it on a hidden temporary file (never by its name:
// an exFAT drive shows up as "fuseblk", every file on it mode 0777).
struct TFsAbilities {
  bool Permissions = true;  // a mode set is read back as set
  bool Symlinks = true;
  bool HardLinks = true;
  bool Xattrs = true;     // user.* extended attributes
  bool NanoTimes = true;  // nanoseconds of a time set are read back
  bool Holes = true;      // a file grown without data takes no blocks (sparse files stay so)
  bool operator==(const TFsAbilities&) const = default;
};

// Probes the file system of folder (which must exist). A folder where nothing can be
// created is reported as able to hold everything: whatever is then lost is counted by the
// failures of the work itself.
TFsAbilities ProbeFileSystem(const std::u16string& folder);
// The device (st_dev) folder is on; nullopt when it cannot be looked at.
std::optional<uint64_t> DeviceOf(const std::u16string& folder);
// The folder a path leads to, links followed: its device and inode, which tell whether the
// path still leads to the same folder later; nullopt when it is no folder or cannot be seen.
std::optional<std::pair<uint64_t, uint64_t>> FolderIdentity(const std::u16string& folder);

// User and group names already looked up, by name (each system look-up reads the user and
// group files again). One pass's, used by one thread at a time.
struct TOwnerIds {
  std::unordered_map<std::string, std::optional<uint32_t>> Users;
  std::unordered_map<std::string, std::optional<uint32_t>> Groups;
};

// What may be applied.
struct TApplyRules {
  bool Owners = false;        // chown (by name when the name exists here, else by number)
  bool NumericOwner = false;  // by number only
  // Set-id bits and security.capability without a successful chown (the file is then the
  // restoring user's); with one they are always kept.
  bool SetIdWithoutOwner = false;
  bool PrivilegedXattrs = true;  // security.* and trusted.*
  bool Permissions = true;       // the file system keeps modes (else the mode is not tried)
  bool Xattrs = true;            // the file system keeps extended attributes
  TOwnerIds* Names = nullptr;  // where names looked up are kept; none: looked up each time
};

// What could not be applied (the data is there all the same).
struct TApplyOutcome {
  bool OwnerLost = false;
  bool ModeLost = false;
  bool AclsLost = false;    // system.posix_acl_access / _default
  bool XattrsLost = false;  // any other
  int TimeError = 0;        // errno of a refused time; 0 when set
};

// On an open regular file, in this order: owner, mode, extended attributes, times.
TApplyOutcome ApplyToFile(TFileStream& file, const TUnixMetadata& meta, const TApplyRules& rules);
// The same on a folder (opened without following a link).
TApplyOutcome ApplyToFolder(const std::u16string& folder, const TUnixMetadata& meta,
                            const TApplyRules& rules);
// Owner, trusted.* and security.* attributes and times of a symbolic link itself (Linux
// keeps no mode and no user.* attributes on links).
TApplyOutcome ApplyToLink(const std::u16string& link, const TUnixMetadata& meta,
                          const TApplyRules& rules);
// Sets folder's times only.
int SetFolderTimes(const std::u16string& folder, const TTimeSpec& modified,
                   const std::optional<TTimeSpec>& accessed);

// True when this process may give files to other owners (root).
bool MayGiveOwners();

// The mask new files get (umask), read without changing it.
uint32_t ProcessUmask();
// Gives file the mode a new file gets (0666 less the umask); read-only clears write bits.
bool SetNewFileMode(TFileStream& file, bool readOnly);
// Gives file the attributes of attr the host keeps apart from any mode: on Windows exactly
// the read-only, hidden, system and archive bits of attr; nothing on a Unix host (read-only is
// the mode's, hidden a dot name's). Called after the mode and times. False with errno set.
bool SetHostAttributes(TFileStream& file, uint32_t attr);

// Gives file what the regular file existing holds beyond its data: owner (where allowed),
// mode, extended attributes (ACLs among them). A readOnly of true clears every write bit,
// false gives the owner's back (as the read-only attribute does); nullopt keeps the mode.
// False (errno set) when the mode cannot be given; the caller then must not move file.
bool KeepExistingFacts(TFileStream& file, const std::u16string& existing,
                       std::optional<bool> readOnly);

// The link facts of path without following its last name: 0 and the facts, or the errno.
struct TLinkFacts {
  bool IsLink = false;
  bool IsRegular = false;
  bool IsDirectory = false;
};
int LookAt(const std::u16string& path, TLinkFacts& facts);
// The symbolic links among the folders of path below root (root itself not checked),
// outermost first, in engine form; path is root followed by more names.
std::vector<std::u16string> LinksBelow(const std::u16string& root, const std::u16string& path);
// The target of link, byte for byte; nullopt when it is no link.
std::optional<std::string> ReadLink(const std::u16string& link);
// Makes a symbolic link holding target under a hidden temporary name beside dest and moves
// it over dest (a file or link there is replaced, never written through). 0 or the errno.
int MakeLinkOver(const std::u16string& dest, const std::string& target);
// Makes dest a second name of the file existing (a hidden temporary name, then the move over
// dest). 0 or the errno.
int HardLinkOver(const std::u16string& existing, const std::u16string& dest);
// Creates a folder only its owner can enter (0700); false with errno set.
bool CreatePrivateDir(const std::u16string& folder);
// Gives a folder the mode a new folder gets (0777 less the umask).
bool SetNewFolderMode(const std::u16string& folder);

}  // namespace platform
