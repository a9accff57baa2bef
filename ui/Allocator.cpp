#include "ui/Allocator.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace kvwin
{

void fixAllocatorThresholds()
{
#if defined(__GLIBC__)
    // Setting them at all turns glibc's adjustment off; these are its own starting values.
    mallopt(M_MMAP_THRESHOLD, 128 * 1024);
    mallopt(M_TRIM_THRESHOLD, 128 * 1024);
#endif
}

} // namespace kvwin
