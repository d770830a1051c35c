// TInflateStream: the inflate stage of the item data reader. Entry data is raw deflate
// (RFC 1951); the stage inflates it chunk by chunk with zlib's raw mode (windowBits -15).
// What follows the end of the deflate data inside the compressed size: up to 3 spare bytes
// are taken in silently, 4 or more are a data error. (This is what a zlib-framed stream with
// an injected header does with its missing Adler-32 trailer, without its quirk of accepting
// 4 bytes that happen to equal the checksum.)
//
// Ownership: owns the zlib stream (ended on destruction); borrows the caller's input and
// output buffers for the length of one call. Threading: one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>

#include <zlib.h>

namespace engine {

class TInflateStream {
 public:
  // Spare bytes after the deflate data that are still accepted.
  static constexpr int64_t kMaxSpareBytes = 3;

  // Starts the zlib stream (inflateInit2 with the installed ZLIB_VERSION). Raises nothing:
  // Started() tells whether zlib accepted.
  TInflateStream();
  ~TInflateStream();
  TInflateStream(const TInflateStream&) = delete;
  TInflateStream& operator=(const TInflateStream&) = delete;

  bool Started() const { return started_; }

  // Hands over the next chunk of deflate data. The previous chunk must be used up
  // (InputLeft() false). The buffer must stay valid until it is used up.
  void SetInput(const uint8_t* data, size_t count);
  // The current chunk still holds bytes that Inflate has not taken.
  bool InputLeft() const;

  // Inflates from the current chunk into out. Returns the bytes produced (0 when nothing
  // could be produced from the input given so far), or -1 on a data error: corrupt deflate
  // data, or more than kMaxSpareBytes bytes after its end. Once an error was reported every
  // later call reports it again.
  int64_t Inflate(uint8_t* out, size_t capacity);

  // The end of the deflate data was reached.
  bool Finished() const { return finished_; }
  // Bytes received after the end of the deflate data.
  int64_t SpareBytes() const { return spare_; }

 private:
  // Counts count bytes after the deflate data as spare; false once there are too many.
  bool TakeSpare(size_t count);

  z_stream z_{};
  bool started_ = false;
  bool finished_ = false;
  bool failed_ = false;
  int64_t spare_ = 0;
};

}  // namespace engine
