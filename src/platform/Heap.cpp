// The heap policy of the program's processes.
#include "platform/Heap.h"

#include <malloc.h>

void KeepFreedHeap() {
    // Setting either also fixes the other, which glibc would otherwise move by itself.
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, 64 << 20);
    // When more than that is free at the top, glibc hands back all but the pad: with the pad at
    // the same size, 64 MB stay after a document that freed more (by default none would). The
    // pad also rounds up each growth of the heap, in address space only: pages not touched take
    // no memory.
    mallopt(M_TOP_PAD, 64 << 20);
}
