// IPLMLConvertorStream: where the note-markup-to-HTML converter delivers its HTML bytes.
#pragma once

#include <cstdint>

class CPLMLConvertor;

class IPLMLConvertorStream {
public:
    virtual ~IPLMLConvertorStream() = default;
    // Takes count UTF-8 bytes; false when they could not be kept (the stream then sets the
    // converter's error).
    virtual bool Write(CPLMLConvertor* convertor, const uint8_t* bytes, uint32_t count) = 0;
};
