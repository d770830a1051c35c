// ECryptoError: what the encryption layer raises when its library fails (which only a broken
// installation causes), when a password is outside what key derivation accepts, or when a
// transform is used before it has keys. Not an EZAException: these are not archive faults.
#pragma once

#include <string>

#include "platform/exception.h"

namespace engine {

class ECryptoError : public platform::Exception {
 public:
  using platform::Exception::Exception;
};

// Longest password the key derivation accepts, in bytes.
constexpr size_t kMaxPasswordBytes = 32768;

}  // namespace engine
