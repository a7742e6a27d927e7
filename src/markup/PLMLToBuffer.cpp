// CPLMLToBuffer: collects the converter's HTML in a CBuffer.
#include "markup/PLMLToBuffer.h"

#include "markup/PLMLConvertor.h"

bool CPLMLToBuffer::Write(CPLMLConvertor* convertor, const uint8_t* bytes, uint32_t count) {
    if (count == 0) {
        return true;
    }
    if (m_buffer.Append(bytes, count)) {
        return true;
    }
    if (convertor) {
        convertor->m_error = CPLMLConvertor::kErrorStream;
    }
    return false;
}
