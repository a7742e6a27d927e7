// CXHTMLRepair: makes libtidy's XHTML readable by the XML loader where libtidy copies constructs
// through that XML has no place for. It only removes what the converter would drop anyway and
// escapes stray "<"; what is left is still loaded and judged by the converter alone.
#pragma once

#include <cstdint>
#include <vector>

class CXHTMLRepair {
public:
    // Leaves out processing instructions (libtidy writes "<? x>" as "<? x?>", which has no
    // target), server-side blocks ("<% %>"), marked sections other than CDATA ("<![if x]>")
    // and bogus declarations, and writes "&lt;" for a "<" inside an attribute value or one that
    // starts none of these; a surrogate code point written as UTF-8 becomes U+FFFD. True when
    // xhtml changed; an empty text stays empty.
    static bool Repair(std::vector<uint8_t>& xhtml);
};
