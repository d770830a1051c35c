/*
 * Makes a temporary folder and removes it with its contents when the object ends. The constructor
 * keeps the name in path_, and the destructor passes it to RemoveTree, which walks the tree twice:
 * once to open up folder permissions, once to delete.
 */
#include "platform/private_folder.h"

#include <fcntl.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/exception.h"
#include "platform/text.h"

namespace platform {

namespace {

// A result of -1 stops the walk at the first entry that cannot be removed.
int RemoveOne(const char* path, const struct stat*, int type, struct FTW*) {
  return (type == FTW_DP ? rmdir(path) : unlink(path)) == 0 ? 0 : -1;
}

}  // namespace

TPrivateFolder::TPrivateFolder(const std::string& prefix) {
  const char* env = std::getenv("TMPDIR");
  std::string base = env && *env ? env : "/tmp";
  if (base.size() > 1 && base.back() == '/') base.pop_back();
  std::string pattern = base + "/" + prefix + "XXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  // mkdtemp makes the folder 0700.
  if (!mkdtemp(name.data())) {
    throw Exception(u"Cannot create a private temporary folder in " + Utf8ToUtf16(base) + u": " +
                    Utf8ToUtf16(std::strerror(errno)));
  }
  path_ = name.data();
}

TPrivateFolder::~TPrivateFolder() { RemoveTree(path_); }

bool RemoveTree(const std::string& path) {
  struct stat st {};
  // A path that is already gone counts as removed.
  if (lstat(path.c_str(), &st) != 0) return errno == ENOENT;
  // Folders below made read-only by a restore must still be emptied.
  nftw(path.c_str(), [](const char* p, const struct stat* s, int type, struct FTW*) {
    if (type == FTW_D || type == FTW_DNR) chmod(p, (s->st_mode & 07777) | S_IRWXU);
    return 0;
  }, 16, FTW_PHYS);
  // FTW_DEPTH gives a folder after its contents, when rmdir can succeed; FTW_PHYS removes links
  // themselves, not what they point to.
  nftw(path.c_str(), RemoveOne, 16, FTW_DEPTH | FTW_PHYS);
  return lstat(path.c_str(), &st) != 0 && errno == ENOENT;
}

}  // namespace platform
