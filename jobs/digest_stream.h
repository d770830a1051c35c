// TDigestStream: a write-only stream that keeps nothing but the SHA-256 and the count of what
// is written to it, so an entry's data can be hashed as the engine extracts it (its CRC is
// checked on the way). One thread.
#pragma once

#include <cstdint>

#include "engine/crypto/sha256.h"
#include "platform/streams.h"

namespace jobs {

class TDigestStream : public platform::TStream {
 public:
  int64_t Read(void*, int64_t) override { return 0; }
  int64_t Write(const void* buffer, int64_t count) override {
    sha_.Update(buffer, static_cast<size_t>(count));
    size_ += count;
    return count;
  }
  int64_t Seek(int64_t, platform::TSeekOrigin) override { return size_; }
  // The engine starts an item again (another password) by cutting the target back.
  void SetSize(int64_t size) override {
    if (size != 0) return;
    sha_ = engine::TSha256();
    size_ = 0;
  }
  int64_t Size() override { return size_; }

  engine::TSha256Digest Digest() { return sha_.Final(); }

 private:
  engine::TSha256 sha_;
  int64_t size_ = 0;
};

}  // namespace jobs
