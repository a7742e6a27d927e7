// The heap policy of the program's processes.
#include "platform/Heap.h"

#include <malloc.h>

void KeepFreedHeap() {
    // Setting either also fixes the other, which glibc would otherwise move by itself.
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, 64 << 20);
}
