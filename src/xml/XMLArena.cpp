// CXMLArena: chunks, references and the poisoning of destroyed nodes.
#include "xml/XMLArena.h"

#include <sys/mman.h>

#include <algorithm>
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
} // namespace

CXMLArena* CXMLArena::Create() noexcept {
    void* block = std::malloc(sizeof(CXMLArena));
    if (block == nullptr) {
        return nullptr;
    }
    CXMLArena* arena = ::new (block) CXMLArena();
    return arena;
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
    SChunk* chunk = static_cast<SChunk*>(huge ? std::aligned_alloc(kHugePage, chunkSize)
                                              : std::malloc(chunkSize));
    if (chunk == nullptr) {
        return nullptr;
    }
    if (huge) {
        madvise(chunk, chunkSize, MADV_HUGEPAGE); // a hint: small pages work as well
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
        std::free(chunk);
        chunk = next;
    }
    this->~CXMLArena();
    std::free(this);
}
