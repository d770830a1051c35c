#include "platform/stream_view.h"

#include <algorithm>

#include "platform/exception.h"

namespace platform {

int64_t TStreamView::Read(void* buffer, int64_t count) {
  if (count <= 0 || pos_ >= size_) return 0;
  const int64_t n = source_.ReadAt(pos_, buffer, std::min(count, size_ - pos_));
  if (n > 0) pos_ += n;
  return std::max<int64_t>(n, 0);
}

int64_t TStreamView::Seek(int64_t offset, TSeekOrigin origin) {
  const int64_t base = origin == TSeekOrigin::Begin     ? 0
                       : origin == TSeekOrigin::Current ? pos_
                                                        : size_;
  const int64_t pos = base + offset;
  if (pos < 0) return -1;
  pos_ = pos;
  return pos_;
}

void TStreamView::SetSize(int64_t) {
  throw EWriteError(u"Stream write error");
}

}  // namespace platform
