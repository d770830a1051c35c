// LZMA (method 14) and xz (method 95) through liblzma.
//
// An LZMA entry begins with a 4-byte header (LZMA SDK version major and minor, then the size of
// the properties, always 5), the 5 property bytes (lc/lp/pb and the dictionary size), then raw
// LZMA1 data that may end with an end-of-stream marker (flag bit 1 says it does). Without the
// marker only the uncompressed size tells where the data ends (the range coder's last bytes
// would decode as one more symbol), so the decoder is given the recorded size and accepts a
// marker right there, and nowhere else. An xz entry holds an xz stream with its own checks.
#include <lzma.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <memory>

#include "engine/reader/method_factory.h"

namespace engine {

namespace {

constexpr size_t kLzmaHeaderSize = 4;
constexpr size_t kLzmaPropertiesSize = 5;
// Memory an xz stream may ask for: the largest preset needs 65 MiB; a header asking for
// gigabytes is refused rather than allocated.
constexpr uint64_t kXzMemoryLimit = uint64_t{256} << 20;

// Maps one lzma_code call onto a step.
class TLzmaStream {
 public:
  TLzmaStream() = default;
  ~TLzmaStream() { lzma_end(&strm_); }
  TLzmaStream(const TLzmaStream&) = delete;
  TLzmaStream& operator=(const TLzmaStream&) = delete;

  lzma_stream* Get() { return &strm_; }

  TStreamDecoder::TStep Code(const uint8_t* in, size_t count, uint8_t* out, size_t capacity) {
    strm_.next_in = in;
    strm_.avail_in = count;
    strm_.next_out = out;
    strm_.avail_out = capacity;
    const lzma_ret rc = lzma_code(&strm_, LZMA_RUN);
    TStreamDecoder::TStep step{count - strm_.avail_in, capacity - strm_.avail_out,
                               TStreamDecoder::TStepResult::Ok};
    if (rc == LZMA_STREAM_END) {
      step.Result = TStreamDecoder::TStepResult::StreamEnd;
    } else if (rc != LZMA_OK && rc != LZMA_BUF_ERROR) {
      // LZMA_BUF_ERROR only says no progress was possible; the caller's guard judges that.
      step.Result = TStreamDecoder::TStepResult::Error;
    }
    return step;
  }

 private:
  lzma_stream strm_ = LZMA_STREAM_INIT;
};

class TLzmaDecoder final : public TStreamDecoder {
 public:
  explicit TLzmaDecoder(uint64_t expectedSize) : expectedSize_(expectedSize) {
    SetStarted(true);  // the raw decoder starts once the properties have arrived
  }
  // A header cut short has no stream to finish, yet is no entry either.
  bool Complete() const override { return (got_ == 0 || ready_) && TStreamDecoder::Complete(); }

 private:
  TStep Step(const uint8_t* in, size_t count, uint8_t* out, size_t capacity) override {
    if (!ready_) return TakeHeader(in, count);
    return stream_.Code(in, count, out, capacity);
  }

  // Collects the header and properties (they may straddle chunks) and starts the decoder.
  TStep TakeHeader(const uint8_t* in, size_t count) {
    const size_t n = std::min(count, header_.size() - got_);
    std::copy_n(in, n, header_.begin() + static_cast<std::ptrdiff_t>(got_));
    got_ += n;
    TStep step{n, 0, TStepResult::Ok};
    if (got_ < header_.size()) return step;
    const size_t propertiesSize = header_[2] | (size_t{header_[3]} << 8);
    if (propertiesSize != kLzmaPropertiesSize || !StartRawDecoder()) {
      step.Result = TStepResult::Error;
    }
    ready_ = true;
    return step;
  }

  bool StartRawDecoder() {
    std::array<lzma_filter, 2> filters{{{LZMA_FILTER_LZMA1, nullptr}, {LZMA_VLI_UNKNOWN, nullptr}}};
    if (lzma_properties_decode(&filters[0], nullptr, header_.data() + kLzmaHeaderSize,
                               kLzmaPropertiesSize) != LZMA_OK) {
      return false;
    }
    std::unique_ptr<lzma_options_lzma, decltype(&free)> options(
        static_cast<lzma_options_lzma*>(filters[0].options), &free);  // liblzma used malloc
    // The extended form takes the uncompressed size, with the end marker allowed right after.
    filters[0].id = LZMA_FILTER_LZMA1EXT;
    lzma_set_ext_size(*options, expectedSize_);
    options->ext_flags = LZMA_LZMA1EXT_ALLOW_EOPM;
    // Data that needs a longer history than the entry's own size fails anyway; a smaller
    // dictionary keeps a forged property from reserving gigabytes.
    const uint64_t wanted = std::min<uint64_t>(options->dict_size, expectedSize_);
    options->dict_size = static_cast<uint32_t>(std::max<uint64_t>(wanted, LZMA_DICT_SIZE_MIN));
    return lzma_raw_decoder(stream_.Get(), filters.data()) == LZMA_OK;
  }

  uint64_t expectedSize_;
  std::array<uint8_t, kLzmaHeaderSize + kLzmaPropertiesSize> header_{};
  size_t got_ = 0;
  bool ready_ = false;
  TLzmaStream stream_;
};

class TXzDecoder final : public TStreamDecoder {
 public:
  TXzDecoder() { SetStarted(Open()); }

 private:
  // Starting again on the same lzma_stream replaces its decoder.
  bool Open() { return lzma_stream_decoder(stream_.Get(), kXzMemoryLimit, 0) == LZMA_OK; }

  TStep Step(const uint8_t* in, size_t count, uint8_t* out, size_t capacity) override {
    return stream_.Code(in, count, out, capacity);
  }

  // Streams written one after another are read as one, as the xz tool reads them; every xz
  // stream begins with the byte 0xFD.
  bool ContinueAfterEnd(const uint8_t* in, size_t count) override {
    return count > 0 && in[0] == 0xFD && Open();
  }

  TLzmaStream stream_;
};

}  // namespace

bool HasLzmaLibrary() {
  return true;
}

std::unique_ptr<TItemDecoder> MakeLzmaDecoder(uint64_t expectedSize) {
  return std::make_unique<TLzmaDecoder>(expectedSize);
}

std::unique_ptr<TItemDecoder> MakeXzDecoder() {
  return std::make_unique<TXzDecoder>();
}

}  // namespace engine
