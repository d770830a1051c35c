// TAESCryptoTransform: WinZip AES (AE-1/AE-2) for one entry. Keys come from PBKDF2-HMAC-SHA1
// (1000 iterations) over the password and a salt of half the key length: AES key, MAC key
// and a 2-byte password verifier. Data is AES in counter mode; the authentication code is
// the first 10 bytes of HMAC-SHA1 over the ciphertext. Every key derivation restarts the
// counter and the MAC. Owns its keys (wiped on destruction) and the crypto library's state; one
// thread at a time.
//
// Passwords longer than kMaxPasswordBytes are never accepted: VerifyPassword answers false,
// AssignPassword and LoadHeader derive no keys from them, and whatever then needs keys
// (BuildHeader, EncryptBlock, DecryptBlock, FinishAuthCode) raises ECryptoError
// "Password is too long"; AuthCodeFails answers true.
#pragma once

#include <array>
#include <memory>

#include "engine/crypto/crypto_transform.h"
#include "engine/crypto/hmac_sha1.h"
#include "engine/crypto/pbkdf2.h"
#include "engine/crypto/rijndael_cipher.h"

namespace engine {

class TRandomSource;

constexpr int32_t kAesIterations = 1000;
constexpr int32_t kAesMacLength = 10;
constexpr int32_t kAesVerifierLength = 2;

class TAESCryptoTransform final : public TZACryptoTransform {
 public:
  // keyBits: 128, 192 or 256 (else ECryptoError). aeVersion and realMethod go into the extra
  // field. Salts come from random (not owned; must outlive the transform), or from the
  // system generator when it is null.
  TAESCryptoTransform(int keyBits, uint16_t aeVersion, uint16_t realMethod,
                      TRandomSource* random = nullptr);
  ~TAESCryptoTransform() override;

  // In decryption direction with a salt present the salt stays; otherwise a fresh random
  // salt is drawn. Then the keys are derived. Raises ECryptoError when no random bytes can
  // be had or the crypto library fails.
  void AssignPassword(const std::string& password) override;
  bool VerifyPassword(const std::string& password) override;
  // The AES key.
  const std::vector<uint8_t>& EncryptionKeyBytes() const override {
    EnsureKeys();
    return FAesKey;
  }
  const std::string& CurrentPassword() const override { return FPass; }
  // Empties the password, the key length, the keys and the salt.
  void ClearState() override;
  // Raise ECryptoError when no keys have been derived.
  int32_t DecryptBlock(std::span<const uint8_t> source, size_t sourceOffset,
                       std::span<uint8_t> dest, size_t destOffset, int32_t count) override;
  int32_t EncryptBlock(std::span<const uint8_t> source, size_t sourceOffset,
                       std::span<uint8_t> dest, size_t destOffset, int32_t count) override;
  // Salt then verifier. Raises ECryptoError when no keys have been derived.
  std::vector<uint8_t> BuildHeader() override;
  // Reads the salt, derives the keys from the current password, then reads the stored
  // verifier. Raises platform::EReadError on a short read.
  int32_t LoadHeader(platform::TStream& stream, int64_t skip) override;
  int32_t HeaderLength() const override { return FKeyBytes / 2 + kAesVerifierLength; }
  // Raises ECryptoError when no keys have been derived.
  std::vector<uint8_t> FinishAuthCode() override;
  // Raises platform::EReadError on a short read.
  void LoadAuthCode(platform::TStream& stream, int64_t skip) override;
  int32_t AuthCodeLength() const override { return FMacLength; }
  // crc32 is not used: the code alone decides.
  bool AuthCodeFails(uint32_t crc32) override;
  // Tag 0x9901, 7 bytes: AE version, "AE", strength 1-3, actual method.
  TExtraBlock BuildExtraField() const override;

 private:
  void DropKeys();
  bool EnsureKeys() const;
  void RequireKeys() const;
  void CryptRange(std::span<const uint8_t> source, size_t sourceOffset, std::span<uint8_t> dest,
                  size_t destOffset, int32_t count, bool encrypt);

  // Keys are derived on first use (EnsureKeys) from the password and salt in place then.
  mutable std::unique_ptr<THmacSha1> FMacState;
  mutable std::unique_ptr<TCipher_Rijndael> FCipher;
  uint16_t FKeyBytes;
  mutable std::vector<uint8_t> FMacKey;
  mutable std::vector<uint8_t> FAesKey;
  mutable std::array<uint8_t, kAesVerifierLength> FVerifier{};
  mutable std::array<uint8_t, kAesVerifierLength> FDerivedVerifier{};
  bool FVerifierLoaded = false;
  std::vector<uint8_t> FSalt;
  std::array<uint8_t, kAesMacLength> FStoredMac{};
  std::string FPass;
  uint16_t FAeVersion;
  uint16_t FRealMethod;
  int32_t FMacLength = kAesMacLength;
  TRandomSource* FRandom;
};

}  // namespace engine
