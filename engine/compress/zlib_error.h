// Errors of the zlib binding. A deflate stream that zlib refuses to start, or a deflate
// call that fails, raises ECompressionError with the message "error".
#pragma once

#include "platform/exception.h"

namespace engine {

class EZlibError : public platform::Exception {
  using platform::Exception::Exception;
};

class ECompressionError : public EZlibError {
 public:
  ECompressionError() : EZlibError(u"error") {}
};

}  // namespace engine
