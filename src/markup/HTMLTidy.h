// CHTMLTidy: cleans clipped HTML into well-formed XHTML with HTML Tidy and keeps the
// diagnostics of the clean-up.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// Where the text libtidy reads stands in a larger page: reports on the text before (line, column)
// are left out, and the others are moved so that this place reads as (pageLine, pageColumn).
// The default keeps every report as it is.
struct CTidyReportOrigin {
    uint32_t line = 1;
    uint32_t column = 1;
    uint32_t pageLine = 1;
    uint32_t pageColumn = 1;
};

class CHTMLTidy {
public:
    // Cleans html, NUL-terminated UTF-8 read up to its first NUL, into XHTML in out (UTF-8, no
    // NUL). True when the text could be cleaned, also with warnings and recoverable errors;
    // false when libtidy could not be set up or found a severe error, and out is then of no use.
    // Either way m_messages holds one line per diagnostic of this call, in report order.
    bool TidyUp(std::vector<uint8_t>& out, const char* html);
    // The same for length bytes of html, of which only those before the first NUL are read;
    // libtidy reads them where they are, without a terminated copy.
    bool TidyUp(std::vector<uint8_t>& out, const char* html, size_t length);

    // Called once libtidy has read the whole page, before the cleaned document is written: from
    // then on the page is not read again, and its owner may free or pack it.
    std::function<void()> m_pageRead;

    // "line=L column=C text\n" per diagnostic of the last TidyUp.
    std::vector<std::u16string> m_messages;
    // Applied to the reports of TidyUp.
    CTidyReportOrigin m_origin;
};
