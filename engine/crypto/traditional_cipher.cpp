/*
 * Derives three chained 32-bit keys from a password and XORs data with a byte stream drawn from
 * them. Each plain byte is fed back into the keys, so bytes must be processed in order, and the
 * keys left by the 12-byte header must carry on into the entry's data. Building and checking a
 * header both start the keys afresh from the password.
 */
#include "engine/crypto/traditional_cipher.h"

#include "engine/compress/crc32.h"
#include "engine/crypto/random_source.h"
#include "engine/records/zip_records.h"

namespace engine {
namespace {

// Initial key values of the traditional cipher.
constexpr uint32_t kInitKey0 = 0x12345678;
constexpr uint32_t kInitKey1 = 0x23456789;
constexpr uint32_t kInitKey2 = 0x34567890;

}  // namespace

void TraditionalInit(const std::string& password, TZATraditionalKeys& keys) {
  keys = {kInitKey0, kInitKey1, kInitKey2};
  for (char c : password) TraditionalUpdate(keys, static_cast<uint8_t>(c));
}

void TraditionalUpdate(TZATraditionalKeys& keys, uint8_t b) {
  // The order matters: Key1 takes the low byte of the new Key0, and Key2 the top byte of the new
  // Key1. Key1 wraps modulo 2^32.
  keys.Key0 = Crc32Step(keys.Key0, b);
  keys.Key1 = (keys.Key1 + (keys.Key0 & 0xFF)) * 134775813u + 1;
  keys.Key2 = Crc32Step(keys.Key2, static_cast<uint8_t>(keys.Key1 >> 24));
}

uint8_t TraditionalStreamByte(const TZATraditionalKeys& keys) {
  // Masking to 16 bits keeps the product within 32 bits: at most 0xFFFF * 0xFFFE = 0xFFFD0002.
  const uint32_t t = (keys.Key2 | 2) & 0xFFFF;
  return static_cast<uint8_t>((t * (t ^ 1)) >> 8);
}

void TraditionalEncrypt(TZATraditionalKeys& keys, uint8_t* buffer, size_t offset, size_t count) {
  for (uint8_t* p = buffer + offset; p != buffer + offset + count; ++p) {
    // Saved before the overwrite, because the keys advance on the plain byte.
    const uint8_t plain = *p;
    *p = plain ^ TraditionalStreamByte(keys);
    TraditionalUpdate(keys, plain);
  }
}

void TraditionalDecrypt(TZATraditionalKeys& keys, uint8_t* buffer, size_t count) {
  for (uint8_t* p = buffer; p != buffer + count; ++p) {
    *p ^= TraditionalStreamByte(keys);
    // By now *p holds the plain byte, which keeps the keys in step with encryption.
    TraditionalUpdate(keys, *p);
  }
}

std::array<uint8_t, kTraditionalHeaderSize> BuildTraditionalHeader(const std::string& password,
                                                                   uint32_t crc32,
                                                                   TZATraditionalKeys& keys,
                                                                   TRandomSource* random) {
  std::array<uint8_t, kTraditionalHeaderSize> header{};
  FillRandom(std::span<uint8_t>(header.data(), 10), random);
  header[10] = static_cast<uint8_t>(crc32 >> 16);
  header[11] = static_cast<uint8_t>(crc32 >> 24);
  TraditionalInit(password, keys);
  TraditionalEncrypt(keys, header.data(), 0, header.size());
  return header;
}

bool CheckTraditionalHeader(platform::TStream& stream, const std::string& password,
                            TZATraditionalKeys& keys, uint32_t crc32, uint16_t dosTime,
                            uint16_t flags) {
  std::array<uint8_t, kTraditionalHeaderSize> header{};
  stream.ReadBuffer(header.data(), static_cast<int64_t>(header.size()));
  TraditionalInit(password, keys);
  TraditionalDecrypt(keys, header.data(), header.size());
  const uint8_t check = (flags & kFlagDataDescriptor) != 0 ? static_cast<uint8_t>(dosTime >> 8)
                                                           : static_cast<uint8_t>(crc32 >> 24);
  // One matching byte does not prove the password: about one wrong password in 256 passes too.
  return header[kTraditionalHeaderSize - 1] == check;
}

}  // namespace engine
