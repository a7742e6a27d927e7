// CPLMLParserCallback: routes the parser's events for the note-markup-to-HTML converter.
#include "markup/PLMLParserCallback.h"

#include "markup/PLMLConvertor.h"
#include "markup/PLMLDispatchTable.h"
#include "xml/XMLParser.h"

namespace {
// The parser state after the "/" of an empty-element tag, in which it reports the element end.
constexpr int32_t kStateEmptyElementEnd = 5;
} // namespace

CPLMLParserCallback::CPLMLParserCallback(CPLMLConvertor& convertor, uint32_t extraFlags)
    : m_convertor(convertor), m_extraFlags(extraFlags) {
    m_convertor.m_routing =
        m_convertor.m_callback ? m_convertor.m_callback->GetRouting(&m_convertor) : 0;
}

bool CPLMLParserCallback::OnElementBegin(CXMLParser&) {
    m_attributes.clear();
    return true;
}

bool CPLMLParserCallback::OnAttributeName(CXMLParser& parser) {
    m_attributeName.assign(parser.GetCurrentText());
    return true;
}

bool CPLMLParserCallback::OnAttributeValue(CXMLParser& parser) {
    // The first of two equal names stays.
    m_attributes.emplace(m_attributeName, std::u16string(parser.GetCurrentText()));
    return true;
}

bool CPLMLParserCallback::OnStartTagEnd(CXMLParser& parser) {
    m_open.emplace_back(parser.GetCurrentText());
    Dispatch(m_open.back(), m_extraFlags);
    m_attributes.clear();
    return true;
}

bool CPLMLParserCallback::OnElementEnd(CXMLParser& parser) {
    if (m_open.empty() || m_open.back() != parser.GetCurrentText()) {
        return false; // an end tag that closes no open element, or another one
    }
    m_open.pop_back();
    uint32_t flags = CPLMLConvertor::kEventEnd;
    if (parser.GetState() == kStateEmptyElementEnd) {
        flags |= CPLMLConvertor::kEventEmpty;
    }
    m_attributes.clear();
    Dispatch(std::u16string(parser.GetCurrentText()), flags);
    return true;
}

bool CPLMLParserCallback::OnContent(CXMLParser& parser) {
    std::u16string_view text = parser.GetCurrentText();
    if (text.empty()) {
        return true;
    }
    if ((m_convertor.m_routing & CPLMLConvertor::kRouteText) && m_convertor.m_callback) {
        m_convertor.m_callback->OnText(&m_convertor, std::u16string(text), m_extraFlags);
    } else {
        m_convertor.WriteEscaped(text);
    }
    return true;
}

bool CPLMLParserCallback::OnUnknownEntity(CXMLParser&) {
    // The parser hands the rest of the reference on as character data, so an unknown named
    // reference reaches the HTML as it was written.
    if (m_convertor.m_callback) {
        m_convertor.WriteRaw("&");
    }
    return true;
}

bool CPLMLParserCallback::OnBadCharRef(CXMLParser& parser) {
    return OnUnknownEntity(parser);
}

bool CPLMLParserCallback::OnCData(CXMLParser& parser) {
    std::u16string_view text = parser.GetCurrentText();
    if (text.empty()) {
        return true;
    }
    if ((m_convertor.m_routing & CPLMLConvertor::kRouteCData) && m_convertor.m_callback) {
        m_convertor.m_callback->OnCDataText(&m_convertor, std::u16string(text), m_extraFlags);
    } else {
        // A CDATA section is text: written unescaped it would turn into markup.
        m_convertor.WriteEscaped(text);
    }
    return true;
}

void CPLMLParserCallback::Dispatch(const std::u16string& name, uint32_t flags) {
    const bool isEnd = (flags & CPLMLConvertor::kEventEnd) != 0;
    const CPLMLAttributeMap& attributes = isEnd ? m_noAttributes : m_attributes;
    IPLMLConvertorCallback* callback = m_convertor.m_callback;
    if (const detail::PLMLDispatchEntry* entry = detail::FindPLMLDispatch(name)) {
        if (entry->routingBit == 0 || (m_convertor.m_routing & entry->routingBit)) {
            if (callback) {
                (callback->*(entry->routine))(&m_convertor, attributes, flags);
            }
            return;
        }
        if (entry->fallback == detail::PLMLFallback::StartOnly && isEnd) {
            return;
        }
        m_convertor.WriteElement(name, attributes, flags);
        return;
    }
    if ((m_convertor.m_routing & CPLMLConvertor::kRouteElement) && callback) {
        callback->OnElement(&m_convertor, name, attributes, flags);
        return;
    }
    m_convertor.WriteElement(name, attributes, flags);
}
