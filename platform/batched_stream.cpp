#include "platform/batched_stream.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/error_text.h"
#include "platform/exception.h"

namespace platform {

TBatchedStream::TBatchedStream(TStream& inner, int64_t capacity)
    : inner_(inner), capacity_(std::max<int64_t>(capacity, 1)) {
  base_ = pos_ = inner.Position();
  inner_end_ = inner.Size();
  buffer_.reserve(static_cast<size_t>(capacity_));
}

int64_t TBatchedStream::BufferEnd() const {
  return base_ + static_cast<int64_t>(buffer_.size());
}

bool TBatchedStream::InBuffer(int64_t pos) const {
  if (pos < base_) return false;
  if (pos <= BufferEnd()) return true;
  // Just past the buffer while it ends the stream: the gap is written as zeros when a write
  // follows, which is what the stream would read there anyway.
  return BufferEnd() >= inner_end_ && pos - base_ <= capacity_;
}

void TBatchedStream::PlaceInner() {
  if (inner_at_base_) return;
  inner_.SetPosition(base_);
  inner_at_base_ = true;
}

bool TBatchedStream::Drain() {
  if (buffer_.empty()) return true;
  PlaceInner();
  const int64_t size = static_cast<int64_t>(buffer_.size());
  const int64_t taken = std::clamp<int64_t>(inner_.Write(buffer_.data(), size), 0, size);
  buffer_.erase(buffer_.begin(), buffer_.begin() + taken);
  base_ += taken;
  inner_end_ = std::max(inner_end_, base_);
  if (taken == size) return true;
  last_error_ = inner_.LastError() != 0 ? inner_.LastError() : ENOSPC;
  return false;
}

void TBatchedStream::DrainOrRaise() {
  if (!Drain()) throw EWriteError(u"Stream write error: " + CauseText(last_error_), last_error_);
}

// Moves the buffer's start to pos_ once the buffer is empty (the inner stream is placed
// there when it is next written or read).
void TBatchedStream::Rebase() {
  if (base_ != pos_) {
    base_ = pos_;
    inner_at_base_ = false;
  }
}

int64_t TBatchedStream::Write(const void* buffer, int64_t count) {
  if (count <= 0) return 0;
  const auto* p = static_cast<const uint8_t*>(buffer);
  const bool fits = InBuffer(pos_) && (pos_ + count <= BufferEnd() || pos_ + count - base_ <= capacity_);
  if (!fits) {
    if (!Drain()) return 0;  // the bytes not passed on stay; this write took nothing
    Rebase();
    if (count >= capacity_) {
      PlaceInner();
      const int64_t taken = std::clamp<int64_t>(inner_.Write(p, count), 0, count);
      pos_ += taken;
      base_ = pos_;
      inner_end_ = std::max(inner_end_, pos_);
      if (taken < count) last_error_ = inner_.LastError() != 0 ? inner_.LastError() : ENOSPC;
      return taken;
    }
  }
  const auto at = static_cast<size_t>(pos_ - base_);
  if (at > buffer_.size()) buffer_.resize(at);  // the gap past the end reads as zeros
  // Bytes over the buffered ones are copied over them, the rest appended (never zeroed first).
  const size_t over = std::min(buffer_.size() - at, static_cast<size_t>(count));
  std::memcpy(buffer_.data() + at, p, over);
  buffer_.insert(buffer_.end(), p + over, p + count);
  pos_ += count;
  return count;
}

int64_t TBatchedStream::Read(void* buffer, int64_t count) {
  DrainOrRaise();
  inner_.SetPosition(pos_);
  const int64_t got = inner_.Read(buffer, count);
  pos_ += got;
  base_ = pos_;
  inner_at_base_ = true;
  return got;
}

int64_t TBatchedStream::Seek(int64_t offset, TSeekOrigin origin) {
  const int64_t target = origin == TSeekOrigin::Begin     ? offset
                         : origin == TSeekOrigin::Current ? pos_ + offset
                                                          : Size() + offset;
  if (target < 0) throw EReadError(u"Stream seek error: " + CauseText(EINVAL), EINVAL);
  if (!InBuffer(target)) {
    DrainOrRaise();
    pos_ = target;
    Rebase();
  }
  pos_ = target;
  return pos_;
}

void TBatchedStream::SetSize(int64_t size) {
  // (An empty buffer past the end holds no size of its own.)
  if (size >= base_ && size >= inner_end_ && size <= BufferEnd() &&
      (size > base_ || size == inner_end_)) {
    // Only buffered bytes go (an entry that failed): nothing reaches the inner stream.
    buffer_.resize(static_cast<size_t>(size - base_));
  } else {
    if (size < BufferEnd()) buffer_.resize(static_cast<size_t>(std::max<int64_t>(0, size - base_)));
    DrainOrRaise();
    inner_.SetSize(size);
    inner_end_ = size;
    inner_at_base_ = false;
    base_ = std::min(pos_, size);
  }
  pos_ = std::min(pos_, size);
  if (buffer_.empty()) Rebase();
}

int64_t TBatchedStream::Size() {
  return buffer_.empty() ? inner_end_ : std::max(inner_end_, BufferEnd());
}

void TBatchedStream::Flush() {
  DrainOrRaise();
  inner_.Flush();
}

}  // namespace platform
