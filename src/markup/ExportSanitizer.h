// The import sanitiser for ready-made notes: each note's markup is rendered as HTML and run
// through the whole HTML-to-note conversion again, so that everything the note markup does not
// allow is removed exactly as for clips; images are bound back to the note's own resources.
#pragma once

#include "markup/HTMLConvertorCallback.h"
#include "markup/IPLML2HTMLCallback.h"

#include <map>
#include <string>
#include <utility>

class CXMLElement;

// Key (a resource's source URL or a pl-media hash) to (hash, MIME type); the first entry of a
// key stays.
using CExportResourceMap = std::map<std::u16string, std::pair<std::u16string, std::u16string>>;

// Rendering policy: records every pl-media's hash and type so the image comes back to it, and
// otherwise renders everything the default way.
class CPLMLConvertorExportSanitizerCallback : public IPLML2HTMLCallback {
public:
    explicit CPLMLConvertorExportSanitizerCallback(CExportResourceMap& resources)
        : m_resources(&resources) {}

    bool OverrideHead(const CPLMLAttributeMap&, std::u16string&) override { return false; }
    bool OverrideMedia(const CPLMLAttributeMap& media, std::u16string& html) override;
    bool OverrideTodo(const CPLMLAttributeMap&, std::u16string&, uint32_t&, bool) override {
        return false;
    }
    bool OverrideCrypt(const CPLMLAttributeMap&, std::u16string&, uint32_t&,
                       const std::u16string&) override {
        return false;
    }
    bool OverrideAnchor(const CPLMLAttributeMap&, std::u16string&) override { return false; }

private:
    CExportResourceMap* m_resources;
};

// Conversion policy: an image whose URL is a key of the map becomes that resource's pl-media,
// any other image stays an img; encrypted blocks are removed.
class CHTMLConvertorExportSanitizerCallback : public CHTMLConvertorCallback {
public:
    explicit CHTMLConvertorExportSanitizerCallback(CExportResourceMap& resources)
        : m_resources(&resources) {}

    ImageAnswer ResolveImage(const std::u16string& url) override;
    CryptAnswer ResolveCrypt(uint32_t) override { return {kRemove, {}, {}, {}, {}}; }

private:
    CExportResourceMap* m_resources;
};

// Fills the map from the note's resource elements that have a source URL and base64 data.
void BuildExportResourceMap(const CXMLElement& note, CExportResourceMap& resources);

// Sanitises the content of one note element; true when it was replaced by sanitised, valid
// note markup, false when the note was left exactly as it was (no content CDATA, markup that
// does not parse or does not validate after conversion).
bool SanitizeNote(CXMLElement& note);
// Sanitises every note child of a pl-export element, in order; single failures leave those
// notes unchanged.
void SanitizeExport(CXMLElement& exportRoot);
