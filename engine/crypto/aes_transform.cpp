/*
 * Encrypts or decrypts the data of one AES item while an HMAC-SHA1 runs over its ciphertext.
 * Password and salt yield the keys on first need, and the cipher and code objects then persist
 * between calls, so blocks must come in stream order. Encrypting runs AssignPassword, BuildHeader,
 * EncryptBlock, FinishAuthCode; decrypting runs LoadHeader and AssignPassword, DecryptBlock,
 * LoadAuthCode, AuthCodeFails.
 */
#include "engine/crypto/aes_transform.h"

#include <algorithm>
#include <stdexcept>

#include "engine/crypto/crypto_backend.h"
#include "engine/crypto/crypto_error.h"
#include "engine/crypto/random_source.h"
#include "engine/records/byte_io.h"

namespace engine {
namespace {

// Overwrites before clearing, because clear() only resets the size and would leave the key bytes
// in the buffer.
void Wipe(std::vector<uint8_t>& bytes) {
  Cleanse(bytes.data(), bytes.size());
  bytes.clear();
}

void Wipe(std::string& text) {
  Cleanse(text.data(), text.size());
  text.clear();
}

uint16_t KeyBytesFor(int keyBits) {
  if (keyBits != 128 && keyBits != 192 && keyBits != 256) {
    throw ECryptoError(u"Unsupported AES key length");
  }
  return static_cast<uint16_t>(keyBits / 8);
}

void CheckRange(size_t bufferSize, size_t offset, size_t count) {
  // Subtracting instead of adding offset and count avoids overflow, and the first test keeps the
  // subtraction from wrapping. Size 16, offset 10, count 8: 8 > 6 throws.
  if (offset > bufferSize || count > bufferSize - offset) {
    throw std::out_of_range("crypto block range outside its buffer");
  }
}

}  // namespace

TAESCryptoTransform::TAESCryptoTransform(int keyBits, uint16_t aeVersion, uint16_t realMethod,
                                         TRandomSource* random)
    : FKeyBytes(KeyBytesFor(keyBits)),
      FAeVersion(aeVersion),
      FRealMethod(realMethod),
      FRandom(random) {}

TAESCryptoTransform::~TAESCryptoTransform() {
  Wipe(FAesKey);
  Wipe(FMacKey);
  Wipe(FPass);
}

void TAESCryptoTransform::AssignPassword(const std::string& password) {
  FPass = password;
  // A salt read by LoadHeader must survive when decrypting, or the keys would not fit the item.
  // Otherwise a new salt of half the key length is drawn, 16 bytes for AES-256.
  if (FDirection != kDirectionDecrypt || FSalt.empty()) {
    FSalt.assign(FKeyBytes / 2, 0);
    FillRandom(FSalt, FRandom);
    FVerifierLoaded = false;
  }
  DropKeys();
}

// An empty FCipher is what makes EnsureKeys derive again. The running code goes too, so a call in
// the middle of an item loses what it has covered.
void TAESCryptoTransform::DropKeys() {
  FMacState.reset();
  FCipher.reset();
  Wipe(FAesKey);
  Wipe(FMacKey);
  FDerivedVerifier = {};
}

// PBKDF2 is the whole cost of opening an AES item, so the keys are derived once, when first
// needed, for the password and salt in place then (AssignPassword, LoadHeader and
// VerifyPassword of one item share it).
bool TAESCryptoTransform::EnsureKeys() const {
  // FCipher is set last below, so its presence means the keys, verifier and code state are ready
  // as well.
  if (FCipher) return true;
  // A password the derivation refuses leaves the transform without keys; see the header.
  if (FPass.size() > kMaxPasswordBytes || FKeyBytes == 0) return false;

  TPBKDF2 deriver(FPass, kAesIterations, static_cast<int32_t>(FSalt.size()),
                  std::span<const uint8_t>(FSalt));
  // One derivation feeds three values. For AES-256 that is 66 bytes: 0-31 the cipher key, 32-63
  // the code key, 64-65 the verifier.
  std::vector<uint8_t> derived = deriver.DeriveBytes(2 * FKeyBytes + kAesVerifierLength);
  const auto aesEnd = derived.begin() + FKeyBytes;
  const auto macEnd = aesEnd + FKeyBytes;
  FAesKey.assign(derived.begin(), aesEnd);
  FMacKey.assign(aesEnd, macEnd);
  std::copy(macEnd, derived.end(), FDerivedVerifier.begin());
  Wipe(derived);
  // Encrypting, the verifier is ours; decrypting, it is the one read from the header.
  if (!FVerifierLoaded) FVerifier = FDerivedVerifier;

  FMacState = std::make_unique<THmacSha1>(FMacKey);
  FCipher = std::make_unique<TCipher_Rijndael>(FAesKey);
  return true;
}

void TAESCryptoTransform::RequireKeys() const {
  if (EnsureKeys()) return;
  if (FPass.size() > kMaxPasswordBytes) throw ECryptoError(u"Password is too long");
  throw ECryptoError(u"No encryption keys: no password has been assigned");
}

bool TAESCryptoTransform::VerifyPassword(const std::string& password) {
  if (password.size() > kMaxPasswordBytes || FKeyBytes == 0) return false;
  // The assigned password reuses the cached keys; another one is derived separately below and
  // leaves the current keys untouched.
  if (password == FPass) {
    return EnsureKeys() && FDerivedVerifier == FVerifier;
  }
  TPBKDF2 deriver(password, kAesIterations, static_cast<int32_t>(FSalt.size()),
                  std::span<const uint8_t>(FSalt));
  std::vector<uint8_t> derived = deriver.DeriveBytes(2 * FKeyBytes + kAesVerifierLength);
  // Two bytes let about one wrong password in 65536 through, so a match is only a quick filter;
  // the authentication code gives the real answer.
  const bool match =
      derived[2 * FKeyBytes] == FVerifier[0] && derived[2 * FKeyBytes + 1] == FVerifier[1];
  Wipe(derived);
  return match;
}

void TAESCryptoTransform::ClearState() {
  Wipe(FPass);
  // With 0 here EnsureKeys and VerifyPassword refuse, and AssignPassword does not restore the key
  // size.
  FKeyBytes = 0;
  Wipe(FAesKey);
  Wipe(FMacKey);
  FSalt.clear();
  FVerifier = {};
  FDerivedVerifier = {};
  FVerifierLoaded = false;
  FMacState.reset();
  FCipher.reset();
}

void TAESCryptoTransform::CryptRange(std::span<const uint8_t> source, size_t sourceOffset,
                                     std::span<uint8_t> dest, size_t destOffset, int32_t count,
                                     bool encrypt) {
  if (count <= 0) return;
  const size_t n = static_cast<size_t>(count);
  // Ranges and keys are checked before the code or cipher advances, so a rejected call leaves both
  // where they were.
  CheckRange(source.size(), sourceOffset, n);
  CheckRange(dest.size(), destOffset, n);
  RequireKeys();
  // The code covers the ciphertext: the source when decrypting, the result when encrypting.
  if (!encrypt) FMacState->Update(source.subspan(sourceOffset, n));
  // If source and dest share memory, this overwrites the ciphertext when decrypting, which is why
  // the code reads it beforehand.
  FCipher->CounterXor(source.data() + sourceOffset, dest.data() + destOffset, n);
  if (encrypt) FMacState->Update(dest.subspan(destOffset, n));
}

int32_t TAESCryptoTransform::DecryptBlock(std::span<const uint8_t> source, size_t sourceOffset,
                                          std::span<uint8_t> dest, size_t destOffset,
                                          int32_t count) {
  CryptRange(source, sourceOffset, dest, destOffset, count, false);
  return count;
}

int32_t TAESCryptoTransform::EncryptBlock(std::span<const uint8_t> source, size_t sourceOffset,
                                          std::span<uint8_t> dest, size_t destOffset,
                                          int32_t count) {
  CryptRange(source, sourceOffset, dest, destOffset, count, true);
  return count;
}

// Salt first, then verifier, as LoadHeader reads them. The verifier exists only after derivation,
// hence RequireKeys.
std::vector<uint8_t> TAESCryptoTransform::BuildHeader() {
  RequireKeys();
  std::vector<uint8_t> header(FSalt);
  header.insert(header.end(), FVerifier.begin(), FVerifier.end());
  return header;
}

int32_t TAESCryptoTransform::LoadHeader(platform::TStream& stream, int64_t skip) {
  if (skip != 0) stream.Seek(skip, platform::TSeekOrigin::Current);
  // The length follows this object's key size, so it must match the item's or the verifier is read
  // from the wrong place.
  FSalt.assign(FKeyBytes / 2, 0);
  stream.ReadBuffer(FSalt.data(), static_cast<int64_t>(FSalt.size()));
  DropKeys();
  // VerifyPassword compares the derived verifier against this stored one.
  stream.ReadBuffer(FVerifier.data(), static_cast<int64_t>(FVerifier.size()));
  // Keeps EnsureKeys from replacing the stored verifier with the derived one, which would make any
  // assigned password match.
  FVerifierLoaded = true;
  return HeaderLength();
}

// Belongs after the last EncryptBlock; only the leading bytes of the digest, as many as FStoredMac
// holds, are kept.
std::vector<uint8_t> TAESCryptoTransform::FinishAuthCode() {
  RequireKeys();
  const auto digest = FMacState->Final();
  std::copy_n(digest.begin(), FStoredMac.size(), FStoredMac.begin());
  return {FStoredMac.begin(), FStoredMac.end()};
}

void TAESCryptoTransform::LoadAuthCode(platform::TStream& stream, int64_t skip) {
  if (skip != 0) stream.Seek(skip, platform::TSeekOrigin::Current);
  stream.ReadBuffer(FStoredMac.data(), static_cast<int64_t>(FStoredMac.size()));
}

bool TAESCryptoTransform::AuthCodeFails(uint32_t /*crc32*/) {
  // No code state means no keys were derived, which counts as failure; the CRC is not consulted.
  if (!FMacState) return true;
  const auto digest = FMacState->Final();
  return !std::equal(FStoredMac.begin(), FStoredMac.end(), digest.begin());
}

// Records the real compression method so that a reader knows how to unpack the data once
// decrypted.
TExtraBlock TAESCryptoTransform::BuildExtraField() const {
  TExtraBlock block;
  block.HeaderId = kAesTag;
  block.BlockLength = kAesDataSize;
  block.HasData = true;
  ByteWriter w(block.BlockData);
  w.U16(FAeVersion);
  w.U16(kAesVendorId);
  w.U8(static_cast<uint8_t>(FKeyBytes / 8 - 1));  // 16, 24, 32 bytes -> 1, 2, 3
  w.U16(FRealMethod);
  return block;
}

}  // namespace engine
