// The traditional PKWARE stream cipher: three 32-bit keys updated with CRC-32 steps, and the
// 12-byte encryption header in front of an entry's data. The key state is a plain value the
// data path holds for one entry; the functions keep no other state and are thread-safe.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/streams.h"

namespace engine {

class TRandomSource;

constexpr size_t kTraditionalHeaderSize = 12;

struct TZATraditionalKeys {
  uint32_t Key0 = 0;
  uint32_t Key1 = 0;
  uint32_t Key2 = 0;

  bool operator==(const TZATraditionalKeys&) const = default;
};

// Sets the initial key values, then updates them with every byte of password (no terminator).
void TraditionalInit(const std::string& password, TZATraditionalKeys& keys);
// Advances the keys by one plain byte.
void TraditionalUpdate(TZATraditionalKeys& keys, uint8_t b);
// The keystream byte for the current key state.
uint8_t TraditionalStreamByte(const TZATraditionalKeys& keys);
// Encrypts buffer[offset, offset + count) in place, advancing the keys.
void TraditionalEncrypt(TZATraditionalKeys& keys, uint8_t* buffer, size_t offset, size_t count);
// Decrypts buffer[0, count) in place, advancing the keys.
void TraditionalDecrypt(TZATraditionalKeys& keys, uint8_t* buffer, size_t count);

// Keys from password and builds the encrypted header for an entry whose final (complemented)
// CRC-32 is crc32: ten random bytes, then bits 16-23 and 24-31 of the CRC. On return keys are
// ready to encrypt the entry's data. Random bytes come from random, or the system generator
// when it is null. Raises ECryptoError when no random bytes can be had.
std::array<uint8_t, kTraditionalHeaderSize> BuildTraditionalHeader(const std::string& password,
                                                                   uint32_t crc32,
                                                                   TZATraditionalKeys& keys,
                                                                   TRandomSource* random = nullptr);

// Reads the 12-byte header at the stream's position, keys from password and decrypts it.
// True when the last decrypted byte equals the check byte: the high byte of dosTime (the local
// header's time field) when bit 3 of flags is set, else bits 24-31 of crc32. Either way keys
// are left as the header leaves them, ready for the data. Raises platform::EReadError
// "Stream read error" when fewer than 12 bytes can be read.
bool CheckTraditionalHeader(platform::TStream& stream, const std::string& password,
                            TZATraditionalKeys& keys, uint32_t crc32, uint16_t dosTime,
                            uint16_t flags);

}  // namespace engine
