// CPLCENoteConverterCallback: binds a clipped note's images to its resources.
#include "clip/PLCENoteConverterCallback.h"

#include "base/Buffer.h"
#include "base/Utf8.h"
#include "clip/ClipLog.h"
#include "clip/ClipRecords.h"
#include "clip/PLMLHeader.h"
#include "markup/HTMLConvertor.h"
#include "platform/LastError.h"
#include "xml/XMLDocument.h"
#include "xml/XMLElement.h"

#include <vector>

namespace {

// The hash of a resource's data as its record gives it, or empty (logged) when it has none.
std::u16string RecordedHash(const CClipResource& resource) {
    // Every state but Decoded logs its reason and leads to the empty return, which
    // BuildResourceMap takes as no usable data: the resource stays in the note but gets no map
    // entry.
    switch (resource.state) {
    case EClipData::Missing:
        detail::ClipLog(u"Unable to locate resource data");
        break;
    case EClipData::NoText:
        detail::ClipLog(u"Unable to obtain data element content.");
        break;
    case EClipData::OnlyNewLine:
        detail::ClipLog(u"Unable to convert base64 buffer to ASCII.");
        break;
    case EClipData::Undecodable:
        detail::ClipLog(u"Unable to decode resource data: %s",
                        detail::FormatErrorCode(resource.decodeError).c_str());
        break;
    case EClipData::Decoded:
        return resource.hash;
    }
    return {};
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

IHTMLConvertorCallback::ImageAnswer
CPLCENoteConverterCallback::ResolveImage(const std::u16string& url) {
    auto found = m_resources.find(url);
    if (found == m_resources.end()) {
        detail::ClipLog(u"Could not find note resource: \"%s\"", url.c_str());
        return {kRemove, {}, {}};
    }
    // FixUnboundResources reads this count later: a resource still at 0 was used by no image and
    // gets its own pl-media. Two images with the same URL bring it to 2 and share one hash.
    ++found->second.useCount;
    return {kReplace, found->second.hash, found->second.mimeType};
}

void CPLCENoteConverterCallback::BuildResourceMap(CClipNote* note) {
    m_resources.clear();
    if (!note) {
        return;
    }
    // Records to keep are moved here and put back after the loop, so the list being walked does
    // not change size during the iteration.
    std::vector<CClipResource> kept;
    kept.reserve(note->resources.size());
    for (CClipResource& resource : note->resources) {
        std::u16string sourceUrl;
        if (const CXMLElement* attributes = resource.element->FindChild(u"resource-attributes")) {
            if (const CXMLElement* url = attributes->FindChild(u"source-url")) {
                url->GetText(sourceUrl);
            } else {
                detail::ClipLog(u"Unable to locate resource source URL");
            }
        } else {
            detail::ClipLog(u"Unable to locate resource attributes");
        }
        // The map holds only resources with both a type and a hash, so a URL counts as seen once
        // such a resource has claimed it. If the first resource for a URL has no mime type and the
        // second is complete, both stay and the second is mapped. Skipping the push below drops
        // the record together with its element, so no record is left pointing at a removed
        // element.
        if (sourceUrl.empty() || m_resources.count(sourceUrl)) {
            note->note->RemoveChild(resource.element);
            continue;
        }

        std::u16string mimeType;
        const CXMLElement* mime = resource.element->FindChild(u"mime");
        if (!mime || !mime->GetText(mimeType)) {
            detail::ClipLog(u"Unable to locate mime type of the resource");
        }
        std::u16string hash = RecordedHash(resource);
        if (!mimeType.empty() && !hash.empty()) {
            CNoteResource record;
            // Copied, not moved, since the same string becomes the map key below.
            record.sourceUrl = sourceUrl;
            record.hash = std::move(hash);
            record.mimeType = std::move(mimeType);
            // Points into the note's tree, and FixUnboundResources follows it for the height and
            // width, so the resource element must live until then.
            record.resource = resource.element;
            m_resources.emplace(std::move(sourceUrl), std::move(record));
        }
        kept.push_back(std::move(resource));
    }
    note->resources = std::move(kept);
}

// Must run after the page's images have gone through ResolveImage, as it relies on their use
// counts. It does not raise the counts itself, so a second call with the same map would append the
// same elements again.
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
        // A failed attribute is only logged; the element stays in the markup without it.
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
            // A missing or empty dimension gives no attribute at all, rather than an empty one.
            if (source) {
                source->GetAllText(value);
            }
            if (!value.empty() && !media->AddAttribute(dimension.name, value)) {
                detail::ClipLog(dimension.failure);
            }
        }
    }
    // The markup is rewritten once at least one element got in. If every AddElement failed, plml
    // keeps its bytes and the result is still true.
    if (added) {
        CBuffer text;
        text.SetText(detail::RewrittenPLMLHeader());
        root->WriteToBuffer(text, 0, 0);
        CBuffer utf8;
        // The tree is written as UTF-16 text while plml holds UTF-8, so the text is converted
        // before it replaces the string.
        Utf16ToUtf8(text.GetText(), text.GetCharCount(), utf8);
        plml.assign(reinterpret_cast<const char*>(utf8.GetData()), utf8.GetLength());
    }
    return true;
}
