// CPLCENoteConverterCallback: the HTML converter's policy for one clipped note: binds images to
// the note's resources by source URL, logs validation reports, and afterwards adds the
// resources no image used to the note markup.
#pragma once

#include "clip/NoteResourceMap.h"
#include "markup/HTMLConvertorCallback.h"

#include <string>

class CResourceDataStash;
class CXMLElement;

class CPLCENoteConverterCallback : public CHTMLConvertorCallback {
public:
    // Logs validation messages (kind 1) with the page's base and title; ignores clean-up notes.
    void OnReport(CHTMLConvertor* convertor, int32_t kind, const std::u16string& message) override;
    // A URL in the map gives 2 with the resource's hash and type and counts the use; any other
    // URL is logged and gives 0, so the image leaves the note.
    int32_t ResolveImage(const std::u16string& url, std::u16string& hash,
                         std::u16string& type) override;

    // Remembers the note and rebuilds the map from its resources; a resource without a source
    // URL, or with one already seen, is removed from the note. One whose type or data cannot be
    // read stays in the note without a record. Returns true. Data the stash holds as bytes is
    // hashed from them; the stash forgets the data of the resources removed.
    bool BuildResourceMap(CXMLElement* note, CResourceDataStash* stash = nullptr);
    // Appends a pl-media for every resource no image used to the note markup in plml (UTF-8)
    // and rewrites it with the clip header when it added one. False (plml unchanged) when the
    // markup cannot be loaded or its root is not pl-note.
    bool FixUnboundResources(std::string& plml);

    const CNoteResourceMap& GetResourceMap() const { return m_resources; }
    CXMLElement* GetNote() const { return m_note; }

private:
    CXMLElement* m_note = nullptr;
    CNoteResourceMap m_resources;
};
