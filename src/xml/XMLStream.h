// IXMLStream: the byte target the node writers write to (CXMLFileStream is the implementation).
#pragma once

#include <cstdint>
#include <string>

class IXMLStream {
public:
    // Each operation returns false on failure; GetErrorText then says why.
    virtual bool Read(void* buffer, uint32_t count, uint32_t* read) = 0;
    virtual bool Write(const void* buffer, uint32_t count, uint32_t* written) = 0;
    // origin: 0 from the start, 1 from the current position, 2 from the end.
    virtual bool Seek(int64_t offset, uint32_t origin, uint64_t* newPosition) = 0;
    virtual bool SetSize(uint64_t size) = 0;
    virtual bool GetSize(uint64_t* size) = 0;
    virtual bool GetPosition(uint64_t* position) = 0;
    virtual bool Flush() = 0;
    virtual std::u16string GetName() = 0;
    virtual std::u16string GetErrorText() = 0;

protected:
    // Streams are never deleted through this interface.
    ~IXMLStream() = default;
};
