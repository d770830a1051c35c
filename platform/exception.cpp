#include "platform/exception.h"

#include "platform/text.h"

namespace platform {

Exception::Exception(std::u16string message, int systemError)
    : message_(std::move(message)), utf8_(Utf16ToUtf8(message_)), system_error_(systemError) {}

}  // namespace platform
