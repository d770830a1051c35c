/*
 * Words an errno for the user, with fixed texts for common disk and permission failures and the C
 * library's text for the rest.
 */
#include "platform/error_text.h"

#include <cerrno>
#include <cstring>

#include "platform/text.h"

namespace platform {

std::u16string CauseText(int systemError) {
  switch (systemError) {
    case ENOSPC:
    case EDQUOT:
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
  char buf[256];
  // The returned pointer is what counts: GNU strerror_r may leave buf untouched.
  return Utf8ToUtf16(strerror_r(systemError, buf, sizeof buf));
}

bool IsDiskFull(int systemError) {
  // A used-up quota counts as full, as in CauseText.
  return systemError == ENOSPC || systemError == EDQUOT;
}

}  // namespace platform
