// CHTMLTidyDocument: the libtidy document of one clean-up, which collects libtidy's reports as
// text lines instead of letting libtidy print them.
#pragma once

#include "markup/Tidy.h"

#include <string>
#include <vector>

class CHTMLTidyDocument : public Tidy::Document {
public:
    explicit CHTMLTidyDocument(std::vector<std::u16string>& messages) : m_messages(messages) {}

    // Appends "line=L column=C text\n" to the messages; always false (libtidy prints nothing).
    bool OnMessage(TidyReportLevel level, uint32_t line, uint32_t column,
                   const char* message) override;

private:
    std::vector<std::u16string>& m_messages;
};
