// Allocator settings (see heap_tuning.h).
#include "numeric/heap_tuning.h"

#include <cstdlib>  // defines __GLIBC__ with the GNU C library

#if defined(__GLIBC__)
#include <malloc.h>
#endif

void keepLargeBlocksOnHeap() {
#if defined(__GLIBC__)
    // 32 MB is the largest mapping threshold glibc accepts on 64-bit systems.
    mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
    mallopt(M_TRIM_THRESHOLD, 64 * 1024 * 1024);
#endif
}
