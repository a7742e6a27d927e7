// ISequentialStream and IStream: byte streams handed between components (images to decoders),
// with their seek origins and the STATSTG description.
#pragma once

#include "platform/com/Unknown.h"

#include <cstdint>

// Seek origins.
enum : uint32_t { STREAM_SEEK_SET = 0, STREAM_SEEK_CUR = 1, STREAM_SEEK_END = 2 };
// STATSTG types.
enum : uint32_t { STGTY_STORAGE = 1, STGTY_STREAM = 2, STGTY_LOCKBYTES = 3, STGTY_PROPERTY = 4 };
// Stat flags: STATFLAG_NONAME leaves the name out.
enum : uint32_t { STATFLAG_DEFAULT = 0, STATFLAG_NONAME = 1 };
// Commit flags and region lock types.
enum : uint32_t { STGC_DEFAULT = 0 };
enum : uint32_t { LOCK_WRITE = 1, LOCK_EXCLUSIVE = 2, LOCK_ONLYONCE = 4 };

struct STATSTG {
    char16_t* pwcsName; // null unless the stream has a name to give
    uint32_t type;      // STGTY_*
    uint64_t cbSize;    // bytes in the stream
    uint64_t mtime;     // times in 100 ns units since 1601, 0 when unknown
    uint64_t ctime;
    uint64_t atime;
    uint32_t grfMode;
    uint32_t grfLocksSupported;
    CLSID clsid;
    uint32_t grfStateBits;
    uint32_t reserved;
};

class ISequentialStream : public IUnknown {
public:
    static constexpr IID kIid{
        0x0C733A30, 0x2A1C, 0x11CE, {0xAD, 0xE5, 0x00, 0xAA, 0x00, 0x44, 0x77, 0x3A}};

    // Copies up to count bytes to data; S_FALSE when fewer were available, E_POINTER for a null
    // data. read (optional) receives the bytes copied.
    virtual HRESULT Read(void* data, uint32_t count, uint32_t* read) = 0;
    // Writes count bytes; E_POINTER for null data. written (optional) receives the bytes written.
    virtual HRESULT Write(const void* data, uint32_t count, uint32_t* written) = 0;

protected:
    ~ISequentialStream() = default;
};

class IStream : public ISequentialStream {
public:
    static constexpr IID kIid{
        0x0000000C, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

    // Moves the position by offset from origin (STREAM_SEEK_*); position (optional) receives it.
    virtual HRESULT Seek(int64_t offset, uint32_t origin, uint64_t* position) = 0;
    virtual HRESULT SetSize(uint64_t size) = 0;
    // Copies count bytes from the position to target's position.
    virtual HRESULT CopyTo(IStream* target, uint64_t count, uint64_t* read, uint64_t* written) = 0;
    virtual HRESULT Commit(uint32_t flags) = 0;
    virtual HRESULT Revert() = 0;
    virtual HRESULT LockRegion(uint64_t offset, uint64_t count, uint32_t lockType) = 0;
    virtual HRESULT UnlockRegion(uint64_t offset, uint64_t count, uint32_t lockType) = 0;
    virtual HRESULT Stat(STATSTG* stat, uint32_t flags) = 0;
    virtual HRESULT Clone(IStream** clone) = 0;

protected:
    ~IStream() = default;
};

inline constexpr IID IID_ISequentialStream = ISequentialStream::kIid;
inline constexpr IID IID_IStream = IStream::kIid;
