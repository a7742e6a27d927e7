// CPLCEConversionResult: the outcome of converting one clip message: the export document under
// construction, one result per note, the message-level errors, and the final export text.
#pragma once

#include "clip/PLCENoteConversionResult.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CBuffer;
class CXMLDocument;

class CPLCEConversionResult {
public:
    CPLCEConversionResult();
    virtual ~CPLCEConversionResult();
    CPLCEConversionResult(const CPLCEConversionResult&) = delete;
    CPLCEConversionResult& operator=(const CPLCEConversionResult&) = delete;

    // Takes the export document (may be null), the failed flag and a copy of the errors.
    void SetDocument(CXMLDocument* document, bool failed,
                     const std::vector<std::u16string>& errors);
    bool IsFailed() const { return m_failed != 0; }
    CXMLDocument* GetDocument() const { return m_document.get(); }
    // Appends the errors to out; true when there were any.
    bool GetErrors(std::vector<std::u16string>& out) const;

    // The per-note results, in note order; the result owns them.
    void AddNoteResult(std::unique_ptr<CPLCENoteConversionResult> note);
    void ClearNoteResults() { m_notes.clear(); }
    uint32_t GetNoteCount() const { return uint32_t(m_notes.size()); }
    CPLCENoteConversionResult* GetNoteResult(uint32_t index) const {
        return index < m_notes.size() ? m_notes[index].get() : nullptr;
    }
    auto begin() const { return m_notes.begin(); }
    auto end() const { return m_notes.end(); }

    // Moves the converted notes into the export document and writes it, cleaned and validated,
    // to out (replacing its contents). False, with out empty, without a document, when it cannot
    // be written, or when it fails validation (the messages then lead the errors). Called once:
    // the notes belong to the document afterwards.
    bool GetPLEX(CBuffer& out);
    // The byte clean-up of the export text (control bytes to "?", "&nbsp;" to raw U+00A0).
    static void CleansePLEXData(CBuffer& bytes);

private:
    std::vector<std::unique_ptr<CPLCENoteConversionResult>> m_notes;
    std::unique_ptr<CXMLDocument> m_document;
    std::vector<std::u16string> m_errors;
    int32_t m_failed = 1;
};
