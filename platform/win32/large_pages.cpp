// Large pages need a privilege an ordinary user lacks on Windows: the hint is not given.
#include "platform/large_pages.h"

namespace platform {

void AdviseLargePages(void*, size_t) noexcept {}

}  // namespace platform
