#include "platform/dir_search.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/error_text.h"
#include "platform/file_system.h"
#include "platform/file_times.h"
#include "platform/posix/host_attributes.h"
#include "platform/posix/stat_facts.h"
#include "platform/host_paths.h"
#include "platform/search_pattern.h"
#include "platform/text.h"

namespace platform {

namespace {

bool HasWildcard(std::u16string_view mask) {
  return mask.find_first_of(u"*?") != std::u16string_view::npos;
}

// '*' any run, '?' one code unit, the rest equal after upper-casing. Greedy with one
// backtrack point, so a long name against many stars stays linear per star.
bool MatchMask(std::u16string_view name, std::u16string_view mask) {
  size_t n = 0, m = 0;
  size_t starMask = std::u16string_view::npos, starName = 0;
  while (n < name.size()) {
    if (m < mask.size() && mask[m] == u'*') {
      starMask = m++;
      starName = n;
    } else if (m < mask.size() && (mask[m] == u'?' || UpperChar(mask[m]) == UpperChar(name[n]))) {
      ++m;
      ++n;
    } else if (starMask != std::u16string_view::npos) {
      m = starMask + 1;
      n = ++starName;
    } else {
      return false;
    }
  }
  while (m < mask.size() && mask[m] == u'*') ++m;
  return m == mask.size();
}

bool MatchesFindMask(std::u16string_view name, std::u16string_view mask) {
  if (mask == u"*.*" || mask == u"*") return true;
  if (MatchMask(name, mask)) return true;
  // As on Windows, a trailing ".*" also matches a name without any extension.
  if (mask.size() >= 2 && mask.substr(mask.size() - 2) == u".*" &&
      name.find(u'.') == std::u16string_view::npos) {
    return MatchMask(name, mask.substr(0, mask.size() - 2));
  }
  return false;
}

const char16_t* KindOf(mode_t mode) {
  if (S_ISFIFO(mode)) return u"a named pipe";
  if (S_ISSOCK(mode)) return u"a socket";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return u"a device";
  return u"not a regular file";
}

// Fills rec from the host entry name in dirFd; false when it must not be reported. An entry
// left out for what it is gets the reason in why.
bool Describe(int dirFd, const char* hostName, uint32_t filter, bool linksAsEntries,
              TSearchRec& rec, std::u16string& why, int& systemError) {
  why.clear();
  systemError = 0;
  rec.Link = false;
  rec.Facts.reset();
  if (std::strcmp(hostName, ".") == 0 || std::strcmp(hostName, "..") == 0) return false;
  struct stat st;
  if (linksAsEntries) {
    if (fstatat(dirFd, hostName, &st, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno != ENOENT) {
        systemError = errno;
        why = u"cannot be examined: " + CauseText(systemError);
      }
      return false;
    }
    if (S_ISLNK(st.st_mode)) {
      // The link itself, whatever it points to: never followed, never descended into.
      const uint32_t attr = kAttrArchive | (hostName[0] == '.' ? kAttrHidden : 0);
      if ((attr & kFilteredAttrs & ~filter) != 0) return false;
      rec.Name = HostNameToEngine(hostName);
      rec.Attr = attr;
      rec.Size = static_cast<uint64_t>(st.st_size);
      rec.Time = UtcToDosTime(static_cast<int64_t>(st.st_mtim.tv_sec));
      rec.Link = true;
      rec.Facts = FactsOfStat(st);
      return true;
    }
  }
  // Links report their target; a dangling one is left out.
  if (!linksAsEntries && fstatat(dirFd, hostName, &st, 0) != 0) {
    const int error = errno;
    struct stat own;
    if (fstatat(dirFd, hostName, &own, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(own.st_mode)) {
      why = u"a link to nothing (dangling)";
    } else if (error != ENOENT) {  // an entry deleted since it was listed is simply gone
      why = u"cannot be examined: " + CauseText(error);
      systemError = error;
    }
    return false;
  }
  // Pipes, sockets and devices are not files to back up: reading one could block forever.
  if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) {
    why = KindOf(st.st_mode);
    return false;
  }
  // A link to a folder is left out: following it could walk in a circle (a link to a parent)
  // or out of the tree being searched.
  struct stat own;
  if (S_ISDIR(st.st_mode) && !linksAsEntries) {
    if (fstatat(dirFd, hostName, &own, AT_SYMLINK_NOFOLLOW) != 0) {
      systemError = errno;
      why = u"cannot be examined: " + CauseText(systemError);
      return false;
    }
    if (S_ISLNK(own.st_mode)) {
      why = u"a link to a folder";
      return false;
    }
  }
  const uint32_t attr = AttributesOf(st, hostName);
  if ((attr & kFilteredAttrs & ~filter) != 0) return false;
  rec.Name = HostNameToEngine(hostName);
  rec.Attr = attr;
  // As on Windows, a folder has no size of its own.
  rec.Size = S_ISDIR(st.st_mode) ? 0 : static_cast<uint64_t>(st.st_size);
  rec.Time = UtcToDosTime(static_cast<int64_t>(st.st_mtim.tv_sec));
  if (linksAsEntries) rec.Facts = FactsOfStat(st);  // taken without following a link
  return true;
}

}  // namespace

struct TDirSearch::Impl {
  DIR* dir = nullptr;
  std::u16string mask;
  uint32_t filter = 0;

