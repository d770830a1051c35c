// TZACryptoTransform: the interface through which the data path encrypts or decrypts one
// entry (header, data blocks, authentication code, extra field). A transform lives for one
// entry, owns its keys and buffers, and is used by one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "engine/records/zip_records.h"
#include "platform/streams.h"

namespace engine {

// Values of FDirection.
constexpr uint8_t kDirectionEncrypt = 0;
constexpr uint8_t kDirectionDecrypt = 1;

class TZACryptoTransform {
 public:
  TZACryptoTransform() = default;
  virtual ~TZACryptoTransform() = default;
  TZACryptoTransform(const TZACryptoTransform&) = delete;
  TZACryptoTransform& operator=(const TZACryptoTransform&) = delete;

  // Makes password the current one and derives the keys from it.
  virtual void AssignPassword(const std::string& password) = 0;
  // Whether password matches the loaded verification value; never changes the keys.
  virtual bool VerifyPassword(const std::string& password) = 0;
  virtual const std::vector<uint8_t>& EncryptionKeyBytes() const = 0;
  virtual const std::string& CurrentPassword() const = 0;
  virtual void SelectDirection(uint8_t direction) { FDirection = direction; }
  virtual void ClearState() = 0;
  // Decrypt / encrypt count bytes of source from sourceOffset into dest at destOffset (the
  // two may be the same buffer); return count. Raise std::out_of_range when a range leaves
  // its buffer.
  virtual int32_t DecryptBlock(std::span<const uint8_t> source, size_t sourceOffset,
                               std::span<uint8_t> dest, size_t destOffset, int32_t count) = 0;
  virtual int32_t EncryptBlock(std::span<const uint8_t> source, size_t sourceOffset,
                               std::span<uint8_t> dest, size_t destOffset, int32_t count) = 0;
  // The bytes written in front of the entry's data.
  virtual std::vector<uint8_t> BuildHeader() = 0;
  // Skips skip bytes, then reads the header; returns the bytes read.
  virtual int32_t LoadHeader(platform::TStream& stream, int64_t skip) = 0;
  virtual int32_t HeaderLength() const = 0;
  // Completes the running code over the data and returns the bytes written after it.
  virtual std::vector<uint8_t> FinishAuthCode() = 0;
  // Skips skip bytes, then reads the stored authentication code.
  virtual void LoadAuthCode(platform::TStream& stream, int64_t skip) = 0;
  virtual int32_t AuthCodeLength() const = 0;
  // True when the data does not match the stored code. crc32 is the produced data's CRC.
  virtual bool AuthCodeFails(uint32_t crc32) = 0;
  // The extra-field block that names this transform in the entry's headers.
  virtual TExtraBlock BuildExtraField() const = 0;

 protected:
  uint8_t FDirection = kDirectionEncrypt;
};

}  // namespace engine
