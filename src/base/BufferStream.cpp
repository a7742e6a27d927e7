// CBufferStream: reads, writes and seeks over a CBuffer.
#include "base/BufferStream.h"

#include <algorithm>
#include <cstring>

// Presents a CBuffer as a reference-counted COM stream with a single read and write position. Read
// and Write start at that position and advance it, Seek sets it, and CopyTo pulls blocks through
// Read, so it moves the position as well. Write and SetSize change the length through Resize,
// which keeps unwritten bytes at zero. The reference count is atomic, but the buffer and position
// have no lock, so threads that share a stream must take turns.
HRESULT CBufferStream::QueryInterface(REFIID iid, void** object) {
    if (object == nullptr) {
        return E_POINTER;
    }
    if (iid == IID_IUnknown || iid == IID_ISequentialStream || iid == IID_IStream) {
        *object = static_cast<IStream*>(this);
        // The pointer handed out is a new reference that the caller has to release.
        AddRef();
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

uint32_t CBufferStream::AddRef() {
    return m_refs.fetch_add(1, std::memory_order_relaxed) + 1;
}

uint32_t CBufferStream::Release() {
    // The acquire and release ordering makes what other threads did before dropping their
    // references visible to the thread that deletes the stream.
    uint32_t refs = m_refs.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (refs == 0) {
        delete this; // the buffer frees its block with it
    }
    return refs;
}

bool CBufferStream::Resize(uint32_t length) {
    uint32_t old = m_buffer.GetLength();
    if (!m_buffer.SetLength(length)) {
        return false;
    }
    if (length > old) {
        // Bytes a caller never wrote read back as zeros rather than as stale heap contents.
        std::memset(m_buffer.GetData() + old, 0, length - old);
    }
    return true;
}

HRESULT CBufferStream::Read(void* data, uint32_t count, uint32_t* read) {
    if (data == nullptr) {
        return E_POINTER;
    }
    uint32_t length = m_buffer.GetLength();
    // The position may stand past the end, where the plain subtraction would wrap to a huge count.
    uint32_t available = m_position < length ? length - m_position : 0;
    uint32_t n = std::min(count, available);
    if (n != 0) {
        std::memcpy(data, m_buffer.GetData() + m_position, n);
        m_position += n;
    }
    if (read != nullptr) {
        *read = n;
    }
    return n < count ? S_FALSE : S_OK;
}

HRESULT CBufferStream::Write(const void* data, uint32_t count, uint32_t* written) {
    if (data == nullptr) {
        return E_POINTER;
    }
    if (written != nullptr) {
        *written = 0;
    }
    // The sum is formed in 64 bits so that a write crossing the 32-bit limit is seen instead of
    // wrapping to a small offset.
    uint64_t end = uint64_t(m_position) + count;
    if (end > UINT32_MAX) {
        return E_OUTOFMEMORY;
    }
    // With length 10, position 16 and count 4 the end is 20: Resize zeroes bytes 10 to 19, then
    // the copy fills 16 to 19 and the gap stays zero.
    if (end > m_buffer.GetLength() && !Resize(uint32_t(end))) {
        return E_OUTOFMEMORY;
    }
    if (count != 0) {
        std::memmove(m_buffer.GetData() + m_position, data, count);
    }
    m_position = uint32_t(end);
    if (written != nullptr) {
        *written = count;
    }
    return S_OK;
}

HRESULT CBufferStream::Seek(int64_t offset, uint32_t origin, uint64_t* position) {
    int64_t base;
    switch (origin) {
    case STREAM_SEEK_SET:
        base = 0;
        break;
    case STREAM_SEEK_CUR:
        base = m_position;
        break;
    case STREAM_SEEK_END:
        base = m_buffer.GetLength();
        break;
    default:
        return STG_E_INVALIDFUNCTION;
    }
    // base is at most 32 bits, so only an offset near the 64-bit limits could overflow the sum.
    int64_t target;
    // With length 100, an offset of -10 from the end gives 90, while -101 gives a negative target
    // and is refused.
    if (__builtin_add_overflow(base, offset, &target) || target < 0 || target > UINT32_MAX) {
        return STG_E_INVALIDFUNCTION;
    }
    m_position = uint32_t(target);
    if (position != nullptr) {
        *position = m_position;
    }
    return S_OK;
}

HRESULT CBufferStream::SetSize(uint64_t size) {
    if (size > UINT32_MAX) {
        return STG_E_INVALIDFUNCTION;
    }
    // The position is left alone, so after a shrink it may stand past the end and Read then
    // returns 0 bytes.
    return Resize(uint32_t(size)) ? S_OK : E_OUTOFMEMORY;
}

HRESULT CBufferStream::CopyTo(IStream* target, uint64_t count, uint64_t* read, uint64_t* written) {
    uint64_t totalRead = 0;
    uint64_t totalWritten = 0;
    HRESULT hr = S_OK;
    // A null target skips the loop instead of returning at once, so that both counters are still
    // reported as 0.
    if (target == nullptr) {
        hr = E_POINTER;
    }
    uint8_t block[4096];
    while (SUCCEEDED(hr) && totalRead < count) {
        // Copying 10000 bytes with a larger count takes blocks of 4096, 4096 and 1808, and the
        // short third one ends the loop. If the data ends on a block boundary, a further read of 0
        // bytes ends it.
        uint32_t want = uint32_t(std::min<uint64_t>(sizeof block, count - totalRead));
        uint32_t got = 0;
        hr = Read(block, want, &got);
        if (FAILED(hr)) {
            break;
        }
        // Counted before the write, so when the target fails the bytes read can exceed the bytes
        // written, and the position has already moved past them.
        totalRead += got;
        if (got != 0) {
            uint32_t put = 0;
            hr = target->Write(block, got, &put);
            totalWritten += put;
        }
        if (got < want) {
            break;
        }
    }
    if (read != nullptr) {
        *read = totalRead;
    }
    if (written != nullptr) {
        *written = totalWritten;
    }
    // A short last block is the end of the data, not a failure of the copy.
    return FAILED(hr) ? hr : S_OK;
}

HRESULT CBufferStream::Commit(uint32_t) {
    return E_NOTIMPL;
}
HRESULT CBufferStream::Revert() {
    return E_NOTIMPL;
}
HRESULT CBufferStream::LockRegion(uint64_t, uint64_t, uint32_t) {
    return E_NOTIMPL;
}
HRESULT CBufferStream::UnlockRegion(uint64_t, uint64_t, uint32_t) {
    return E_NOTIMPL;
}

HRESULT CBufferStream::Stat(STATSTG* stat, uint32_t) {
    if (stat != nullptr) {
        *stat = STATSTG{};
        stat->type = STGTY_STREAM;
        stat->cbSize = m_buffer.GetLength();
    }
    return S_OK;
}

HRESULT CBufferStream::Clone(IStream** clone) {
    // Cleared so that a caller who ignores the error does not release a stale pointer.
    if (clone != nullptr) {
        *clone = nullptr;
    }
    return E_NOTIMPL;
}
