// CHTMLToBuffer: collects the note markup in a CBuffer.
#include "markup/HTMLToBuffer.h"

#include "markup/HTMLConvertor.h"

bool CHTMLToBuffer::Write(CHTMLConvertor* convertor, const uint8_t* bytes, uint32_t count) {
    if (m_buffer.Append(bytes, count)) {
        return true;
    }
    if (convertor != nullptr) {
        convertor->m_error = CHTMLConvertor::kErrorStream;
    }
    return false;
}
