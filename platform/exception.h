// The toolkit's base exception: carries a Unicode message and, where a system call failed,
// that call's error number, so a front end can tell a full disk from a failing one. Every
// exception the platform and the engine raise derives from it.
#pragma once

#include <exception>
#include <string>

namespace platform {

class Exception : public std::exception {
 public:
  // systemError: the errno of the failed system call; 0 when the failure is not one.
  explicit Exception(std::u16string message, int systemError = 0);
  const std::u16string& Message() const { return message_; }
  int SystemError() const { return system_error_; }
  const char* what() const noexcept override { return utf8_.c_str(); }

 private:
  std::u16string message_;
  std::string utf8_;
  int system_error_ = 0;
};

// Stream failures: "Stream read error", "Stream write error" (each followed by the cause
// when a system call failed), and the file-stream errors "Cannot create file \"%s\". %s" /
// "Cannot open file \"%s\". %s".
class EStreamError : public Exception {
  using Exception::Exception;
};
class EReadError : public EStreamError {
  using EStreamError::EStreamError;
};
class EWriteError : public EStreamError {
  using EStreamError::EStreamError;
};
class EFCreateError : public EStreamError {
  using EStreamError::EStreamError;
};
class EFOpenError : public EStreamError {
  using EStreamError::EStreamError;
};

}  // namespace platform
