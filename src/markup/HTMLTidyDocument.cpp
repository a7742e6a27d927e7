// Collecting libtidy's reports.
#include "markup/HTMLTidyDocument.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace {

// libtidy quotes pieces of the page in its messages, which need not be valid UTF-8: a byte that
// does not start a valid sequence becomes U+FFFD so the rest of the message survives.
void AppendLenientUtf8(std::string_view text, std::u16string& out) {
    size_t i = 0;
    while (i < text.size()) {
        const uint8_t lead = uint8_t(text[i]);
        const size_t length = lead < 0x80                    ? 1
                              : lead >= 0xC2 && lead <= 0xDF ? 2
                              : lead >= 0xE0 && lead <= 0xEF ? 3
                              : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                             : 0;
        uint32_t value = length == 1 ? lead : lead & (0x7F >> length);
        bool valid = length != 0 && i + length <= text.size();
        for (size_t k = 1; valid && k < length; ++k) {
            const uint8_t next = uint8_t(text[i + k]);
            valid = (next & 0xC0) == 0x80;
            value = (value << 6) | (next & 0x3F);
        }
        static constexpr uint32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
        valid = valid && value >= kLeast[length] && value <= 0x10FFFF &&
                (value < 0xD800 || value > 0xDFFF);
        if (!valid) {
            out.push_back(u'\uFFFD');
            ++i;
            continue;
        }
        if (value >= 0x10000) {
            value -= 0x10000;
            out.push_back(char16_t(0xD800 + (value >> 10)));
            out.push_back(char16_t(0xDC00 + (value & 0x3FF)));
        } else {
            out.push_back(char16_t(value));
        }
        i += length;
    }
}

} // namespace

bool CHTMLTidyDocument::OnMessage(TidyReportLevel, uint32_t line, uint32_t column,
                                  const char* message) {
    // A report on no place is on the whole text: it is kept once, with the page's start.
    const CTidyReportOrigin& origin = m_origin;
    const bool pageStart = origin.line == 1 && origin.column == 1;
    if (line == 0 ? !pageStart
                  : line < origin.line || (line == origin.line && column < origin.column)) {
        return false;
    }
    std::string_view body = message != nullptr ? message : "";
    std::string head;
    if (line != 0 && !pageStart) {
        // libtidy starts its text with the place as well.
        const std::string place =
            "line " + std::to_string(line) + " column " + std::to_string(column) + " ";
        if (line == origin.line) {
            column = column - origin.column + origin.pageColumn;
        }
        line = line - origin.line + origin.pageLine;
        if (body.starts_with(place)) {
            body.remove_prefix(place.size());
            head = "line " + std::to_string(line) + " column " + std::to_string(column) + " ";
        }
    }
    head = "line=" + std::to_string(line) + " column=" + std::to_string(column) + " " + head;
    std::u16string text(head.begin(), head.end());
    AppendLenientUtf8(body, text);
    text.push_back(u'\n');
    m_messages.push_back(std::move(text));
    return false;
}
