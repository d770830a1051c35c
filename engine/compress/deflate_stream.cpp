#include "engine/compress/deflate_stream.h"

#include <zlib.h>

#include <cstring>

#include "engine/compress/zlib_error.h"

namespace engine {

struct TDeflateStream::Impl {
  z_stream z{};
  bool started = false;
};

TDeflateStream::TDeflateStream(int level) : impl_(std::make_unique<Impl>()) {
  // deflateInit2 passes the installed ZLIB_VERSION. Raw windowBits gives the zlib stream's
  // deflate data without the header and trailer we would otherwise cut off.
  if (deflateInit2(&impl_->z, level, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
    throw ECompressionError();
  impl_->started = true;
}

TDeflateStream::~TDeflateStream() {
  if (impl_->started) deflateEnd(&impl_->z);
}

size_t TDeflateStream::OutputBound(size_t count) {
  return (count + count / 10 + 12 + 255) & ~static_cast<size_t>(255);
}

size_t TDeflateStream::Deflate(const uint8_t* input, size_t count, bool last,
                               std::vector<uint8_t>& out) {
  z_stream& z = impl_->z;
  if (out.size() < OutputBound(count)) out.resize(OutputBound(count));
  z.next_in = const_cast<Bytef*>(input);
  z.avail_in = static_cast<uInt>(count);
  size_t produced = 0;
  const int flush = last ? Z_FINISH : Z_SYNC_FLUSH;
  for (;;) {
    z.next_out = out.data() + produced;
    z.avail_out = static_cast<uInt>(out.size() - produced);
    const int rc = deflate(&z, flush);
    if (rc == Z_STREAM_ERROR) throw ECompressionError();
    produced = out.size() - z.avail_out;
    const bool done = last ? rc == Z_STREAM_END : (z.avail_in == 0 && z.avail_out > 0);
    if (done) break;
    // The bound normally lets one call finish the chunk; should zlib still want room, grow
    // rather than lose output.
    if (z.avail_out != 0 && rc != Z_OK) throw ECompressionError();
    out.resize(out.size() + 65536);
  }
  return produced;
}

}  // namespace engine
