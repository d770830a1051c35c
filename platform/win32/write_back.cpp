// Windows starts writing dirty pages on its own; there is no range hint to give.
#include "platform/write_back.h"

namespace platform {

void StartWriteBack(TStream&, int64_t, int64_t) noexcept {}

}  // namespace platform
