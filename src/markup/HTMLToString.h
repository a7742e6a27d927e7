// CHTMLToString: a converter stream that collects the note markup in an 8-bit string.
#pragma once

#include "markup/IHTMLConvertorStream.h"

#include <string>

class CHTMLToString : public IHTMLConvertorStream {
public:
    // Appends the bytes; always true.
    bool Write(CHTMLConvertor* convertor, const uint8_t* bytes, uint32_t count) override;

    const std::string& GetString() const { return m_text; }
    std::string& GetString() { return m_text; }

private:
    std::string m_text;
};
