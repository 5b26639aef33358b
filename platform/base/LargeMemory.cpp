/*
 * Rounds a buffer inward to 2 MB boundaries and advises large pages for what remains.
 */
#include "platform/base/LargeMemory.h"

#include <sys/mman.h>

#include <cstdint>

namespace platform {

void AdviseLargePages(void* data, size_t size) {
#ifdef MADV_HUGEPAGE
    constexpr uintptr_t kLarge = uintptr_t{2} << 20;
    if (!data || size < 2 * kLarge)
        return;
    // A 4 MB buffer at address 3 MB gives 4 MB to 6 MB, one block.
    const uintptr_t begin = (reinterpret_cast<uintptr_t>(data) + kLarge - 1) & ~(kLarge - 1);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(data) + size) & ~(kLarge - 1);
    if (end > begin)
        ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#else
    (void)data;
    (void)size;
#endif
}

}  // namespace platform
