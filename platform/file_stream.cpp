// The host-independent part of TFileStream; the rest is in posix/ or win32/file_stream.cpp.
#include "platform/error_text.h"
#include "platform/exception.h"
#include "platform/file_stream_errors.h"
#include "platform/file_system.h"
#include "platform/streams.h"

namespace platform {

void RaiseReadError(int err, const std::u16string& what) {
  throw EReadError(what + CauseText(err), err);
}

void RaiseWriteError(int err) {
  throw EWriteError(u"Stream write error: " + CauseText(err), err);
}

void RaiseOpenError(bool create, const std::u16string& path, int err) {
  const std::u16string text = CauseText(err);
  const std::u16string name = ExpandPath(path);
  if (create) throw EFCreateError(u"Cannot create file \"" + name + u"\". " + text, err);
  throw EFOpenError(u"Cannot open file \"" + name + u"\". " + text, err);
}

int64_t TFileStream::Write(const void* buffer, int64_t count) {
  at_start_ = false;
  size_at_open_ = -1;
  const auto* p = static_cast<const uint8_t*>(buffer);
  return sparse_ ? WriteSparse(p, count) : WritePlain(p, count);
}

int64_t TFileStream::KnownSize() {
  return size_at_open_ >= 0 ? size_at_open_ : Size();
}

}  // namespace platform
