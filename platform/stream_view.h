// TStreamView: a read-only stream over another stream's ReadAt, with a position of its own,
// so that several threads can each read a shared archive through a view of their own. The
// source must outlive the view and must not be written while views read it. A view is used
// by one thread.
#pragma once

#include <cstdint>

#include "platform/streams.h"

namespace platform {

class TStreamView : public TStream {
 public:
  // The view starts at position 0 and sees size bytes (the source's size when it was made).
  TStreamView(TStream& source, int64_t size) : source_(source), size_(size) {}

  int64_t Read(void* buffer, int64_t count) override;
  // A view cannot be written: nothing is taken.
  int64_t Write(const void*, int64_t) override { return 0; }
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  // Raises EWriteError: a view cannot change its source.
  void SetSize(int64_t size) override;
  int64_t Size() override { return size_; }

 private:
  TStream& source_;
  int64_t size_;
  int64_t pos_ = 0;
};

}  // namespace platform
