// How the C heap treats memory that is freed: kept in the process for the next allocations
// instead of handed back to the system at once.
#pragma once

// Documents, pages and their trees are built and freed in bulk. By default glibc hands the top
// of the heap back to the system as soon as a few hundred kilobytes are free there, and hands
// every block from 128 KB up back on its own, so the next large document faults in every page
// again (for a large page, more time than loading it takes). This keeps up to 64 MB of freed
// heap and serves blocks below 32 MB from the heap. Freed memory stays free: any allocation of
// the process reuses it. Call once at start-up, before other threads start.
void KeepFreedHeap();
