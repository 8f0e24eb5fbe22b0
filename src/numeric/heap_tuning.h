// Allocator settings for a process that allocates and frees work matrices of
// a few megabytes for every gene.
#pragma once

// With glibc, blocks of up to 32 MB come from the heap and the heap is not
// given back to the system below 64 MB of free space at its top, so a
// matrix freed by one gene is reused by the next instead of being mapped
// anew and zero-filled page by page by the kernel. Peak memory is unchanged.
// Does nothing with other C libraries.
void keepLargeBlocksOnHeap();
