// bzip2 (method 12) through libbz2. Streams written one after another (parallel bzip2 tools
// do this) are read as one, as the bzip2 tool reads them.
#include <bzlib.h>

#include "engine/reader/method_factory.h"

namespace engine {

namespace {

class TBzip2Decoder final : public TStreamDecoder {
 public:
  TBzip2Decoder() { SetStarted(Open()); }
  ~TBzip2Decoder() override { Close(); }
  TBzip2Decoder(const TBzip2Decoder&) = delete;
  TBzip2Decoder& operator=(const TBzip2Decoder&) = delete;

 private:
  bool Open() {
    bz_ = bz_stream{};
    open_ = BZ2_bzDecompressInit(&bz_, 0, 0) == BZ_OK;
    return open_;
  }
  void Close() {
    if (open_) BZ2_bzDecompressEnd(&bz_);
    open_ = false;
  }

  TStep Step(const uint8_t* in, size_t count, uint8_t* out, size_t capacity) override {
    // libbz2's API is not const-correct; it only reads the input.
    bz_.next_in = const_cast<char*>(reinterpret_cast<const char*>(in));
    bz_.avail_in = static_cast<unsigned>(count);
    bz_.next_out = reinterpret_cast<char*>(out);
    bz_.avail_out = static_cast<unsigned>(capacity);
    const int rc = BZ2_bzDecompress(&bz_);
    TStep step{count - bz_.avail_in, capacity - bz_.avail_out, TStepResult::Ok};
    if (rc == BZ_STREAM_END)
      step.Result = TStepResult::StreamEnd;
    else if (rc != BZ_OK)
      step.Result = TStepResult::Error;
    return step;
  }

  // Every bzip2 stream begins with "BZh"; other bytes after the end are spare.
  bool ContinueAfterEnd(const uint8_t* in, size_t count) override {
    if (count == 0 || in[0] != 'B') return false;
    Close();
    return Open();
  }

  bz_stream bz_{};
  bool open_ = false;
};

}  // namespace

bool HasBzip2Library() {
  return true;
}

std::unique_ptr<TItemDecoder> MakeBzip2Decoder() {
  return std::make_unique<TBzip2Decoder>();
}

}  // namespace engine
