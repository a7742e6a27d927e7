// The import sanitiser for ready-made notes.
#include "markup/ExportSanitizer.h"
#include "markup/CharClass.h"

#include "base/Base64.h"
#include "base/Buffer.h"
#include "base/Md5.h"
#include "base/Utf8.h"
#include "markup/HTMLConvertor.h"
#include "markup/HTMLToBuffer.h"
#include "markup/PLML2HTML.h"
#include "markup/PLMLConvertor.h"
#include "markup/PLMLToBuffer.h"
#include "xml/XMLCData.h"
#include "xml/XMLContent.h"
#include "xml/XMLElement.h"

#include <cstdint>
#include <optional>
#include <string>

namespace {

constexpr char16_t kOctetStream[] = u"application/octet-stream";

// White space as the C library classifies it in the "C" locale.
bool IsCSpace(char16_t ch) {
    return charclass::Is(ch, charclass::kCSpace);
}

// Decodes base64 that may be broken into chunks at white space, each chunk on its own. False
// when a chunk decodes to nothing, or when a non-empty text yields no bytes at all.
bool DecodeChunkedBase64(std::u16string_view text, CBuffer& out) {
    bool any = false;
    size_t at = 0;
    while (at < text.size()) {
        while (at < text.size() && IsCSpace(text[at])) {
            ++at;
        }
        size_t end = at;
        while (end < text.size() && !IsCSpace(text[end])) {
            ++end;
        }
        if (end > at) {
            if (!Base64Decode(text.data() + at, int32_t(end - at), out)) {
                return false;
            }
            any = true;
        }
        at = end;
    }
    return any;
}

void AddResource(const CXMLElement& resource, CExportResourceMap& resources) {
    const CXMLElement* attributes = resource.FindChild(u"resource-attributes");
    const CXMLElement* urlElement = attributes ? attributes->FindChild(u"source-url") : nullptr;
    std::u16string url;
    if (!urlElement || !urlElement->GetText(url)) {
        return;
    }
    std::u16string mime;
    const CXMLElement* mimeElement = resource.FindChild(u"mime");
    if (!mimeElement || !mimeElement->GetText(mime)) {
        mime = kOctetStream;
    }
    const CXMLElement* data = resource.FindChild(u"data");
    std::u16string encoding;
    if (!data || !data->GetAttribute(u"encoding", encoding) || encoding != u"base64") {
        return;
    }
    CBuffer bytes;
    const CXMLContent* text = data->GetNthContent(0);
    if (text && !text->GetText().empty() && !DecodeChunkedBase64(text->GetText(), bytes)) {
        return;
    }
    resources.emplace(std::move(url),
                      std::make_pair(MD5Hex(bytes.GetData(), bytes.GetLength()), std::move(mime)));
}

} // namespace

bool CPLMLConvertorExportSanitizerCallback::OverrideMedia(const CPLMLAttributeMap& media,
                                                          std::u16string&) {
    auto hash = media.find(u"hash");
    auto type = media.find(u"type");
    if (hash != media.end() && type != media.end()) {
        m_resources->emplace(hash->second, std::make_pair(hash->second, type->second));
    }
    return false;
}

IHTMLConvertorCallback::ImageAnswer
CHTMLConvertorExportSanitizerCallback::ResolveImage(const std::u16string& url) {
    auto found = m_resources->find(url);
    if (found == m_resources->end()) {
        return {};
    }
    return {kReplace, found->second.first, found->second.second};
}

void BuildExportResourceMap(const CXMLElement& note, CExportResourceMap& resources) {
    for (const CXMLNode* child : note.GetChildren()) {
        const CXMLElement* resource = child->AsElement();
        if (resource && resource->IsNamed(u"resource")) {
            AddResource(*resource, resources);
        }
    }
}

namespace {

// At most this many rounds of markup -> HTML -> markup for one note.
constexpr int kMaxRounds = 4;

// One round: the note markup rendered as HTML and converted back; nothing when either fails.
std::optional<std::string> SanitizeRound(const std::string& markup,
                                         CExportResourceMap& resources) {
    if (markup.size() > INT32_MAX) {
        return std::nullopt;
    }
    CPLMLToBuffer html;
    CPLMLConvertorExportSanitizerCallback renderPolicy(resources);
    CPLML2HTML renderer(&renderPolicy);
    CPLMLConvertor toHtml(&html, &renderer);
    if (!toHtml.Convert(markup.data(), int32_t(markup.size()), 0)) {
        return std::nullopt;
    }
    CHTMLToBuffer plml;
    CHTMLConvertorExportSanitizerCallback convertPolicy(resources);
    CHTMLConvertor toPlml(&plml, &convertPolicy);
    const CBuffer& htmlBytes = html.GetBuffer();
    if (htmlBytes.GetLength() > INT32_MAX) {
        return std::nullopt;
    }
    if (!toPlml.Convert(reinterpret_cast<const char*>(htmlBytes.GetData()),
                        int32_t(htmlBytes.GetLength()), 0)) {
        return std::nullopt;
    }
    const CBuffer& plmlBytes = plml.GetBuffer();
    return std::string(reinterpret_cast<const char*>(plmlBytes.GetData()), plmlBytes.GetLength());
}

} // namespace

bool SanitizeNote(CXMLElement& note) {
    CExportResourceMap resources;
    BuildExportResourceMap(note, resources);
    CXMLElement* content = note.FindChild(u"content");
    CXMLCData* cdata = content ? content->GetNthCData(0) : nullptr;
    if (!cdata) {
        return false;
    }
    std::optional<std::string> first = SanitizeRound(Utf16ToUtf8(cdata->GetText()), resources);
    if (!first) {
        return false;
    }
    std::string sanitized = std::move(*first);
    // What one round leaves may still change in the next (the clean-up drops an anchor that
    // lost its only attribute, then the heading it emptied): go on until a round changes
    // nothing, so that sanitising the result again changes nothing either. Every round's
    // output is converter output, so stopping early still leaves sanitised markup.
    for (int round = 1; round < kMaxRounds; ++round) {
        std::optional<std::string> again = SanitizeRound(sanitized, resources);
        if (!again || *again == sanitized) {
            break;
        }
        sanitized = std::move(*again);
    }
    std::u16string text;
    Utf8ToString(sanitized, text);
    return cdata->SetText(text);
}

void SanitizeExport(CXMLElement& exportRoot) {
    for (CXMLNode* child : exportRoot.GetChildren()) {
        CXMLElement* note = child->AsElement();
        if (note && note->IsNamed(u"note")) {
            SanitizeNote(*note);
        }
    }
}
