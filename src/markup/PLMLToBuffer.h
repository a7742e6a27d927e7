// CPLMLToBuffer: a stream of the note-markup-to-HTML converter that collects the HTML in a CBuffer.
#pragma once

#include "base/Buffer.h"
#include "markup/IPLMLConvertorStream.h"

class CPLMLToBuffer : public IPLMLConvertorStream {
public:
    // Appends the bytes; a count of 0 is true. When the buffer cannot grow: the converter's
    // error becomes 1, nothing is appended and the result is false.
    bool Write(CPLMLConvertor* convertor, const uint8_t* bytes, uint32_t count) override;

    const CBuffer& GetBuffer() const { return m_buffer; }
    CBuffer& GetBuffer() { return m_buffer; }

private:
    CBuffer m_buffer;
};
