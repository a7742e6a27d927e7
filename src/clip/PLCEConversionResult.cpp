// CPLCEConversionResult: the outcome of converting one clip message and its export text.
#include "clip/PLCEConversionResult.h"

#include "base/Buffer.h"
#include "clip/CleanseBytes.h"
#include "clip/ClipExport.h"
#include "clip/ClipLog.h"
#include "xml/XMLCData.h"
#include "xml/XMLDocument.h"
#include "xml/XMLElement.h"
#include "xml/XMLIdentifiers.h"
#include "xml/XMLValidator.h"

#include <string>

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
    CHeldResourceData held;
    // What the document will take, near enough, so that it is written into one block of about
    // its size: the held data as base64 lines (57 bytes to a line of 76 characters and a line
    // feed), the content as many bytes as it has characters, and room for the rest.
    uint64_t expected = 64 * 1024;
    for (auto& note : m_notes) {
        // A failed note stays with its result, which deletes it; only converted notes move.
        if (note->GetStatus() != CPLCENoteConversionResult::kStatusConverted || !note->GetNote() ||
            !note->OwnsNote()) {
            continue;
        }
        note->CleanAttributes();
        for (const CClipResource& resource : note->GetResources()) {
            if (resource.held && resource.data) {
                held.emplace(resource.data, &resource.bytes);
                expected += (uint64_t(resource.bytes.GetLength()) + 56) / 57 * 77;
            }
        }
        if (const CXMLElement* content = note->GetNote()->FindChild(u"content")) {
            for (const CXMLNode* child : content->GetChildren()) {
                if (const CXMLCData* text = child->AsCData()) {
                    expected += text->GetText().size();
                }
            }
        }
        root->AppendChild(note->TakeNote());
    }

    std::string header =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<!DOCTYPE pl-export SYSTEM \"";
    header += xmlid::kPLEXSystemId;
    header += "\">\r\n";
    CBuffer plex;
    detail::ClipTrace(u"CPLCEConversionResult::GetPLEX: Saving plex.");
    if (expected < UINT32_MAX) {
        plex.Reserve(uint32_t(expected)); // a hint: the buffer grows as needed anyway
    }
    if (!plex.Assign(header.data(), uint32_t(header.size())) ||
        !WriteExportElement(*root, held, plex)) {
        m_errors.push_back(u"Unable to save PLEX document");
        return false;
    }
    CleansePLEXData(plex);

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
