// CPLCEConverter: turns one clip message into export notes. Second stage of a clip's
// conversion, and its driver: the message bytes are cleaned, validated and read once into note
// records (ClipReader.h); each note's page is then converted into note markup with its images
// bound to the note's resources (PLCENoteConverterCallback.h), the markup validated, and the
// note handed to a CPLCEConversionResult, which writes the export document (ClipExport.h).
#pragma once

#include "clip/ClipRecords.h"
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
class CPlclipperOptions;

// How converting one note's page ended.
struct CNoteConversion {
    std::vector<std::u16string> errors;
    int32_t status = 1; // CPLCENoteConversionResult::kStatusFailed
    std::u16string sourceUrl;
    std::u16string author;
};

class CPLCEConverter {
public:
    CPLCEConverter();
    virtual ~CPLCEConverter();
    CPLCEConverter(const CPLCEConverter&) = delete;
    CPLCEConverter& operator=(const CPLCEConverter&) = delete;

    // Converts the message into result (its note results are replaced) and fills options from
    // it. True when the message parsed and the export document exists; single notes may still
    // have failed (their results say so). On false the options keep their defaults.
    bool Convert(const CClipperMessage* message, CPLCEConversionResult& result,
                 CPlclipperOptions& options);
    // Cleans and validates the message and reads it into note records; true when there is at
    // least one note. Every failure is logged.
    bool Parse(const CClipperMessage* message);
    // Control bytes XML forbids become "?", "&nbsp;" becomes the UTF-8 of U+00A0.
    static void CleanseIncomingData(CBuffer& bytes);
    // Converts the index-th note read by Parse, which the result then owns with its resource
    // data; the caller owns the result (never null). A note already converted gives a failed
    // result.
    std::unique_ptr<CPLCENoteConversionResult> ConvertPLCENoteToPLEXNote(uint32_t index);
    // Converts the page of a note record into note markup, put into its content element; on
    // failure the content gets the page back.
    CNoteConversion ConvertNoteHTMLToPLML(CClipNote& note);
    // Forgets the records of the last message.
    void Reset();

    uint32_t GetNoteCount() const { return uint32_t(m_records.notes.size()); }
    // The records Parse read (notes already converted have no element left).
    const CClipRecords& GetRecords() const { return m_records; }

private:
    CClipRecords m_records;
    CHTMLToString m_plml;
    CPLCENoteConverterCallback m_noteCallback;
    CHTMLConvertor m_htmlConvertor;
    CXMLValidator m_validator;
};
