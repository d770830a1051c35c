#include "platform/temp_files.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <ctime>

#include "platform/exception.h"
#include "platform/file_stream_share.h"
#include "platform/file_system.h"
#include "platform/host_paths.h"

namespace platform {

namespace {

constexpr int kNameAttempts = 100;

// Six characters from [0-9a-z] drawn from the system's random source (the clock when that
// has nothing to give; the name is then still created exclusively).
std::u16string RandomSuffix() {
  static constexpr char16_t kAlphabet[] = u"0123456789abcdefghijklmnopqrstuvwxyz";
  unsigned char bytes[6] = {};
  if (getrandom(bytes, sizeof bytes, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof bytes)) {
    struct timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    uint64_t x = static_cast<uint64_t>(now.tv_nsec) ^ (static_cast<uint64_t>(getpid()) << 32);
    for (unsigned char& b : bytes) {
      x = x * 6364136223846793005ULL + 1442695040888963407ULL;
      b = static_cast<unsigned char>(x >> 56);
    }
  }
  std::u16string out;
  for (const unsigned char b : bytes) out.push_back(kAlphabet[b % 36]);
  return out;
}

// ".<name>.swtmp-" with name cut so that the whole host name, suffix included, fits.
std::u16string TempNameHead(std::u16string name) {
  const size_t fixed = 1 + std::char_traits<char16_t>::length(kReplacementMarker) + 6;
  while (!name.empty() && EngineNameToHost(name).size() + fixed > kHostNameMax) name.pop_back();
  return u"." + name + kReplacementMarker;
}

// Another open of ours holds the file and denies writing to it (a file Windows would refuse
// to replace). A file this process cannot open to look at is not held by us.
bool HeldByAnotherOpen(const std::string& host) {
  const int fd = open(host.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  TUniqueFd owner(fd);
  if (fd < 0) return false;
  const TShareRequest replacing{.read = true, .write = true, .denyRead = true, .denyWrite = true};
  return !AcquireShare(fd, replacing, true, true);
}

[[noreturn]] void RaiseCreateError(const std::u16string& dest, int err) {
  errno = err;
  throw EFCreateError(u"Cannot create file \"" + ExpandPath(dest) + u"\". " + LastErrorText(), err);
}

}  // namespace

std::u16string MakeTempFileName(const std::u16string& dir, const std::u16string& prefix) {
  std::string hostDir;
  if (dir.empty()) {
    const char* env = getenv("TMPDIR");
    hostDir = env != nullptr && *env != '\0' ? env : "/tmp";
  } else {
    const auto host = HostPathOf(dir);
    if (!host) return {};
    hostDir = *host;
  }
  if (hostDir.back() != '/') hostDir.push_back('/');
  std::string templ = hostDir + EngineNameToHost(prefix) + "XXXXXX";
  const int fd = mkostemp(templ.data(), O_CLOEXEC);
  if (fd < 0) return {};
  close(fd);
  return ExpandPath(HostToEnginePath(templ));
}

std::u16string ReplacementNameFor(const std::u16string& dest) {
  const std::u16string full = ExpandPath(dest);
  const size_t slash = full.find_last_of(u'\\');
  if (slash == std::u16string::npos) return {};
  return full.substr(0, slash + 1) + TempNameHead(full.substr(slash + 1)) + RandomSuffix();
}

TReplacementFile::TReplacementFile(const std::u16string& dest) : TReplacementFile(dest, {}) {}

TReplacementFile::TReplacementFile(const std::u16string& dest, const std::u16string& folder) {
  const std::u16string full = ExpandPath(dest);
  const size_t slash = full.find_last_of(u'\\');
  if (slash == std::u16string::npos || slash + 1 == full.size()) RaiseCreateError(dest, EISDIR);
  std::u16string where = folder.empty() ? full.substr(0, slash + 1) : ExpandPath(folder);
  if (where.back() != u'\\') where.push_back(u'\\');
  const std::u16string head = where + TempNameHead(full.substr(slash + 1));

  int err = EEXIST;
  for (int attempt = 0; attempt < kNameAttempts && err == EEXIST; ++attempt) {
    const std::u16string candidate = head + RandomSuffix();
    const auto host = HostPathOf(candidate);
    if (!host) RaiseCreateError(dest, ENOENT);
    // Created here, exclusively, readable by its owner only until it is complete and given
    // its mode (a private key never sits readable in it); the stream is the very open that
    // made it, never one of a file put there in between.
    try {
      stream_ = std::make_unique<TFileStream>(candidate, fmNewPrivateFile);
    } catch (const Exception& e) {
      err = e.SystemError() != 0 ? e.SystemError() : EIO;
      continue;
    }
    temp_ = candidate;
    return;
  }
  RaiseCreateError(dest, err);
}

TReplacementFile::~TReplacementFile() {
  stream_.reset();
  if (!committed_ && !temp_.empty()) DeleteFileAt(temp_);
}

void TReplacementFile::Close(bool flush) {
  if (!stream_) return;
  // Gone from here on whatever happens: a file whose flush or close failed is never moved.
  const std::unique_ptr<TFileStream> stream = std::move(stream_);
  broken_ = true;
  if (flush) stream->Flush();
  stream->Close();
  broken_ = false;
}

bool TReplacementFile::Commit(const std::u16string& target, bool replace) {
  Close();
  if (broken_) {
    errno = EIO;
    return false;
  }
  const auto from = HostPathOf(temp_);
  const auto to = HostPathOf(target);
  if (!from || !to) return false;
  bool moved = false;
  if (!replace) {
    moved = RenameFileAt(temp_, target);
  } else if (!HeldByAnotherOpen(*to)) {
    moved = rename(from->c_str(), to->c_str()) == 0;
  } else {
    errno = EACCES;
  }
  committed_ = moved;
  return moved;
}

void TReplacementFile::SyncTogether(const std::vector<TReplacementFile*>& files) {
  std::vector<dev_t> synced;
  for (TReplacementFile* file : files) {
    if (!file->stream_) continue;
    struct stat st {};
    if (fstat(file->stream_->Handle(), &st) != 0) continue;
    if (std::find(synced.begin(), synced.end(), st.st_dev) != synced.end()) continue;
    synced.push_back(st.st_dev);
    syncfs(file->stream_->Handle());
  }
}

bool TReplacementFile::FlushFolder(const std::u16string& folder) {
  const auto host = HostPathOf(folder);
  if (!host) return false;
  const int fd = open(host->empty() ? "/" : host->c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool flushed = fsync(fd) == 0 || errno == EINVAL;
  const int error = errno;
  close(fd);
  errno = error;
  return flushed;
}

}  // namespace platform
