// CXMLArena: chunks, references and the poisoning of destroyed nodes.
#include "xml/XMLArena.h"

#include <algorithm>
#include <cstdlib>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#endif

namespace {
// The first chunk suits a small document; later ones double up to the largest size, so a big
// load takes few chunks and a small one wastes little.
constexpr size_t kFirstChunk = 16 << 10;
constexpr size_t kLargestChunk = 1 << 20;
} // namespace

CXMLArena* CXMLArena::Create() noexcept {
    void* block = std::malloc(sizeof(CXMLArena));
    if (block == nullptr) {
        return nullptr;
    }
    CXMLArena* arena = ::new (block) CXMLArena();
    arena->m_nextChunkSize = kFirstChunk;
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
    // A block too big for a chunk of the current size gets a chunk of its own and leaves the
    // current one in use; anything else starts a new current chunk.
    bool own = size > m_nextChunkSize / 4;
    size_t chunkSize = own ? header + size : m_nextChunkSize;
    if (chunkSize < size) {
        return nullptr; // size near SIZE_MAX
    }
    SChunk* chunk = static_cast<SChunk*>(std::malloc(chunkSize));
    if (chunk == nullptr) {
        return nullptr;
    }
    chunk->next = m_chunks;
    chunk->size = chunkSize;
    m_chunks = chunk;
    char* start = reinterpret_cast<char*>(chunk) + header;
    char* end = reinterpret_cast<char*>(chunk) + chunkSize;
    if (own) {
        return start;
    }
    m_nextChunkSize = std::min(m_nextChunkSize * 2, kLargestChunk);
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
