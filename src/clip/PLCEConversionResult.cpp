// CPLCEConversionResult: the outcome of converting one clip message and its export text.
#include "clip/PLCEConversionResult.h"

#include "base/Buffer.h"
#include "clip/CleanseBytes.h"
#include "clip/ClipLog.h"
#include "clip/ResourceData.h"
#include "xml/XMLCData.h"
#include "xml/XMLDocument.h"
#include "xml/XMLElement.h"
#include "xml/XMLIdentifiers.h"
#include "xml/XMLValidator.h"

#include <string>

namespace {

// True when the text survives UTF-8 and back: no NUL and no unpaired surrogate.
bool RoundTrips(std::u16string_view text) {
    for (size_t i = 0; i < text.size(); ++i) {
        char16_t ch = text[i];
        if (ch == 0 || (ch >= 0xDC00 && ch <= 0xDFFF)) {
            return false;
        }
        if (ch >= 0xD800 && ch <= 0xDBFF) {
            if (i + 1 == text.size() || text[i + 1] < 0xDC00 || text[i + 1] > 0xDFFF) {
                return false;
            }
            ++i;
        }
    }
    return true;
}

// The note markup of exported notes held as UTF-8 (half its UTF-16 size) while the export text
// is validated, and put back as the CDATA section it was.
class CContentStash {
public:
    CContentStash() = default;
    ~CContentStash() {
        for (CNotePage& page : m_pages) {
            page.Restore();
        }
    }
    CContentStash(const CContentStash&) = delete;
    CContentStash& operator=(const CContentStash&) = delete;

    // Only a content element of one non-empty CDATA section whose text comes back unchanged is
    // taken.
    void Hold(CXMLElement& note) {
        CXMLElement* content = note.FindChild(u"content");
        const CXMLNodeList* children = content ? &content->GetChildren() : nullptr;
        const CXMLCData* cdata =
            children && children->GetFirst() && children->GetFirst() == children->GetLast()
                ? children->GetFirst()->AsCData()
                : nullptr;
        if (!cdata || cdata->GetText().empty() || !RoundTrips(cdata->GetText())) {
            return;
        }
        CNotePage page;
        if (page.Take(*content)) {
            m_pages.push_back(std::move(page));
        }
    }

private:
    std::vector<CNotePage> m_pages;
};

} // namespace

CPLCEConversionResult::CPLCEConversionResult() = default;
CPLCEConversionResult::~CPLCEConversionResult() = default;

void CPLCEConversionResult::SetDocument(CXMLDocument* document, bool failed,
                                        const std::vector<std::u16string>& errors) {
    m_document.reset(document);
    m_failed = failed ? 1 : 0;
    m_errors = errors;
}

bool CPLCEConversionResult::GetErrors(std::vector<std::u16string>& out) const {
    out.insert(out.end(), m_errors.begin(), m_errors.end());
    return !m_errors.empty();
}

void CPLCEConversionResult::AddNoteResult(std::unique_ptr<CPLCENoteConversionResult> note) {
    m_notes.push_back(std::move(note));
}

void CPLCEConversionResult::CleansePLEXData(CBuffer& bytes) {
    detail::ClipTrace(u"CPLCEConversionResult::CleansePLEXData");
    detail::CleanseXmlBytes(bytes);
}

bool CPLCEConversionResult::GetPLEX(CBuffer& out) {
    detail::ClipTrace(u"CPLCEConversionResult::GetPLEX");
    out.Clear();
    CXMLElement* root = m_document ? m_document->GetRoot() : nullptr;
    if (!root) {
        return false;
    }
    std::vector<CXMLElement*> exported;
    for (auto& note : m_notes) {
        // A failed note stays with its result, which deletes it; only converted notes move.
        if (note->GetStatus() != CPLCENoteConversionResult::kStatusConverted || !note->GetNote() ||
            !note->OwnsNote()) {
            continue;
        }
        note->CleanAttributes();
        exported.push_back(note->GetNote());
        root->AppendChild(note->TakeNote());
    }

    std::string header =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<!DOCTYPE pl-export SYSTEM \"";
    header += xmlid::kPLEXSystemId;
    header += "\">\r\n";
    CBuffer plex;
    detail::ClipTrace(u"CPLCEConversionResult::GetPLEX: Saving plex.");
    if (!plex.Assign(header.data(), uint32_t(header.size())) || !m_document->SaveUTF8(plex, 0)) {
        m_errors.push_back(u"Unable to save PLEX document");
        return false;
    }

    // Once written, the resources' base64 text in the tree waits as bytes while the export text
    // is cleaned and validated, both of which take several times its size; the notes get it
    // back, in the same layout as before, however the validation ends.
    CResourceDataStash stash;
    for (CXMLElement* note : exported) {
        stash.HoldNote(*note);
    }
    CContentStash contents;
    for (CXMLElement* note : exported) {
        contents.Hold(*note);
    }
    CleansePLEXData(plex);
    // The writer's growth slack would sit beside the validation too; a copy of the exact size
    // costs less now than then.
    if (plex.GetCapacity() - plex.GetLength() > plex.GetLength() / 16) {
        CBuffer exact;
        if (exact.Assign(plex)) {
            plex = std::move(exact);
        }
    }

    detail::ClipTrace(u"CPLCEConversionResult::GetPLEX: Validating plex.");
    CXMLValidator validator;
    if (!validator.Validate({xmlid::kPLEXSystemId}, reinterpret_cast<const char*>(plex.GetData()),
                            int32_t(plex.GetLength()))) {
        std::vector<std::u16string> messages;
        validator.GetErrors(messages);
        m_errors.insert(m_errors.begin(), messages.begin(), messages.end());
        detail::ClipTrace(u"CPLCEConversionResult::GetPLEX: Validation done.");
        return false;
    }
    out = std::move(plex);
    return true;
}
