// CPLCEConverter: turns one clip message into export notes: cleans and validates the message,
// parses it, converts every note's HTML into note markup with its images bound to the note's
// resources, validates the markup and collects the notes in a CPLCEConversionResult.
#pragma once

#include "clip/PLCENoteConverterCallback.h"
#include "markup/HTMLConvertor.h"
#include "markup/HTMLToString.h"
#include "xml/XMLValidator.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CBuffer;
class CClipperMessage;
class CPLCEConversionResult;
class CPLCENoteConversionResult;
class CNotePage;
class CPlclipperOptions;
class CResourceDataStash;
class CXMLDocument;
class CXMLElement;

class CPLCEConverter {
public:
    CPLCEConverter();
    virtual ~CPLCEConverter();
    CPLCEConverter(const CPLCEConverter&) = delete;
    CPLCEConverter& operator=(const CPLCEConverter&) = delete;

    // Converts the message into result (its note results are replaced) and fills options from
    // it. True when the message parsed and the export document exists; single notes may still
    // have failed (their results say so). On false the options keep their defaults. Every note
    // is taken out of the message before the first is converted, and the message document is
    // deleted then (GetMessageDocument gives null afterwards).
    bool Convert(const CClipperMessage* message, CPLCEConversionResult& result,
                 CPlclipperOptions& options);
    // Cleans, validates and loads the message and collects its notes; true when there is at
    // least one note. Every failure is logged.
    bool Parse(const CClipperMessage* message);
    // Control bytes XML forbids become "?", "&nbsp;" becomes the UTF-8 of U+00A0.
    static void CleanseIncomingData(CBuffer& bytes);
    // Converts a copy of the index-th note, taken out of the message document with its page and
    // resource data; the caller owns the result (never null). A note already converted gives a
    // failed result.
    std::unique_ptr<CPLCENoteConversionResult> ConvertPLCENoteToPLEXNote(uint32_t index);
    // Converts the content of a note (a copy) in place; status becomes 0 on success, errors get
    // what went wrong.
    void ConvertNoteHTMLToPLML(CXMLElement& note, std::vector<std::u16string>& errors,
                               int32_t& status, std::u16string& sourceUrl, std::u16string& author);
    // Forgets the notes and deletes the message document.
    void Reset();

    uint32_t GetNoteCount() const { return uint32_t(m_notes.size()); }
    const CXMLDocument* GetMessageDocument() const { return m_document.get(); }

private:
    // A note out of the message: a copy without its page (held as UTF-8) and without the data of
    // its resources (held as bytes).
    struct CTakenNote;
    CTakenNote TakeNote(uint32_t index);
    // The result of converting a taken note, which it then owns.
    std::unique_ptr<CPLCENoteConversionResult> ConvertTaken(CTakenNote& note);
    void ConvertTakenNote(CXMLElement& note, CNotePage& page, CResourceDataStash& stash,
                          std::vector<std::u16string>& errors, int32_t& status,
                          std::u16string& sourceUrl, std::u16string& author);

    std::unique_ptr<CXMLDocument> m_document;
    std::vector<CXMLElement*> m_notes; // inside m_document until converted, then null
    CHTMLToString m_plml;
    CPLCENoteConverterCallback m_noteCallback;
    CHTMLConvertor m_htmlConvertor;
    CXMLValidator m_validator;
};
