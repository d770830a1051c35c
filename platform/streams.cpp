#include "platform/streams.h"

#include <algorithm>
#include <cstring>

#include "platform/error_text.h"
#include "platform/exception.h"

namespace platform {

namespace {

constexpr int64_t kCopyChunk = 64 * 1024;

}  // namespace

int64_t TStream::Size() {
  const int64_t pos = Seek(0, TSeekOrigin::Current);
  const int64_t end = Seek(0, TSeekOrigin::End);
  Seek(pos, TSeekOrigin::Begin);
  return end;
}

int64_t TStream::ReadAt(int64_t pos, void* buffer, int64_t count) {
  if (Seek(pos, TSeekOrigin::Begin) != pos) return 0;
  return Read(buffer, count);
}

void TStream::ReadBuffer(void* buffer, int64_t count) {
  // A failing device raises its own error from Read; a short read is the end of the data.
  if (count > 0 && Read(buffer, count) != count)
    throw EReadError(u"Stream read error: the data ends early");
}

void TStream::WriteBuffer(const void* buffer, int64_t count) {
  if (count > 0 && Write(buffer, count) != count) {
    const int err = LastError();
    throw EWriteError(err != 0 ? u"Stream write error: " + CauseText(err)
                               : std::u16string(u"Stream write error"),
                      err);
  }
}

int64_t TStream::CopyFrom(TStream& source, int64_t count) {
  if (count == 0) {
    source.SetPosition(0);
    count = source.Size();
  }
  std::vector<uint8_t> buffer(static_cast<size_t>(std::clamp<int64_t>(count, 1, kCopyChunk)));
  int64_t left = count;
  while (left > 0) {
    const int64_t n = std::min<int64_t>(left, static_cast<int64_t>(buffer.size()));
    source.ReadBuffer(buffer.data(), n);
    WriteBuffer(buffer.data(), n);
    left -= n;
  }
  return count;
}

int64_t TMemoryStream::Read(void* buffer, int64_t count) {
  const auto size = static_cast<int64_t>(bytes_.size());
  if (count <= 0 || pos_ >= size) return 0;
  const int64_t n = std::min(count, size - pos_);
  std::memcpy(buffer, bytes_.data() + pos_, static_cast<size_t>(n));
  pos_ += n;
  return n;
}

int64_t TMemoryStream::ReadAt(int64_t pos, void* buffer, int64_t count) {
  const auto size = static_cast<int64_t>(bytes_.size());
  if (count <= 0 || pos < 0 || pos >= size) return 0;
  const int64_t n = std::min(count, size - pos);
  std::memcpy(buffer, bytes_.data() + pos, static_cast<size_t>(n));
  return n;
}

int64_t TMemoryStream::Write(const void* buffer, int64_t count) {
  if (count <= 0) return 0;
  const auto* bytes = static_cast<const uint8_t*>(buffer);
  const auto size = static_cast<int64_t>(bytes_.size());
  // Writing past the end (after a seek beyond it) fills the gap with zeros.
  if (pos_ > size) bytes_.resize(static_cast<size_t>(pos_));
  // What overlaps the current bytes is copied over them, the rest appended (never zeroed
  // first: appending is what packing a file does, chunk after chunk).
  const int64_t over = std::clamp<int64_t>(static_cast<int64_t>(bytes_.size()) - pos_, 0, count);
  if (over > 0) std::memcpy(bytes_.data() + pos_, bytes, static_cast<size_t>(over));
  bytes_.insert(bytes_.end(), bytes + over, bytes + count);
  pos_ += count;
  return count;
}

int64_t TMemoryStream::Seek(int64_t offset, TSeekOrigin origin) {
  int64_t base = 0;
  if (origin == TSeekOrigin::Current) base = pos_;
  if (origin == TSeekOrigin::End) base = static_cast<int64_t>(bytes_.size());
  const int64_t pos = base + offset;
  if (pos < 0) return -1;
  pos_ = pos;
  return pos_;
}

void TMemoryStream::SetSize(int64_t size) {
  if (size < 0) size = 0;
  bytes_.resize(static_cast<size_t>(size));
  pos_ = std::min(pos_, size);
}

}  // namespace platform
