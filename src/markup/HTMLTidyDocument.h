// CHTMLTidyDocument: the libtidy document of one clean-up, which collects libtidy's reports as
// text lines instead of letting libtidy print them.
#pragma once

#include "markup/HTMLTidy.h"
#include "markup/Tidy.h"

#include <string>
#include <vector>

class CHTMLTidyDocument : public Tidy::Document {
public:
    CHTMLTidyDocument(std::vector<std::u16string>& messages, const CTidyReportOrigin& origin = {})
        : m_messages(messages), m_origin(origin) {}

    // Appends "line=L column=C text\n" to the messages, placed by the origin; always false
    // (libtidy prints nothing).
    bool OnMessage(TidyReportLevel level, uint32_t line, uint32_t column,
                   const char* message) override;

private:
    std::vector<std::u16string>& m_messages;
    CTidyReportOrigin m_origin;
};
