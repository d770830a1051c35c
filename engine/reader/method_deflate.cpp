// Deflate through the reader's inflate stage, whose own rules (spare bytes after the data, an
// entry judged by its size and CRC-32 alone) stay as they are.
#include "engine/reader/inflate_stream.h"
#include "engine/reader/method_factory.h"

namespace engine {

namespace {

class TInflateDecoder final : public TItemDecoder {
 public:
  bool Started() const override { return inflater_.Started(); }
  void SetInput(const uint8_t* data, size_t count) override { inflater_.SetInput(data, count); }
  bool InputLeft() const override { return inflater_.InputLeft(); }
  int64_t Decode(uint8_t* out, size_t capacity) override {
    return inflater_.Inflate(out, capacity);
  }
  bool Complete() const override { return true; }

 private:
  TInflateStream inflater_;
};

}  // namespace

std::unique_ptr<TItemDecoder> MakeInflateDecoder() {
  return std::make_unique<TInflateDecoder>();
}

}  // namespace engine
