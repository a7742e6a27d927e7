// CPLMLConvertor: streams note markup (PLML) through the XML parser and writes HTML for every
// event, handing the note-specific elements to a conversion callback. No node tree is built.
#pragma once

#include "base/Buffer.h"
#include "markup/IPLMLConvertorCallback.h"

#include <cstdint>
#include <string_view>

class IPLMLConvertorStream;

class CPLMLConvertor {
public:
    // Routing bits: a set bit sends that kind of event to the callback instead of the generic
    // writer. pl-note, pl-media, pl-crypt and pl-todo always go to the callback.
    enum : uint32_t {
        kRouteBreak = 0x1,
        kRouteRule = 0x2,
        kRouteTable = 0x4,
        kRouteAnchor = 0x8,
        kRouteElement = 0x10, // every other element without a fixed route
        kRouteText = 0x100,
        kRouteCData = 0x200,
    };
    // Event flags passed with element events.
    enum : uint32_t {
        kEventEnd = 0x100,   // the end of the element
        kEventEmpty = 0x200, // with kEventEnd: the element had the empty-element form
    };
    // Values of m_error.
    enum : int32_t { kErrorNone = 0, kErrorStream = 1 };

    // The stream is required and not owned; the callback may be null (the note-specific
    // elements are then left out and everything else is written generically).
    CPLMLConvertor(IPLMLConvertorStream* stream, IPLMLConvertorCallback* callback)
        : m_stream(stream), m_callback(callback) {}

    // Converts length bytes of UTF-8 (up to the first NUL when length is -1); true when the
    // whole input was parsed and written. Malformed input stops the parse: false, with the HTML
    // written so far in the stream.
    bool Convert(const char* plml, int32_t length, uint32_t extraFlags);

    // Writers for callbacks. Each returns false when the stream refused the bytes.
    // Bytes as they stand.
    bool WriteRaw(std::string_view bytes);
    // UTF-16 text in UTF-8, unescaped.
    bool WriteText(std::u16string_view text);
    // UTF-16 text in UTF-8 with <, >, & and the double quote escaped (not the apostrophe).
    bool WriteEscaped(std::u16string_view text);
    // A generic start tag ("<name a="v">") with the attributes in map order, or an end tag
    // ("</name>") when flags has kEventEnd.
    bool WriteElement(std::u16string_view name, const CPLMLAttributeMap& attributes,
                      uint32_t flags);
    // The attributes alone, each as a space, the name, "=" and the escaped value in quotes.
    bool WriteAttributes(const CPLMLAttributeMap& attributes);

    IPLMLConvertorStream* m_stream = nullptr;
    IPLMLConvertorCallback* m_callback = nullptr;
    uint32_t m_routing = 0;
    int32_t m_error = kErrorNone;

private:
    CBuffer m_scratch; // UTF-8 of the text being written
};
