#include "platform/error_text.h"

#include <cerrno>
#include <system_error>

#include "platform/text.h"

namespace platform {

// Both backends report errno values (the Win32 one maps each Win32 error to one), so one
// table serves both; EDQUOT exists only where the C runtime knows disk quotas.
std::u16string CauseText(int systemError) {
  if (IsDiskFull(systemError)) return u"No space left on the disk";
  switch (systemError) {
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
  return Utf8ToUtf16(std::generic_category().message(systemError));
}

bool IsDiskFull(int systemError) {
#ifdef EDQUOT
  if (systemError == EDQUOT) return true;
#endif
  return systemError == ENOSPC;
}

}  // namespace platform
