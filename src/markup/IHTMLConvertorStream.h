// IHTMLConvertorStream: where the HTML converter delivers the finished note markup.
#pragma once

#include <cstdint>

class CHTMLConvertor;

class IHTMLConvertorStream {
public:
    virtual ~IHTMLConvertorStream() = default;
    // Takes count UTF-8 bytes; false when they could not be kept (the stream then sets the
    // converter's error).
    virtual bool Write(CHTMLConvertor* convertor, const uint8_t* bytes, uint32_t count) = 0;
};
