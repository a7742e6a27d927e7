// CPLCENoteConversionResult: one converted note and the edits made to it before import.
#include "clip/PLCENoteConversionResult.h"

#include "base/Buffer.h"
#include "clip/CleanseText.h"
#include "clip/ClipLog.h"
#include "clip/PLMLHeader.h"
#include "xml/XMLCData.h"
#include "xml/XMLDocument.h"
#include "xml/XMLElement.h"

#include <array>

namespace {

// Takes over one note tree with the outcome of its conversion and edits that tree in place until
// it is handed on. Set comes first: it stores the note and status and looks up the title element,
// which the later edits share. Title, tag and style edits do nothing unless the status is
// converted, while attribute cleaning needs just a note. TakeNote ends ownership but keeps the
// pointer, so the destructor leaves a handed-over note alone.
constexpr char16_t kUntitledNote[] = u"Untitled note";

// Free-text attributes cleaned before import, under note-attributes and resource-attributes.
constexpr std::array<std::u16string_view, 4> kNoteTextAttributes{
    u"author", u"source", u"source-url", u"source-application"};
constexpr std::array<std::u16string_view, 4> kResourceTextAttributes{u"source-url", u"camera-make",
                                                                     u"camera-model", u"file-name"};

// Rewrites an element only when CleanseText returns true; otherwise its children stay as they
// were. If the cleaned text is empty, the element remains without content. A null parent is
// accepted, so callers can pass the result of FindChild unchecked.
void CleanTextElements(CXMLElement* parent, const std::u16string_view* names, size_t count) {
    if (!parent) {
        return;
    }
    for (size_t i = 0; i < count; ++i) {
        CXMLElement* element = parent->FindChild(names[i]);
        if (!element) {
            continue;
        }
        std::u16string text;
        element->GetAllText(text);
        if (text.empty()) {
            continue;
        }
        if (CleanseText(text, kCleanseAttributeValue, false)) {
            element->ClearChildren();
            if (!text.empty()) {
                element->AddContent(text);
            }
        }
    }
}

// Covers the whole subtree, the starting element included; the recursion goes as deep as the
// markup is nested.
void RemoveStyles(CXMLElement& element) {
    element.RemoveAttribute(u"style");
    for (CXMLNode* child : element.GetChildren()) {
        if (CXMLElement* childElement = child->AsElement()) {
            RemoveStyles(*childElement);
        }
    }
}

} // namespace

CPLCENoteConversionResult::~CPLCENoteConversionResult() {
    if (m_ownsNote) {
        delete m_note;
    }
}

void CPLCENoteConversionResult::Set(CXMLElement* note, const std::vector<std::u16string>& errors,
                                    int32_t status, std::u16string_view sourceUrl,
                                    std::u16string_view author) {
    // Setting the same note again must not delete it, and a note already handed over belongs to
    // the caller of TakeNote, so both cases skip the delete.
    if (m_ownsNote && m_note != note) {
        delete m_note;
    }
    m_note = note;
    m_ownsNote = true;
    m_errors = errors;
    m_status = status;
    m_sourceUrl.assign(sourceUrl);
    m_author.assign(author);
    m_title = m_note ? m_note->FindChild(u"title") : nullptr;
    // SetTitle checks the status, so the status must be stored before this point. A failed note
    // with an empty title therefore keeps it empty.
    if (m_title && GetTitle().empty()) {
        SetTitle(kUntitledNote);
    }
}

bool CPLCENoteConversionResult::GetErrors(std::vector<std::u16string>& out) const {
    out.insert(out.end(), m_errors.begin(), m_errors.end());
    return !m_errors.empty();
}

std::u16string CPLCENoteConversionResult::GetTitle() const {
    std::u16string title;
    if (m_title) {
        m_title->GetAllText(title);
    }
    return title;
}

bool CPLCENoteConversionResult::SetTitle(std::u16string_view title) {
    if (m_status != kStatusConverted || !m_title) {
        return false;
    }
    m_title->ClearChildren();
    return m_title->AddContent(title) != nullptr;
}

std::u16string CPLCENoteConversionResult::GetSourceUrl() const {
    return (m_status == kStatusConverted && m_title) ? m_sourceUrl : std::u16string();
}

std::u16string CPLCENoteConversionResult::GetAuthor() const {
    return (m_status == kStatusConverted && m_title) ? m_author : std::u16string();
}

bool CPLCENoteConversionResult::AddTags(const std::vector<std::u16string>& tags) {
    if (m_status != kStatusConverted || !m_note) {
        return false;
    }
    // The export DTD wants tags after created and before note-attributes and resources.
    CXMLNode* before = m_note->FindChild(u"note-attributes");
    if (!before) {
        before = m_note->FindChild(u"resource");
    }
    for (const std::u16string& tag : tags) {
        auto* element = new CXMLElement(u"tag");
        if (!element->AddContent(tag)) {
            delete element;
            detail::ClipLog(u"Error creating tag element");
            return false;
        }
        // Inserting each tag before the same node keeps the order of the list: tags a and b end up
        // as a, b, note-attributes. On a failure the tags added so far stay in the note, and the
        // element that did not get in is still owned here.
        bool added = before ? m_note->InsertBefore(element, before) : m_note->AppendChild(element);
        if (!added) {
            delete element;
            detail::ClipLog(u"Error adding tag");
            return false;
        }
    }
    return true;
}

void CPLCENoteConversionResult::StripStyles() {
    if (m_status != kStatusConverted || !m_note) {
        return;
    }
    CXMLElement* content = m_note->FindChild(u"content");
    if (!content) {
        return;
    }
    CBuffer text;
    content->GetAllText(text);
    if (text.GetCharCount() == 0) {
        return;
    }
    CXMLDocument markup;
    if (!markup.LoadUTF16(text, 0)) {
        detail::ClipLog(u"StripStyles: Error loading note content");
        return;
    }
    if (!markup.GetRoot()) {
        return;
    }
    RemoveStyles(*markup.GetRoot());
    const std::u16string header = detail::RewrittenPLMLHeader();
    CBuffer out;
    out.SetText(header);
    markup.GetRoot()->WriteToBuffer(out, 0, 0);
    // The buffer already holds the header, so a count no larger than the header's means the root
    // wrote nothing. The old content is cleared only after this check, so a failure up to here
    // leaves it as it was.
    if (out.GetCharCount() <= header.size()) {
        detail::ClipLog(u"StripStyles: Unable to save new content");
        return;
    }
    content->ClearChildren();
    if (!content->AddCData(out.GetTextView())) {
        detail::ClipLog(u"StripStyles: Failed to add CData content");
    }
}

void CPLCENoteConversionResult::CleanAttributes() {
    if (!m_note) {
        return;
    }
    CleanTextElements(m_note->FindChild(u"note-attributes"), kNoteTextAttributes.data(),
                      kNoteTextAttributes.size());
    for (CXMLNode* child : m_note->GetChildren()) {
        CXMLElement* resource = child->AsElement();
        if (!resource || !resource->IsNamed(u"resource")) {
            continue;
        }
        CleanTextElements(resource->FindChild(u"resource-attributes"),
                          kResourceTextAttributes.data(), kResourceTextAttributes.size());
    }
}

CXMLElement* CPLCENoteConversionResult::TakeNote() {
    // The note and title pointers stay set, so GetNote and the edits still reach the tree; the new
    // owner must keep it alive while they are used.
    m_ownsNote = false;
    return m_note;
}
