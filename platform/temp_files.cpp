#include "platform/temp_files.h"

#include <cerrno>
#include <string>

#include "platform/exception.h"
#include "platform/file_system.h"
#include "platform/host_paths.h"
#include "platform/private_modes.h"
#include "platform/temp_files_host.h"

namespace platform {

namespace {

constexpr int kNameAttempts = 100;

// ".<name>.swtmp-" with name cut so that the whole host name, suffix included, fits.
std::u16string TempNameHead(std::u16string name) {
  const size_t fixed = 1 + std::char_traits<char16_t>::length(kReplacementMarker) + 6;
  while (!name.empty() && EngineNameToHost(name).size() + fixed > kHostNameMax) name.pop_back();
  return u"." + name + kReplacementMarker;
}

[[noreturn]] void RaiseCreateError(const std::u16string& dest, int err) {
  errno = err;
  throw EFCreateError(u"Cannot create file \"" + ExpandPath(dest) + u"\". " + LastErrorText(), err);
}

}  // namespace

std::u16string RandomSuffix() {
  static constexpr char16_t kAlphabet[] = u"0123456789abcdefghijklmnopqrstuvwxyz";
  unsigned char bytes[6] = {};
  if (!SystemRandom(bytes, sizeof bytes)) {
    uint64_t x = ClockSeed();
    for (unsigned char& b : bytes) {
      x = x * 6364136223846793005ULL + 1442695040888963407ULL;
      b = static_cast<unsigned char>(x >> 56);
    }
  }
  std::u16string out;
  for (const unsigned char b : bytes) out.push_back(kAlphabet[b % 36]);
  return out;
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
  const bool moved = replace ? ReplaceUnlessHeld(temp_, target) : RenameFileAt(temp_, target);
  committed_ = moved;
  return moved;
}

}  // namespace platform
