#include "engine/reader/inflate_stream.h"

namespace engine {

TInflateStream::TInflateStream() {
  // Negative window bits: raw deflate, no zlib header and no Adler-32 trailer expected.
  started_ = inflateInit2(&z_, -MAX_WBITS) == Z_OK;
}

TInflateStream::~TInflateStream() {
  if (started_) inflateEnd(&z_);
}

void TInflateStream::SetInput(const uint8_t* data, size_t count) {
  z_.next_in = const_cast<Bytef*>(data);  // zlib's API is not const-correct; it only reads
  z_.avail_in = static_cast<uInt>(count);
}

bool TInflateStream::InputLeft() const {
  return z_.avail_in > 0;
}

bool TInflateStream::TakeSpare(size_t count) {
  spare_ += static_cast<int64_t>(count);
  z_.next_in += count;
  z_.avail_in = 0;
  if (spare_ > kMaxSpareBytes) failed_ = true;
  return !failed_;
}

int64_t TInflateStream::Inflate(uint8_t* out, size_t capacity) {
  if (failed_ || !started_) return -1;
  if (finished_) return TakeSpare(z_.avail_in) ? 0 : -1;

  z_.next_out = out;
  z_.avail_out = static_cast<uInt>(capacity);
  const int rc = inflate(&z_, Z_NO_FLUSH);
  const int64_t produced = static_cast<int64_t>(capacity - z_.avail_out);
  switch (rc) {
    case Z_OK:
    case Z_BUF_ERROR:  // no progress possible with the input given so far: wait for more
      return produced;
    case Z_STREAM_END:
      finished_ = true;
      return TakeSpare(z_.avail_in) ? produced : -1;
    default:  // Z_DATA_ERROR, Z_MEM_ERROR, Z_STREAM_ERROR, Z_NEED_DICT
      failed_ = true;
      return -1;
  }
}

}  // namespace engine
