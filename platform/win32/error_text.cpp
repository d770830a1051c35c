#include "platform/error_text.h"

#include <cerrno>
#include <cstring>

#include "platform/text.h"

namespace platform {

// The Win32 backend reports errno values (win32_api.h maps each Win32 error to one).
std::u16string CauseText(int systemError) {
  switch (systemError) {
    case ENOSPC:
      return u"No space left on the disk";
    case EIO:
      return u"The disk or its connection failed (input/output error)";
    case EACCES:
    case EPERM:
      return u"Permission denied";
    case EROFS:
      return u"The disk is read-only";
    default:
      break;
  }
  char buf[256] = {};
  strerror_s(buf, sizeof buf, systemError);
  return Utf8ToUtf16(buf);
}

bool IsDiskFull(int systemError) {
  return systemError == ENOSPC;
}

}  // namespace platform