  ~Impl() {
    if (dir != nullptr) closedir(dir);
  }
};

TDirSearch::TDirSearch() = default;
TDirSearch::~TDirSearch() = default;

bool TDirSearch::First(const std::u16string& pattern, uint32_t attrFilter, TSearchRec& rec) {
  Close();
  error_ = 0;
  const auto parts = SplitSearchPattern(pattern);
  if (!parts) return false;
  const std::u16string& dirPart = parts->Folder;
  const std::u16string& mask = parts->Mask;
  std::string hostDir = ".";
  if (!dirPart.empty()) {
    const auto host = HostPathOf(dirPart);
    if (!host) {
      error_ = errno = ENOENT;
      return false;
    }
    hostDir = *host;
  }
  const int fd = open(hostDir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    error_ = errno;
    return false;
  }
  DIR* dir = fdopendir(fd);
  if (dir == nullptr) {
    error_ = errno;
    close(fd);
    return false;
  }
  impl_ = std::make_unique<Impl>();
  impl_->dir = dir;
  impl_->mask = mask;
  impl_->filter = attrFilter;

  if (!HasWildcard(mask)) {
    // A plain name is looked up directly instead of reading a large folder for it; only
    // when it is missing are the entries read for one that differs in case.
    const std::string hostName = EngineNameToHost(mask);
    struct stat st;
    if (fstatat(dirfd(dir), hostName.c_str(), &st, links_as_entries_ ? AT_SYMLINK_NOFOLLOW : 0) ==
        0) {
      std::u16string why;
      int systemError = 0;
      const bool found = Describe(dirfd(dir), hostName.c_str(), attrFilter, links_as_entries_, rec,
                                  why, systemError);
      if (!why.empty() && left_out_) left_out_(mask, why, systemError);
      Close();
      if (!found) errno = ENOENT;
      return found;
    }
  }
  return Next(rec);
}

bool TDirSearch::Next(TSearchRec& rec) {
  if (!impl_) return false;
  for (;;) {
    errno = 0;
    const dirent* entry = readdir(impl_->dir);
    if (entry == nullptr) {
      if (errno == 0) {
        errno = ENOENT;
      } else {
        error_ = errno;
      }
      return false;
    }
    // Told by the folder itself to be no folder and no link: nothing to examine.
    if (folders_only_ && entry->d_type != DT_DIR && entry->d_type != DT_LNK &&
        entry->d_type != DT_UNKNOWN)
      continue;
    const std::u16string name = HostNameToEngine(entry->d_name);
    if (!MatchesFindMask(name, impl_->mask)) continue;
    std::u16string why;
    int systemError = 0;
    if (Describe(dirfd(impl_->dir), entry->d_name, impl_->filter, links_as_entries_, rec, why,
                 systemError))
      return true;
    if (!why.empty() && left_out_) left_out_(name, why, systemError);
  }
}

void TDirSearch::Close() {
  impl_.reset();
}

}  // namespace platform
