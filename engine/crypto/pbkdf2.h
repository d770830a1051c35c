// TPBKDF2: PBKDF2 with HMAC-SHA1 (the key derivation of WinZip AES) for one password and
// salt. It owns its salt; DeriveBytes recomputes from the start on every call. One thread at
// a time.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace engine {

class TRandomSource;

class TPBKDF2 {
 public:
  // Draws a fresh salt of saltBytes bytes from random (the system generator when null).
  // Raises ECryptoError for a password longer than kMaxPasswordBytes, a negative length or
  // iteration count, or when no random bytes can be had.
  TPBKDF2(std::string password, int32_t iterations, int32_t saltBytes,
          TRandomSource* random = nullptr);
  // Copies the first saltBytes bytes of salt. Raises ECryptoError as above, and when salt
  // holds fewer than saltBytes bytes.
  TPBKDF2(std::string password, int32_t iterations, int32_t saltBytes,
          std::span<const uint8_t> salt);
  ~TPBKDF2();
  TPBKDF2(const TPBKDF2&) = delete;
  TPBKDF2& operator=(const TPBKDF2&) = delete;

  // count bytes of output. Raises ECryptoError when count is negative or the crypto library fails.
  std::vector<uint8_t> DeriveBytes(int32_t count) const;
  std::vector<uint8_t> CopySalt() const { return FSalt; }

 private:
  void CheckArguments(int32_t saltBytes) const;

  int32_t FIterations;
  std::vector<uint8_t> FSalt;
  int32_t FSaltBytes;
  std::string FPass;
};

}  // namespace engine
