// CXMLArena: chunks, references and the poisoning of destroyed nodes.
#include "xml/XMLArena.h"

#include <sys/mman.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#endif

namespace {
// Chunks are kChunkSize, small enough that a short document wastes little, until the arena
// holds kGrowFactor of them; then each is a kGrowFactor-th of what the arena holds (up to
// kMaxChunkSize), so that a big tree lies in few big chunks and the unused end of the last one
// stays a small share.
constexpr size_t kChunkSize = 64 << 10;
constexpr size_t kGrowFactor = 8;
constexpr size_t kMaxChunkSize = 8 << 20;
// Chunks from this size on lie in huge pages where the system gives them: a tree of many
// megabytes is walked all over, and with small pages most of its reads miss the address cache.
constexpr size_t kHugePage = 2 << 20;
std::atomic<size_t> g_mappedBytes{0};

// A chunk of that size (a multiple of kHugePage) mapped on its own at a huge page's boundary,
// advised into huge pages before it is first touched; null when memory runs out. Such chunks
// bypass the heap: memory the heap kept from earlier documents was touched in small pages, and
// a big tree that lands there (or has to fault its pages in again after the heap gave back what
// it kept beyond its limit) pays a small-page fault and a miss of the address cache every 4 KB.
void* MapHuge(size_t size) noexcept {
    if (size > SIZE_MAX - kHugePage) {
        return nullptr;
    }
    void* mapped =
        mmap(nullptr, size + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED) {
        return nullptr;
    }
    char* base = static_cast<char*>(mapped);
    char* start = reinterpret_cast<char*>((reinterpret_cast<uintptr_t>(base) + kHugePage - 1) &
                                          ~uintptr_t(kHugePage - 1));
    if (start != base) {
        munmap(base, size_t(start - base));
    }
    munmap(start + size, size_t(base + size + kHugePage - (start + size)));
    madvise(start, size, MADV_HUGEPAGE); // a hint: small pages work as well
    g_mappedBytes.fetch_add(size, std::memory_order_relaxed);
    return start;
}
} // namespace

CXMLArena* CXMLArena::Create() noexcept {
    void* block = std::malloc(sizeof(CXMLArena));
    if (block == nullptr) {
        return nullptr;
    }
    CXMLArena* arena = ::new (block) CXMLArena();
    return arena;
}

size_t CXMLArena::GetMappedBytes() noexcept {
    return g_mappedBytes.load(std::memory_order_relaxed);
}

void CXMLArena::Poison([[maybe_unused]] const void* block, [[maybe_unused]] size_t size) noexcept {
#if defined(__SANITIZE_ADDRESS__)
    ASAN_POISON_MEMORY_REGION(block, size);
#endif
}

void CXMLArena::Unpoison([[maybe_unused]] const void* block,
                         [[maybe_unused]] size_t size) noexcept {
#if defined(__SANITIZE_ADDRESS__)
    ASAN_UNPOISON_MEMORY_REGION(block, size);
#endif
}

void* CXMLArena::AllocateSlow(size_t size) noexcept {
    constexpr size_t header = (sizeof(SChunk) + kAlign - 1) & ~(kAlign - 1);
    // A block too big for a chunk gets one of its own and leaves the current chunk in use.
    const size_t nextSize =
        std::clamp(m_chunkBytes / kGrowFactor / kChunkSize * kChunkSize, kChunkSize, kMaxChunkSize);
    bool own = size > (nextSize - header) / 4;
    if (own && size > SIZE_MAX - header) {
        return nullptr;
    }
    size_t chunkSize = own ? header + size : nextSize;
    const bool huge = chunkSize >= kHugePage;
    if (huge) {
        if (chunkSize > SIZE_MAX - kHugePage) {
            return nullptr;
        }
        chunkSize = (chunkSize + kHugePage - 1) & ~(kHugePage - 1);
    }
    SChunk* chunk = static_cast<SChunk*>(huge ? MapHuge(chunkSize) : std::malloc(chunkSize));
    if (chunk == nullptr) {
        return nullptr;
    }
    if (!own) {
        m_chunkBytes += chunkSize;
    }
    chunk->next = m_chunks;
    chunk->size = chunkSize;
    m_chunks = chunk;
    char* start = reinterpret_cast<char*>(chunk) + header;
    char* end = reinterpret_cast<char*>(chunk) + chunkSize;
    if (own) {
        return start;
    }
    Poison(start, size_t(end - start));
    m_cursor = start + size;
    m_end = end;
    Unpoison(start, size);
    return start;
}

void CXMLArena::Destroy() noexcept {
    SChunk* chunk = m_chunks;
    while (chunk != nullptr) {
        SChunk* next = chunk->next;
        Unpoison(chunk, chunk->size);
        if (chunk->size >= kHugePage) {
            g_mappedBytes.fetch_sub(chunk->size, std::memory_order_relaxed);
            munmap(chunk, chunk->size);
        } else {
            std::free(chunk);
        }
        chunk = next;
    }
    this->~CXMLArena();
    std::free(this);
}
