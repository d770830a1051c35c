// TDeflateStream: one item's zlib deflate stream, producing the raw deflate data (RFC 1951)
// that an archive entry stores. Each chunk of the source goes through one call: a sync flush
// after every chunk but the last, which finishes the stream. The bytes are those of a zlib
// stream (windowBits 15, memLevel 8, default strategy) with its 2-byte header and 4-byte
// Adler-32 trailer cut away; the stream is started raw (windowBits -15), which yields them
// directly.
// Ownership: owns the zlib state, released by the destructor also when the stream was left
// unfinished. One thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace engine {

class TDeflateStream {
 public:
  // Starts the stream at level 0-9. Raises ECompressionError when zlib refuses.
  explicit TDeflateStream(int level);
  ~TDeflateStream();
  TDeflateStream(const TDeflateStream&) = delete;
  TDeflateStream& operator=(const TDeflateStream&) = delete;

  // Deflates count bytes of input into out (resized as needed, never shrunk) and returns the
  // number of output bytes. last finishes the stream. Raises ECompressionError when zlib
  // fails.
  size_t Deflate(const uint8_t* input, size_t count, bool last, std::vector<uint8_t>& out);

  // Output buffer size for a chunk of count bytes: count + count/10 + 12, rounded up to a
  // multiple of 256 (enough for one deflate call to take the whole chunk).
  static size_t OutputBound(size_t count);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace engine
