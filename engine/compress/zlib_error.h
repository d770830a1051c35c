// Errors of the zlib binding. A deflate stream that zlib refuses to start, or a deflate
// call that fails, raises ECompressionError with the message "error"; the entry writer raises
// it again with the file named.
#pragma once

#include <string>
#include <utility>

#include "platform/exception.h"

namespace engine {

class EZlibError : public platform::Exception {
  using platform::Exception::Exception;
};

class ECompressionError : public EZlibError {
 public:
  ECompressionError() : EZlibError(u"error") {}
  explicit ECompressionError(std::u16string message) : EZlibError(std::move(message)) {}
};

}  // namespace engine
