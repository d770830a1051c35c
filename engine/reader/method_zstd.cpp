// Zstandard (method 93, and the older 20) through libzstd. Frames written one after another,
// skippable frames among them, are read as one, as the zstd tool reads them; a frame that needs
// a window above the library's default limit (128 MiB) is refused rather than allocated.
#include <zstd.h>

#include "engine/reader/method_factory.h"

namespace engine {

namespace {

class TZstdDecoder final : public TStreamDecoder {
 public:
  TZstdDecoder() : ctx_(ZSTD_createDCtx()) { SetStarted(ctx_ != nullptr); }
  ~TZstdDecoder() override { ZSTD_freeDCtx(ctx_); }
  TZstdDecoder(const TZstdDecoder&) = delete;
  TZstdDecoder& operator=(const TZstdDecoder&) = delete;

 private:
  TStep Step(const uint8_t* in, size_t count, uint8_t* out, size_t capacity) override {
    ZSTD_inBuffer input{in, count, 0};
    ZSTD_outBuffer output{out, capacity, 0};
    const size_t rc = ZSTD_decompressStream(ctx_, &output, &input);
    TStep step{input.pos, output.pos, TStepResult::Ok};
    if (ZSTD_isError(rc))
      step.Result = TStepResult::Error;
    else if (rc == 0)
      step.Result = TStepResult::StreamEnd;  // a frame ended and was flushed
    return step;
  }

  // The context starts the next frame by itself; bytes that are no frame fail there.
  bool ContinueAfterEnd(const uint8_t*, size_t) override { return true; }

  ZSTD_DCtx* ctx_;
};

}  // namespace

bool HasZstdLibrary() {
  return true;
}

std::unique_ptr<TItemDecoder> MakeZstdDecoder() {
  return std::make_unique<TZstdDecoder>();
}

}  // namespace engine
