/*
 * Asks the kernel to back a block with huge pages; a refusal is ignored.
 */
#include "platform/large_pages.h"

#include <sys/mman.h>

namespace platform {

void AdviseLargePages(void* block, size_t size) noexcept {
#ifdef MADV_HUGEPAGE
  madvise(block, size, MADV_HUGEPAGE);
#else
  (void)block;
  (void)size;
#endif
}

}  // namespace platform
