// Third stage of a clip's conversion: binding a note's images to its resources. Before the page
// is converted the map from source URL to resource is built from the note's records (resources
// without a usable URL leave the note); the HTML converter asks it for every image; afterwards
// the resources no image used are added to the note markup. Also logs validation reports.
#pragma once

#include "clip/NoteResourceMap.h"
#include "markup/HTMLConvertorCallback.h"

#include <string>

struct CClipNote;
class CXMLElement;

class CPLCENoteConverterCallback : public CHTMLConvertorCallback {
public:
    // Logs validation messages (kind 1) with the page's base and title; ignores clean-up notes.
    void OnReport(CHTMLConvertor* convertor, int32_t kind, const std::u16string& message) override;
    // A URL in the map gives kReplace with the resource's hash and type and counts the use; any
    // other URL is logged and gives kRemove, so the image leaves the note.
    ImageAnswer ResolveImage(const std::u16string& url) override;

    // Rebuilds the map from the note's resources; a resource without a source URL, or with one
    // already seen, is removed from the note with its record. One whose type or data could not
    // be read stays in the note without a map entry (logged). Null gives an empty map.
    void BuildResourceMap(CClipNote* note);
    // Appends a pl-media for every resource no image used to the note markup in plml (UTF-8)
    // and rewrites it with the clip header when it added one. False (plml unchanged) when the
    // markup cannot be loaded or its root is not pl-note.
    bool FixUnboundResources(std::string& plml);

    const CNoteResourceMap& GetResourceMap() const { return m_resources; }

private:
    CNoteResourceMap m_resources;
};
