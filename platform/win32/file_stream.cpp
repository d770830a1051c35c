// TFileStream over CreateFileW: the share mode is the system's own, so it restrains every
// program, not only ours. Reads and writes go to the stream's own position through
// OVERLAPPED offsets, so ReadAt from several threads never moves it.
#include <algorithm>
#include <cerrno>
#include <utility>

#include "platform/error_text.h"
#include "platform/exception.h"
#include "platform/file_stream_errors.h"
#include "platform/file_system.h"
#include "platform/private_modes.h"
#include "platform/share_mode.h"
#include "platform/streams.h"
#include "platform/win32/win32_api.h"

namespace platform {

using win32::ErrnoOf;

namespace {

constexpr int64_t kMaxTransfer = int64_t{1} << 30;

HANDLE H(int fd) {
  return LongToHandle(fd);
}

OVERLAPPED At(int64_t pos) {
  OVERLAPPED ov{};
  ov.Offset = static_cast<DWORD>(static_cast<uint64_t>(pos) & 0xFFFFFFFFu);
  ov.OffsetHigh = static_cast<DWORD>(static_cast<uint64_t>(pos) >> 32);
  return ov;
}

// The access and sharing of a mode; false for a mode with no meaning.
bool AccessOf(uint16_t mode, DWORD& access, DWORD& share) {
  TShareRequest request;
  if (!ParseShareMode(mode, request)) return false;
  access = (request.read ? GENERIC_READ : 0) | (request.write ? GENERIC_WRITE : 0);
  share = (request.denyRead ? 0 : FILE_SHARE_READ) | (request.denyWrite ? 0 : FILE_SHARE_WRITE);
  return true;
}

}  // namespace

TFileStream::TFileStream(const std::u16string& path, uint16_t mode) : path_(path) {
  const bool fresh = mode == fmNewPrivateFile;
  const bool create = mode == fmCreate || fresh;
  DWORD access = 0;
  DWORD share = 0;
  if (!AccessOf(create ? fmCreate : mode, access, share)) RaiseOpenError(create, path, EINVAL);
  if (path.empty()) RaiseOpenError(create, path, ENOENT);
  const std::wstring name = win32::ApiPath(path);
  const DWORD disposition = fresh ? CREATE_NEW : create ? CREATE_ALWAYS : OPEN_EXISTING;
  DWORD flags = FILE_ATTRIBUTE_NORMAL;
  // A backup's source is read as itself: a final link (reparse point) is never followed.
  if (!create && (mode & fmBackupSource) != 0)
    flags |= FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_SEQUENTIAL_SCAN;
  HANDLE h = CreateFileW(name.c_str(), access, share, nullptr, disposition, flags, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    int err = ErrnoOf(GetLastError());
    const DWORD attr = GetFileAttributesW(name.c_str());
    if (attr != INVALID_FILE_ATTRIBUTES && (attr & FILE_ATTRIBUTE_DIRECTORY) != 0) err = EISDIR;
    RaiseOpenError(create, path, err);
  }
  win32::THandle owner(h);
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(h, &info)) RaiseOpenError(create, path, win32::LastErrno());
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) RaiseOpenError(create, path, EISDIR);
  size_at_open_ = create ? 0
                         : static_cast<int64_t>((static_cast<uint64_t>(info.nFileSizeHigh) << 32) |
                                                info.nFileSizeLow);
  fd_ = HandleToLong(owner.Release());
}

int64_t TFileStream::HoleAhead(int64_t, int64_t) {
  return 0;
}

TFileStream::~TFileStream() {
  if (fd_ != -1) CloseHandle(H(fd_));
}

int64_t TFileStream::ReadAt(int64_t pos, void* buffer, int64_t count) {
  auto* p = static_cast<uint8_t*>(buffer);
  int64_t done = 0;
  while (done < count && pos >= 0) {
    OVERLAPPED ov = At(pos + done);
    DWORD n = 0;
    const DWORD want = static_cast<DWORD>(std::min(count - done, kMaxTransfer));
    if (!ReadFile(H(fd_), p + done, want, &n, &ov)) {
      const DWORD err = GetLastError();
      if (err == ERROR_HANDLE_EOF) break;
      RaiseReadError(ErrnoOf(err));
    }
    if (n == 0) break;
    done += n;
  }
  return done;
}

int64_t TFileStream::Read(void* buffer, int64_t count) {
  at_start_ = false;
  const int64_t n = ReadAt(pos_, buffer, count);
  pos_ += n;
  return n;
}

// Holes are a Linux matter here: the data is written as it comes.
int64_t TFileStream::WriteSparse(const uint8_t* p, int64_t count) {
  return WritePlain(p, count);
}

void TFileStream::EndSparse() {
  hole_end_ = 0;
}

int64_t TFileStream::WritePlain(const uint8_t* p, int64_t count) {
  int64_t done = 0;
  while (done < count) {
    OVERLAPPED ov = At(pos_);
    DWORD n = 0;
    const DWORD want = static_cast<DWORD>(std::min(count - done, kMaxTransfer));
    if (!WriteFile(H(fd_), p + done, want, &n, &ov)) {
      // No room: report what was taken, as the contract says. Anything else is the device
      // failing.
      const int err = ErrnoOf(GetLastError());
      if (!IsDiskFull(err) && err != EFBIG) RaiseWriteError(err);
      last_error_ = err;
      break;
    }
    if (n == 0) {
      last_error_ = ENOSPC;
      break;
    }
    done += n;
    pos_ += n;
  }
  return done;
}

int64_t TFileStream::Seek(int64_t offset, TSeekOrigin origin) {
  if (at_start_ && offset == 0 && origin != TSeekOrigin::End) return 0;
  at_start_ = false;
  const int64_t base = origin == TSeekOrigin::Begin     ? 0
                       : origin == TSeekOrigin::Current ? pos_
                                                        : Size();
  if (base + offset < 0) RaiseReadError(EINVAL, u"Stream seek error: ");
  pos_ = base + offset;
  return pos_;
}

void TFileStream::SetSize(int64_t size) {
  hole_end_ = 0;
  size_at_open_ = -1;
  if (size < 0) RaiseWriteError(EINVAL);
  FILE_END_OF_FILE_INFO eof;
  eof.EndOfFile.QuadPart = size;
  if (!SetFileInformationByHandle(H(fd_), FileEndOfFileInfo, &eof, sizeof eof))
    RaiseWriteError(win32::LastErrno());
  if (pos_ > size) pos_ = size;
}

int64_t TFileStream::Size() {
  LARGE_INTEGER size;
  if (!GetFileSizeEx(H(fd_), &size)) RaiseReadError(win32::LastErrno());
  return static_cast<int64_t>(size.QuadPart);
}

void TFileStream::Flush() {
  EndSparse();
  // A handle opened for reading only has nothing to flush (and may not).
  if (!FlushFileBuffers(H(fd_))) {
    const DWORD err = GetLastError();
    if (err != ERROR_ACCESS_DENIED && err != ERROR_INVALID_HANDLE) RaiseWriteError(ErrnoOf(err));
  }
}

void TFileStream::Close() {
  if (fd_ == -1) return;
  EndSparse();
  const int fd = std::exchange(fd_, -1);
  if (!CloseHandle(H(fd))) RaiseWriteError(win32::LastErrno());
}

}  // namespace platform
