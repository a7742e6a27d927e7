// libtidy document and sink wrappers.
#include "markup/Tidy.h"

#include <cstddef>
#include <cstdlib>

namespace Tidy {

namespace {

// Room before each block for its links, keeping the block as aligned as malloc's.
constexpr size_t kBlockHeader = alignof(std::max_align_t);

} // namespace

// The document goes first, because tidyRelease hands its blocks back through Free, which unlinks
// each from the ring. What is still linked afterwards was never freed by libtidy.
Document::~Document() {
    if (m_doc)
        tidyRelease(m_doc);
    Block& blocks = m_allocator.blocks;
    // The ring is empty when the sentinel points to itself. Only next is kept up here, since
    // nothing reads prev any more.
    while (blocks.next != &blocks) {
        Block* block = blocks.next;
        blocks.next = block->next;
        std::free(block);
    }
}

void* TIDY_CALL Document::Alloc(TidyAllocator* self, size_t size) {
    auto* block = static_cast<Block*>(std::malloc(kBlockHeader + size));
    if (!block)
        return nullptr;
    // The cast holds because base is the first member of Allocator, so both share one address.
    Block& blocks = reinterpret_cast<Allocator*>(self)->blocks;
    block->prev = &blocks;
    block->next = blocks.next;
    blocks.next->prev = block;
    blocks.next = block;
    // libtidy sees only the address past the header: with a 16-byte header, a block at 0x1000 is
    // handed out as 0x1010, and Realloc and Free subtract the 16 again.
    return reinterpret_cast<char*>(block) + kBlockHeader;
}

void* TIDY_CALL Document::Realloc(TidyAllocator* self, void* data, size_t size) {
    if (!data)
        return Alloc(self, size);
    auto* block = reinterpret_cast<Block*>(static_cast<char*>(data) - kBlockHeader);
    // The neighbours are read before realloc, which may free the old block. The links inside the
    // block move with its bytes, so only the neighbours need the new address.
    Block* prev = block->prev;
    Block* next = block->next;
    auto* moved = static_cast<Block*>(std::realloc(block, kBlockHeader + size));
    if (!moved)
        return nullptr; // the old block stays linked and valid
    prev->next = moved;
    next->prev = moved;
    return reinterpret_cast<char*>(moved) + kBlockHeader;
}

void TIDY_CALL Document::Free(TidyAllocator*, void* data) {
    if (!data)
        return;
    auto* block = reinterpret_cast<Block*>(static_cast<char*>(data) - kBlockHeader);
    // The sentinel guarantees a neighbour on both sides, so no list head is needed.
    block->prev->next = block->next;
    block->next->prev = block->prev;
    std::free(block);
}

void TIDY_CALL Document::Panic(TidyAllocator*, ctmbstr) {
    // libtidy cannot go on without the memory it asked for, and cannot unwind an exception.
    std::abort();
}

bool Document::Create() {
    if (m_doc)
        return true;
    // Static, because the allocator keeps a pointer to the table for the document's whole life.
    static const TidyAllocatorVtbl vtbl = {Alloc, Realloc, Free, Panic};
    m_allocator.base.vtbl = &vtbl;
    m_doc = tidyCreateWithAllocator(&m_allocator.base);
    if (!m_doc)
        return false;
    tidySetAppData(m_doc, this);
    tidySetReportFilter(m_doc, ReportFilter);
    return true;
}

bool Document::OnMessage(TidyReportLevel, uint32_t, uint32_t, const char*) {
    return false;
}

Bool TIDY_CALL Document::ReportFilter(TidyDoc doc, TidyReportLevel level, uint line, uint col,
                                      ctmbstr message) {
    auto* self = static_cast<Document*>(tidyGetAppData(doc));
    if (!self)
        return no;
    return self->OnMessage(level, line, col, message) ? yes : no;
}

Sink::Sink() {
    tidyInitSink(&m_sink, this, PutByteThunk);
}

void TIDY_CALL Sink::PutByteThunk(void* sinkData, byte bt) {
    static_cast<Sink*>(sinkData)->PutByte(bt);
}

} // namespace Tidy
