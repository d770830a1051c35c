#include "platform/share_mode.h"

#include "platform/private_modes.h"
#include "platform/streams.h"

namespace platform {

bool ParseShareMode(uint16_t mode, TShareRequest& share) {
  if (mode == fmCreate) {
    share = {true, true, true, true};
    return true;
  }
  switch (mode & 0x0F) {
    case fmOpenRead:
      share.read = true;
      break;
    case fmOpenWrite:
      share.write = true;
      break;
    case fmOpenReadWrite:
      share.read = share.write = true;
      break;
    default:
      return false;
  }
  switch (mode & 0xF0) {
    case fmShareCompat:
    case fmShareExclusive:
      share.denyRead = share.denyWrite = true;
      break;
    case fmShareDenyWrite:
      share.denyWrite = true;
      break;
    case fmShareDenyRead:
      share.denyRead = true;
      break;
    case fmShareDenyNone:
      break;
    default:
      return false;
  }
  // The backup-source bit goes with reading alone.
  if ((mode & fmBackupSource) != 0) return (mode & 0x0F) == fmOpenRead && (mode & ~0x1FF) == 0;
  return (mode & ~0xFF) == 0;
}

}  // namespace platform
