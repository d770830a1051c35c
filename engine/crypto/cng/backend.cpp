// The primitives through Windows CNG (bcrypt): AES in ECB mode for the counter mode built
// above it, HMAC-SHA1, SHA-256, PBKDF2 and the system's preferred generator.
#include <windows.h>
#include <bcrypt.h>

#include <algorithm>

#include "engine/crypto/crypto_backend.h"

namespace engine {

namespace {

// NTSTATUS keeps its severity in the top bits: success and informational codes are zero or
// positive, warnings and errors are negative. 0xC000000D, for example, is negative as a signed
// 32-bit value and so counts as failure.
bool Ok(NTSTATUS status) {
  return status >= 0;
}

// The algorithm providers, opened once for the process (they are thread-safe and never
// closed: the process's end frees them).
BCRYPT_ALG_HANDLE Provider(LPCWSTR algorithm, ULONG flags, bool ecb) {
  BCRYPT_ALG_HANDLE handle = nullptr;
  if (!Ok(BCryptOpenAlgorithmProvider(&handle, algorithm, nullptr, flags))) return nullptr;
  // The chaining mode is set on the provider, so each key generated from it starts in ECB; without
  // this step AES keys would take CNG's default, CBC. The size is in bytes and includes the
  // terminator: 15 letters plus the null make 16 wide characters, 32 bytes.
  if (ecb && !Ok(BCryptSetProperty(handle, BCRYPT_CHAINING_MODE,
                                   reinterpret_cast<PUCHAR>(const_cast<wchar_t*>(
                                       BCRYPT_CHAIN_MODE_ECB)),
                                   sizeof(BCRYPT_CHAIN_MODE_ECB), 0))) {
    // A provider left in the wrong mode must not reach a caller, so it is closed and the result is
    // the same null as for a failed open.
    BCryptCloseAlgorithmProvider(handle, 0);
    return nullptr;
  }
  return handle;
}

BCRYPT_ALG_HANDLE Aes() {
  // The static is initialised on the first call, while other threads wait. A failed open is kept
  // as null for the life of the process: there is no retry, and NewAesEcb then returns null each
  // time.
  static const BCRYPT_ALG_HANDLE handle = Provider(BCRYPT_AES_ALGORITHM, 0, true);
  return handle;
}
BCRYPT_ALG_HANDLE HmacSha1() {
  // The HMAC flag makes hashes created from this provider keyed. NewHmacSha1 and Pbkdf2HmacSha1
  // share the handle; without the flag it would compute plain SHA-1.
  static const BCRYPT_ALG_HANDLE handle =
      Provider(BCRYPT_SHA1_ALGORITHM, BCRYPT_ALG_HANDLE_HMAC_FLAG, false);
  return handle;
}
BCRYPT_ALG_HANDLE Sha256() {
  static const BCRYPT_ALG_HANDLE handle = Provider(BCRYPT_SHA256_ALGORITHM, 0, false);
  return handle;
}

}  // namespace

// A state holds either Key or Hash, depending on which function made it; the other stays null.
// Both may be null when set-up fails midway, hence the checks before destroying.
struct TBackendState {
  BCRYPT_KEY_HANDLE Key = nullptr;
  BCRYPT_HASH_HANDLE Hash = nullptr;
  ~TBackendState() {
    if (Key != nullptr) BCryptDestroyKey(Key);
    if (Hash != nullptr) BCryptDestroyHash(Hash);
  }
};

// Defined after the struct because delete needs the complete type to run its destructor; users of
// the header see only a declaration.
void TBackendStateFree::operator()(TBackendState* state) const noexcept {
  delete state;
}

TBackendHandle NewAesEcb(std::span<const uint8_t> key) {
  if (Aes() == nullptr) return nullptr;
  TBackendHandle state(new TBackendState);
  // The state already sits in its owning handle, so the early return frees it. With no object
  // buffer passed, CNG allocates the key object itself.
  if (!Ok(BCryptGenerateSymmetricKey(Aes(), &state->Key, nullptr, 0,
                                     const_cast<PUCHAR>(key.data()),
                                     static_cast<ULONG>(key.size()), 0)))
    return nullptr;
  return state;
}

bool AesEcbEncrypt(TBackendState& state, const uint8_t* in, uint8_t* out, size_t size) {
  ULONG produced = 0;
  // ECB takes no IV, and without the padding flag CNG refuses a size that is not a multiple of 16.
  // Output is therefore as long as the input, which the comparison with produced confirms.
  return Ok(BCryptEncrypt(state.Key, const_cast<PUCHAR>(in), static_cast<ULONG>(size), nullptr,
                          nullptr, 0, out, static_cast<ULONG>(size), &produced, 0)) &&
         produced == size;
}

TBackendHandle NewHmacSha1(std::span<const uint8_t> key) {
  if (HmacSha1() == nullptr || key.empty()) return nullptr;
  TBackendHandle state(new TBackendState);
  if (!Ok(BCryptCreateHash(HmacSha1(), &state->Hash, nullptr, 0, const_cast<PUCHAR>(key.data()),
                           static_cast<ULONG>(key.size()), 0)))
    return nullptr;
  return state;
}

bool HmacSha1Update(TBackendState& state, std::span<const uint8_t> data) {
  return Ok(BCryptHashData(state.Hash, const_cast<PUCHAR>(data.data()),
                           static_cast<ULONG>(data.size()), 0));
}

bool HmacSha1Final(TBackendState& state, std::span<uint8_t, 20> digest) {
  // CNG wants the buffer to be exactly the digest length, which the fixed span extent guarantees.
  // The hash was not created as reusable, so the state takes no more data after this.
  return Ok(BCryptFinishHash(state.Hash, digest.data(), static_cast<ULONG>(digest.size()), 0));
}

TBackendHandle NewSha256() {
  if (Sha256() == nullptr) return nullptr;
  TBackendHandle state(new TBackendState);
  // No secret is passed: this provider was opened without the HMAC flag, so the hash is unkeyed.
  if (!Ok(BCryptCreateHash(Sha256(), &state->Hash, nullptr, 0, nullptr, 0, 0))) return nullptr;
  return state;
}

bool Sha256Update(TBackendState& state, std::span<const uint8_t> data) {
  return Ok(BCryptHashData(state.Hash, const_cast<PUCHAR>(data.data()),
                           static_cast<ULONG>(data.size()), 0));
}

bool Sha256Final(TBackendState& state, std::span<uint8_t, 32> digest) {
  return Ok(BCryptFinishHash(state.Hash, digest.data(), static_cast<ULONG>(digest.size()), 0));
}

bool Pbkdf2HmacSha1(std::string_view password, std::span<const uint8_t> salt, int32_t iterations,
                    std::span<uint8_t> out) {
  if (HmacSha1() == nullptr) return false;
  // CNG refuses an empty key where PBKDF2 allows an empty password: HMAC pads keys with
  // zeros to the block size, so one zero byte is the same key.
  static const uint8_t kZero = 0;
  const auto* pass = password.empty() ? &kZero : reinterpret_cast<const uint8_t*>(password.data());
  const ULONG passSize = password.empty() ? 1 : static_cast<ULONG>(password.size());
  // The HMAC provider acts as the pseudorandom function, and the size of out sets the work: 66
  // bytes need four 20-byte blocks, the last cut to 6, and each block runs all the iterations.
  return Ok(BCryptDeriveKeyPBKDF2(HmacSha1(), const_cast<PUCHAR>(pass), passSize,
                                  const_cast<PUCHAR>(salt.data()), static_cast<ULONG>(salt.size()),
                                  static_cast<ULONGLONG>(iterations), out.data(),
                                  static_cast<ULONG>(out.size()), 0));
}

bool SystemRandom(std::span<uint8_t> out) {
  while (!out.empty()) {
    // The length parameter is a 32-bit ULONG, so large requests go in pieces of at most 1 GiB; 2.5
    // GiB takes three calls. An empty span succeeds without a call. After a failure out may be
    // partly filled and must not be used.
    const size_t n = std::min<size_t>(out.size(), 1u << 30);
    if (!Ok(BCryptGenRandom(nullptr, out.data(), static_cast<ULONG>(n),
                            BCRYPT_USE_SYSTEM_PREFERRED_RNG)))
      return false;
    out = out.subspan(n);
  }
  return true;
}

void Cleanse(void* data, size_t size) {
  SecureZeroMemory(data, size);
}

}  // namespace engine
