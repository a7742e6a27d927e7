// CBufferStream: an IStream over a CBuffer, used to hand in-memory images to decoders.
#pragma once

#include "base/Buffer.h"
#include "platform/com/Stream.h"

#include <atomic>
#include <cstdint>

// Created with one reference (new CBufferStream, then CComPtr::Attach); deleted by the Release
// that takes the count to 0. The position is a 32-bit byte offset and may stand past the end.
class CBufferStream final : public IStream {
public:
    CBufferStream() = default;
    CBufferStream(const CBufferStream&) = delete;
    CBufferStream& operator=(const CBufferStream&) = delete;

    // The bytes behind the stream; fill it before handing the stream out.
    CBuffer& GetBuffer() { return m_buffer; }
    uint32_t GetPosition() const { return m_position; }

    // IUnknown, ISequentialStream and IStream are the interfaces answered.
    HRESULT QueryInterface(REFIID iid, void** object) override;
    uint32_t AddRef() override;
    uint32_t Release() override;

    // S_FALSE when fewer than count bytes remained (a position past the end reads 0 bytes).
    HRESULT Read(void* data, uint32_t count, uint32_t* read) override;
    // Extends the length when the write reaches past it, zero-filling any gap between the old
    // end and the position; E_OUTOFMEMORY (nothing changed) when the buffer cannot grow or the
    // end would pass 32 bits.
    HRESULT Write(const void* data, uint32_t count, uint32_t* written) override;
    // STG_E_INVALIDFUNCTION (position unchanged) for an unknown origin or a result outside
    // 0..0xFFFFFFFF.
    HRESULT Seek(int64_t offset, uint32_t origin, uint64_t* position) override;
    // STG_E_INVALIDFUNCTION above 32 bits; growth zero-fills; E_OUTOFMEMORY when it cannot grow.
    HRESULT SetSize(uint64_t size) override;
    // Reads in blocks of 4096 bytes into target's Write until count bytes or a short block;
    // returns the first failure of either side (E_POINTER for a null target). read receives the
    // bytes read, written the bytes target reported written.
    HRESULT CopyTo(IStream* target, uint64_t count, uint64_t* read, uint64_t* written) override;
    // A memory stream has nothing to commit, revert, lock or clone: E_NOTIMPL.
    HRESULT Commit(uint32_t flags) override;
    HRESULT Revert() override;
    HRESULT LockRegion(uint64_t offset, uint64_t count, uint32_t lockType) override;
    HRESULT UnlockRegion(uint64_t offset, uint64_t count, uint32_t lockType) override;
    // No name, type STGTY_STREAM, size the length, other fields 0; S_OK even for a null stat.
    HRESULT Stat(STATSTG* stat, uint32_t flags) override;
    HRESULT Clone(IStream** clone) override;

private:
    ~CBufferStream() = default;

    // Sets the length, zero-filling what it adds; false (unchanged) when the buffer cannot grow.
    bool Resize(uint32_t length);

    std::atomic<uint32_t> m_refs{1};
    CBuffer m_buffer;
    uint32_t m_position = 0;
};
