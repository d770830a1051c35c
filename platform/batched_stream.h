// TBatchedStream: a write-combining view of another stream for a writer that appends many
// small records (an archive's entries). Writes at or near the end go to a buffer of its own;
// a position inside that buffer is rewritten in memory (a header fixed after its data), so
// small writes and the seeks between them cost no system calls. The buffer reaches the inner
// stream when it fills, before any read or any seek outside it, and on Drain or Flush.
//
// Failures: Write takes all or nothing. When the buffered bytes cannot be passed on because
// the device has no room, Write returns 0 and LastError says why; the bytes not passed on
// stay buffered, so another Write (after room was made) passes them on first. Other stream
// operations that must pass the buffer on raise EWriteError instead. A device error raises
// EWriteError as the inner stream does. Destroying the view drops whatever is still buffered
// (a failed writer rolls back without it).
// Threading: one thread, as the inner stream.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/streams.h"

namespace platform {

class TBatchedStream : public TStream {
 public:
  // Starts at inner's position; capacity bytes are buffered at the most (a larger write goes
  // to the inner stream directly). REQUIRES: nothing else uses inner while the view lives.
  explicit TBatchedStream(TStream& inner, int64_t capacity = int64_t{1} << 20);
  TBatchedStream(const TBatchedStream&) = delete;
  TBatchedStream& operator=(const TBatchedStream&) = delete;

  int64_t Read(void* buffer, int64_t count) override;
  int64_t Write(const void* buffer, int64_t count) override;
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  void SetSize(int64_t size) override;
  int64_t Size() override;
  void Flush() override;
  int LastError() const override { return last_error_; }

  // Passes the buffer on; false (LastError set) when the device had no room for all of it,
  // the rest staying buffered.
  bool Drain();
  // The end of what the inner stream holds of this view's writes (the start of the buffer).
  int64_t DrainedEnd() const { return base_; }
  int64_t Buffered() const { return static_cast<int64_t>(buffer_.size()); }

 private:
  void DrainOrRaise();
  // Sets the inner stream's position to base_ when it may be elsewhere.
  void PlaceInner();
  void Rebase();
  int64_t BufferEnd() const;
  // pos may be written through the buffer.
  bool InBuffer(int64_t pos) const;

  TStream& inner_;
  int64_t capacity_;
  std::vector<uint8_t> buffer_;  // bytes from base_ on, not yet in the inner stream
  int64_t base_ = 0;             // where the buffer starts
  int64_t pos_ = 0;              // this view's position
  int64_t inner_end_ = 0;        // the inner stream's size
  bool inner_at_base_ = true;    // the inner stream's position is base_
  int last_error_ = 0;
};

}  // namespace platform
