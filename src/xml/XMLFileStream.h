// CXMLFileStream: the file behind SaveToFile; writes bytes as given or converts UTF-16 text to
// UTF-8 on the way out.
#pragma once

#include "base/Buffer.h"
#include "xml/File.h"
#include "xml/XMLStream.h"

class CXMLFileStream final : public IXMLStream, public CFile {
public:
    enum : uint32_t {
        Raw = 0x1, // write the bytes unchanged; otherwise they are UTF-16 code units
    };

    explicit CXMLFileStream(uint32_t flags = 0) : m_flags(flags) {}

    bool Read(void* buffer, uint32_t count, uint32_t* read) override;
    // In converting mode count is a byte count of UTF-16 text (an odd last byte is ignored) and
    // written receives the UTF-8 bytes written.
    bool Write(const void* buffer, uint32_t count, uint32_t* written) override;
    bool Seek(int64_t offset, uint32_t origin, uint64_t* newPosition) override;
    bool SetSize(uint64_t size) override;
    bool GetSize(uint64_t* size) override;
    bool GetPosition(uint64_t* position) override;
    bool Flush() override;
    std::u16string GetName() override;
    std::u16string GetErrorText() override;

private:
    uint32_t m_flags;
    CBuffer m_scratch;
};
