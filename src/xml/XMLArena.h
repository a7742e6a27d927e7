// CXMLArena: the block store a loaded document takes its nodes, their text and their attribute
// records from. Taking memory is a pointer bump; the blocks go back all at once when the last
// reference goes. The document holds one reference and every live node taken from the arena
// holds one, so a node that leaves the document (detached, moved into another document, kept
// after the document is reset or destroyed) keeps its memory valid. A node deleted on its own
// is destroyed in place; its memory returns with the arena.
//
// Only the thread that loads into the owning document takes memory; references may be dropped
// from any thread (a node moved to a document on another thread), so the count is atomic.
#pragma once

#include "xml/XMLNode.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <new>
#include <utility>

class CXMLArena {
public:
    CXMLArena(const CXMLArena&) = delete;
    CXMLArena& operator=(const CXMLArena&) = delete;

    // A new arena holding one reference, for its owner; null when memory runs out.
    static CXMLArena* Create() noexcept;

    // size bytes aligned for any node; null when memory runs out. Owner's thread only.
    void* Allocate(size_t size) noexcept {
        size = (size + kAlign - 1) & ~(kAlign - 1);
        if (size_t(m_end - m_cursor) >= size) {
            char* block = m_cursor;
            m_cursor += size;
            Unpoison(block, size);
            return block;
        }
        return AllocateSlow(size);
    }

    // Constructs a T in the arena and makes it hold a reference; null when memory runs out.
    template <class T, class... Args> T* New(Args&&... args) {
        void* block = Allocate(sizeof(T));
        if (block == nullptr) {
            return nullptr;
        }
        T* node = ::new (block) T(std::forward<Args>(args)...);
        Adopt(node);
        return node;
    }
    // Marks a node built in memory from Allocate as the arena's and counts its reference.
    void Adopt(CXMLNode* node) noexcept;

    // The owner gives up its reference: no memory is taken any more, and the arena goes when
    // the last node taken from it does.
    void ReleaseOwner() noexcept {
        size_t spare = m_spareRefs;
        m_spareRefs = 0;
        Release(spare + 1);
    }
    // Drops count references (nodes destroyed); the last one frees the blocks.
    void Release(size_t count = 1) noexcept {
        if (count != 0 && m_refs.fetch_sub(count, std::memory_order_acq_rel) == count) {
            Destroy();
        }
    }

    // The memory of a node destroyed in place: marked unusable under AddressSanitizer, so a
    // use after its deletion is caught as with a freed heap block.
    static void Poison(const void* block, size_t size) noexcept;
    // The bytes of the chunks the arenas of the process hold outside the heap (their big ones).
    static size_t GetMappedBytes() noexcept;
    static void Unpoison(const void* block, size_t size) noexcept;

private:
    static constexpr size_t kAlign = alignof(std::max_align_t) < 8 ? alignof(std::max_align_t) : 8;
    // References handed to new nodes are taken from the shared count this many at a time, so a
    // load makes one atomic update per batch, not per node.
    static constexpr size_t kRefBatch = 4096;

    struct SChunk {
        SChunk* next;
        size_t size;
    };

    CXMLArena() = default;
    ~CXMLArena() = default;
    void* AllocateSlow(size_t size) noexcept;
    void Destroy() noexcept;

    std::atomic<size_t> m_refs{1};
    // References already counted in m_refs and not yet given to a node (owner's thread only).
    size_t m_spareRefs = 0;
    char* m_cursor = nullptr;
    char* m_end = nullptr;
    SChunk* m_chunks = nullptr;
    size_t m_chunkBytes = 0; // the shared chunks' bytes, not those of blocks of their own
};

inline void CXMLArena::Adopt(CXMLNode* node) noexcept {
    if (m_spareRefs == 0) {
        m_refs.fetch_add(kRefBatch, std::memory_order_relaxed);
        m_spareRefs = kRefBatch;
    }
    --m_spareRefs;
    node->m_arena = this;
}
