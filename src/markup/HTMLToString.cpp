// CHTMLToString: collects the note markup in a string.
#include "markup/HTMLToString.h"

bool CHTMLToString::Write(CHTMLConvertor*, const uint8_t* bytes, uint32_t count) {
    if (count != 0) {
        m_text.append(reinterpret_cast<const char*>(bytes), count);
    }
    return true;
}
