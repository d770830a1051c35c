// Small helpers of the cipher tests: a pinned random source and raw inflate as an oracle for
// decrypted deflate data.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include <zlib.h>

#include "engine/crypto/random_source.h"

namespace crypto_test {

// Hands out seed, seed + 1, seed + 2, ... so encrypted bytes are the same on every run.
class TFixedRandom : public engine::TRandomSource {
 public:
  explicit TFixedRandom(uint8_t seed) : next_(seed) {}
  void Fill(std::span<uint8_t> out) override {
    for (auto& b : out) b = next_++;
  }

 private:
  uint8_t next_;
};

// Raw deflate (RFC 1951) inflated with zlib; empty when the data is not a complete stream.
inline std::vector<uint8_t> RawInflate(const std::vector<uint8_t>& deflated) {
  z_stream z{};
  if (inflateInit2(&z, -15) != Z_OK) return {};
  std::vector<uint8_t> out;
  std::vector<uint8_t> chunk(65536);
  z.next_in = const_cast<Bytef*>(deflated.data());
  z.avail_in = static_cast<uInt>(deflated.size());
  int rc = Z_OK;
  while (rc == Z_OK) {
    z.next_out = chunk.data();
    z.avail_out = static_cast<uInt>(chunk.size());
    rc = inflate(&z, Z_NO_FLUSH);
    out.insert(out.end(), chunk.data(), z.next_out);
    if (rc == Z_BUF_ERROR && z.avail_in == 0) break;
  }
  inflateEnd(&z);
  return rc == Z_STREAM_END ? out : std::vector<uint8_t>{};
}

}  // namespace crypto_test
