// CPLCENoteConverterCallback: binds a clipped note's images to its resources.
#include "clip/PLCENoteConverterCallback.h"

#include "base/Base64.h"
#include "base/Buffer.h"
#include "base/Md5.h"
#include "base/Utf8.h"
#include "clip/ClipLog.h"
#include "clip/PLMLHeader.h"
#include "clip/ResourceData.h"
#include "markup/HTMLConvertor.h"
#include "platform/LastError.h"
#include "xml/XMLContent.h"
#include "xml/XMLDocument.h"
#include "xml/XMLElement.h"

#include <vector>

namespace {

// The hash of a resource's data element, or empty (logged) when it cannot be had.
std::u16string HashResourceData(const CXMLElement& resource) {
    const CXMLElement* data = resource.FindChild(u"data");
    if (!data) {
        detail::ClipLog(u"Unable to locate resource data");
        return {};
    }
    bool hasText = false;
    for (const CXMLNode* child : data->GetChildren()) {
        const CXMLContent* text = child->AsContent();
        hasText = hasText || (text && !text->GetText().empty());
    }
    if (!hasText) {
        detail::ClipLog(u"Unable to obtain data element content.");
        return {};
    }
    std::string base64 = detail::DataTextWithoutLineFeeds(*data);
    if (base64.empty()) {
        detail::ClipLog(u"Unable to convert base64 buffer to ASCII.");
        return {};
    }
    CBuffer bytes;
    if (!Base64Decode(base64, bytes)) {
        detail::ClipLog(u"Unable to decode resource data: %s",
                        detail::FormatErrorCode(GetLastError()).c_str());
        return {};
    }
    return MD5Hex(bytes.GetData(), bytes.GetLength());
}

} // namespace

void CPLCENoteConverterCallback::OnReport(CHTMLConvertor* convertor, int32_t kind,
                                          const std::u16string& message) {
    if (kind != kReportValidation) {
        return;
    }
    detail::ClipLog(u"Note PLML Validation error: %s", message.c_str());
    if (convertor && !convertor->m_baseHref.empty()) {
        detail::ClipLog(u"* base href: %s", convertor->m_baseHref.c_str());
    }
    if (convertor && !convertor->m_title.empty()) {
        detail::ClipLog(u"* m_title: %s", convertor->m_title.c_str());
    }
}

int32_t CPLCENoteConverterCallback::ResolveImage(const std::u16string& url, std::u16string& hash,
                                                 std::u16string& type) {
    auto found = m_resources.find(url);
    if (found == m_resources.end()) {
        detail::ClipLog(u"Could not find note resource: \"%s\"", url.c_str());
        return kRemove;
    }
    hash = found->second.hash;
    type = found->second.mimeType;
    ++found->second.useCount;
    return kReplace;
}

bool CPLCENoteConverterCallback::BuildResourceMap(CXMLElement* note, CResourceDataStash* stash) {
    m_note = note;
    m_resources.clear();
    if (!note) {
        return true;
    }
    std::vector<CXMLElement*> dropped;
    for (CXMLNode* child : note->GetChildren()) {
        CXMLElement* resource = child->AsElement();
        if (!resource || !resource->IsNamed(u"resource")) {
            continue;
        }
        std::u16string sourceUrl;
        if (const CXMLElement* attributes = resource->FindChild(u"resource-attributes")) {
            if (const CXMLElement* url = attributes->FindChild(u"source-url")) {
                url->GetText(sourceUrl);
            } else {
                detail::ClipLog(u"Unable to locate resource source URL");
            }
        } else {
            detail::ClipLog(u"Unable to locate resource attributes");
        }
        if (sourceUrl.empty() || m_resources.count(sourceUrl)) {
            if (stash) {
                stash->Forget(resource->FindChild(u"data"));
            }
            dropped.push_back(resource);
            continue;
        }

        std::u16string mimeType;
        const CXMLElement* mime = resource->FindChild(u"mime");
        if (!mime || !mime->GetText(mimeType)) {
            detail::ClipLog(u"Unable to locate mime type of the resource");
        }
        const CBuffer* held = stash ? stash->Find(resource->FindChild(u"data")) : nullptr;
        std::u16string hash =
            held ? MD5Hex(held->GetData(), held->GetLength()) : HashResourceData(*resource);
        if (mimeType.empty() || hash.empty()) {
            continue;
        }
        CNoteResource record;
        record.sourceUrl = sourceUrl;
        record.hash = std::move(hash);
        record.mimeType = std::move(mimeType);
        record.resource = resource;
        m_resources.emplace(std::move(sourceUrl), std::move(record));
    }
    for (CXMLElement* resource : dropped) {
        note->RemoveChild(resource);
    }
    return true;
}

bool CPLCENoteConverterCallback::FixUnboundResources(std::string& plml) {
    bool anyUnbound = false;
    for (const auto& entry : m_resources) {
        anyUnbound = anyUnbound || entry.second.useCount == 0;
    }
    if (!anyUnbound) {
        return true; // nothing to add, so the markup need not be read again
    }
    CXMLDocument markup;
    if (!markup.LoadUTF8(plml, 0)) {
        detail::ClipLog(u"Unable to load PLML document");
        return false;
    }
    CXMLElement* root = markup.GetRoot();
    if (!root) {
        detail::ClipLog(u"Unable to get the root of PLML document");
        return false;
    }
    if (!root->IsNamed(u"pl-note")) {
        detail::ClipLog(u"The root of PLML document is not an 'pl-note' element");
        return false;
    }

    // Width and height come along when the clip gave them, so the note lays out the same.
    struct Dimension {
        const char16_t* name;
        const char16_t* failure;
    };
    static constexpr Dimension kDimensions[] = {
        {u"height", u"Unable to add height attribute to pl-media element"},
        {u"width", u"Unable to add width attribute to pl-media element"},
    };
    bool added = false;
    for (const auto& [url, record] : m_resources) {
        if (record.useCount != 0) {
            continue;
        }
        CXMLElement* media = root->AddElement(u"pl-media");
        if (!media) {
            detail::ClipLog(u"Unable to add new pl-media element to PLML");
            continue;
        }
        added = true;
        if (!media->AddAttribute(u"hash", record.hash)) {
            detail::ClipLog(u"Unable to add hash attribute to pl-media element");
        }
        if (!media->AddAttribute(u"type", record.mimeType)) {
            detail::ClipLog(u"Unable to add type attribute to pl-media element");
        }
        for (const Dimension& dimension : kDimensions) {
            const CXMLElement* source =
                record.resource ? record.resource->FindChild(dimension.name) : nullptr;
            std::u16string value;
            if (source) {
                source->GetAllText(value);
            }
            if (!value.empty() && !media->AddAttribute(dimension.name, value)) {
                detail::ClipLog(dimension.failure);
            }
        }
    }
    if (added) {
        CBuffer text;
        text.SetText(detail::RewrittenPLMLHeader());
        root->WriteToBuffer(text, 0, 0);
        CBuffer utf8;
        Utf16ToUtf8(text.GetText(), text.GetCharCount(), utf8);
        plml.assign(reinterpret_cast<const char*>(utf8.GetData()), utf8.GetLength());
    }
    return true;
}
