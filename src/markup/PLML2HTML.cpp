// CPLML2HTML: renders note markup as an XHTML page.
#include "markup/PLML2HTML.h"

#include "markup/PLMLConvertor.h"
#include "platform/Format.h"

namespace {

// Renders the events of a note conversion as an XHTML page, written through the converter piece by
// piece as they arrive. Head, media, to-dos, encrypted blocks and anchors are first offered to the
// policy, if there is one; its HTML goes out unescaped in place of the default. Encrypted blocks
// are the exception to direct writing: their text is gathered between start and end event and
// becomes one image. The to-do and block counters live as long as the object and are not reset at
// the start of a note.
constexpr char kDocType[] = "<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Transitional//EN\" "
                            "\"http://www.w3.org/TR/xhtml1/DTD/xhtml1-transitional.dtd\">";
constexpr char kDefaultHead[] =
    "<head>\n<meta http-equiv=\"Content-Type\" content=\"application/xhtml+xml; "
    "charset=utf-8\"/>\n<meta name=\"generator\" content=\"Pennloft\"/>\n</head>\n";
constexpr char16_t kOctetStream[] = u"application/octet-stream";

bool IsStart(uint32_t flags) {
    return (flags & CPLMLConvertor::kEventEnd) == 0;
}

} // namespace

uint32_t CPLML2HTML::GetRouting(CPLMLConvertor*) {
    // Text is not requested here, because OnCrypt switches kRouteText on just for the span of a
    // block.
    return CPLMLConvertor::kRouteAnchor;
}

void CPLML2HTML::OnNote(CPLMLConvertor* convertor, const CPLMLAttributeMap& attributes,
                        uint32_t flags) {
    if (!IsStart(flags)) {
        convertor->WriteRaw("</body>\n</html>\n");
        return;
    }
    convertor->WriteRaw(kDocType);
    convertor->WriteRaw("<html>\n");
    std::u16string head;
    if (m_policy && m_policy->OverrideHead(attributes, head)) {
        convertor->WriteText(head);
    } else {
        convertor->WriteRaw(kDefaultHead);
    }
    // The note's attributes move to body, which stays open until the end event closes it.
    convertor->WriteElement(u"body", attributes, 0);
}

void CPLML2HTML::OnMedia(CPLMLConvertor* convertor, const CPLMLAttributeMap& attributes,
                         uint32_t flags) {
    if (!IsStart(flags)) {
        return;
    }
    std::u16string type;
    if (auto found = attributes.find(u"type"); found != attributes.end()) {
        type = found->second;
    }
    if (type.empty()) {
        // The fallback type reaches only the default img; the policy sees the attributes as they
        // came.
        type = kOctetStream;
    }
    std::u16string html;
    if (m_policy && m_policy->OverrideMedia(attributes, html)) {
        convertor->WriteText(html);
        return;
    }
    auto hash = attributes.find(u"hash");
    // With no hash there is no address to write, so the element leaves no output.
    if (hash == attributes.end()) {
        return;
    }
    convertor->WriteRaw("<img src=\"");
    convertor->WriteEscaped(hash->second);
    convertor->WriteRaw("\" type=\"");
    convertor->WriteEscaped(type);
    convertor->WriteRaw("\"");
    // The rest is written from a copy without hash and type, since repeating type in one tag would
    // make the XHTML ill-formed.
    CPLMLAttributeMap rest = attributes;
    rest.erase(u"hash");
    rest.erase(u"type");
    convertor->WriteAttributes(rest);
    convertor->WriteRaw("/>");
}

void CPLML2HTML::OnTodo(CPLMLConvertor* convertor, const CPLMLAttributeMap& attributes,
                        uint32_t flags) {
    if (!IsStart(flags)) {
        return;
    }
    auto found = attributes.find(u"checked");
    // Only the exact value "true" counts as checked; "TRUE", "1" or a missing attribute give
    // check0.
    bool checked = found != attributes.end() && found->second == u"true";
    ++m_todoCount;
    std::u16string html;
    // The policy may renumber; later to-dos count on from its number.
    if (m_policy && m_policy->OverrideTodo(attributes, html, m_todoCount, checked)) {
        convertor->WriteText(html);
        return;
    }
    // A checked third to-do gives check1:3. A number changed by a policy that then declines is
    // used here too.
    convertor->WriteText(Format(u"<img src=\"pl-resource://database/check%u:%u\"/>",
                                checked ? 1u : 0u, m_todoCount));
}

void CPLML2HTML::OnCrypt(CPLMLConvertor* convertor, const CPLMLAttributeMap& attributes,
                         uint32_t flags) {
    if (IsStart(flags)) {
        ++m_cryptCount;
        convertor->m_routing |= CPLMLConvertor::kRouteText;
        m_crypt = attributes;
        // emplace keeps a value the element already has, so these are defaults only.
        m_crypt.emplace(u"cipher", u"RC2");
        m_crypt.emplace(u"length", u"64");
        m_inCrypt = true;
        return;
    }
    convertor->m_routing &= ~uint32_t(CPLMLConvertor::kRouteText);
    // The cipher text may arrive in pieces (split at references); the block is one image.
    if (m_inCrypt && !m_cryptText.empty()) {
        // Being a reference, a number set by the policy carries over: after 10 the next block is
        // 11.
        uint32_t& number = m_cryptCount;
        std::u16string html;
        if (m_policy && m_policy->OverrideCrypt(m_crypt, html, number, m_cryptText)) {
            convertor->WriteText(html);
        } else {
            convertor->WriteText(
                Format(u"<img src=\"pl-resource://database/pprotect:%u\"/>", number));
        }
    }
    m_crypt.clear();
    m_cryptText.clear();
    m_inCrypt = false;
}

void CPLML2HTML::OnText(CPLMLConvertor* convertor, const std::u16string& text, uint32_t) {
    if (m_inCrypt) {
        m_cryptText += text;
        return;
    }
    convertor->WriteEscaped(text);
}

void CPLML2HTML::OnAnchor(CPLMLConvertor* convertor, const CPLMLAttributeMap& attributes,
                          uint32_t flags) {
    if (!IsStart(flags)) {
        convertor->WriteRaw("</a>");
        return;
    }
    std::u16string html;
    // The policy replaces only the start tag. The end event still writes the closing tag, so its
    // HTML has to leave an a element open.
    if (m_policy && m_policy->OverrideAnchor(attributes, html)) {
        convertor->WriteText(html);
        return;
    }
    convertor->WriteElement(u"a", attributes, 0);
}
