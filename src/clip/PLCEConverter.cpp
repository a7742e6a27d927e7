// CPLCEConverter: one clip message to export notes.
#include "clip/PLCEConverter.h"

#include "base/Buffer.h"
#include "base/Utf8.h"
#include "clip/CleanseBytes.h"
#include "clip/ClipLog.h"
#include "clip/ClipperMessage.h"
#include "clip/PLCEConversionResult.h"
#include "clip/PLCENoteConversionResult.h"
#include "clip/PlclipperOptions.h"
#include "clip/ResourceData.h"
#include "platform/Format.h"
#include "xml/XMLCData.h"
#include "xml/XMLDocument.h"
#include "xml/XMLElement.h"
#include "xml/XMLIdentifiers.h"

#include <memory>
#include <utility>

namespace {

// Pages from this size on are packed while they are converted; below it packing costs more
// than it saves (zlib's own state is a quarter of a megabyte).
constexpr int32_t kPackPageBytes = 256 * 1024;

} // namespace

struct CPLCEConverter::CTakenNote {
    CXMLElement* note = nullptr; // owned until its result takes it
    std::unique_ptr<CNotePage> page;
    std::unique_ptr<CResourceDataStash> stash;

    CTakenNote() = default;
    CTakenNote(CTakenNote&& other) noexcept
        : note(std::exchange(other.note, nullptr)), page(std::move(other.page)),
          stash(std::move(other.stash)) {}
    CTakenNote& operator=(CTakenNote&&) = delete;
    ~CTakenNote() {
        stash.reset(); // before the note its data goes back to
        delete note;
    }
};

CPLCEConverter::CPLCEConverter() : m_htmlConvertor(&m_plml, &m_noteCallback) {}

CPLCEConverter::~CPLCEConverter() = default;

void CPLCEConverter::Reset() {
    m_notes.clear();
    m_document.reset();
}

void CPLCEConverter::CleanseIncomingData(CBuffer& bytes) {
    detail::ClipLog(u"CPLCEConverter::CleanseIncomingData");
    detail::CleanseXmlBytes(bytes);
}

bool CPLCEConverter::Convert(const CClipperMessage* message, CPLCEConversionResult& result,
                             CPlclipperOptions& options) {
    Reset();
    result.ClearNoteResults();
    options.Reset();
    if (!Parse(message)) {
        return false;
    }

    std::vector<std::u16string> errors;
    auto* root = new CXMLElement(u"pl-export");
    for (const CXMLAttribute& attribute : m_document->GetRoot()->GetAttributes()) {
        root->AddAttribute(attribute.GetName(), attribute.GetValue());
    }
    auto* document = new CXMLDocument(root);
    options.Read(m_document->GetRoot(), message->GetTag());

    // The message tree goes before the first page is converted: the clean-up and the validation
    // of a large page need several times its size, and the tree would sit beside them with
    // every page and every resource in UTF-16.
    std::vector<CTakenNote> taken;
    taken.reserve(m_notes.size());
    for (uint32_t i = 0; i < m_notes.size(); ++i) {
        taken.push_back(TakeNote(i));
    }
    m_document.reset();
    for (CTakenNote& note : taken) {
        result.AddNoteResult(ConvertTaken(note));
    }
    result.SetDocument(document, false, errors);
    return true;
}

CPLCEConverter::CTakenNote CPLCEConverter::TakeNote(uint32_t index) {
    CTakenNote taken;
    CXMLElement* original = index < m_notes.size() ? m_notes[index] : nullptr;
    if (!original) {
        return taken;
    }
    m_notes[index] = nullptr;
    // The heavy parts leave the original first, so that copying it copies only the rest.
    taken.page = std::make_unique<CNotePage>();
    taken.stash = std::make_unique<CResourceDataStash>();
    CXMLElement* content = original->FindChild(u"content");
    if (content) {
        taken.page->Take(*content);
    }
    taken.stash->HoldNote(*original);
    CXMLNode* copy = original->Clone();
    taken.note = copy ? copy->AsElement() : nullptr;
    if (!taken.note) {
        delete copy;
        taken.stash.reset(); // back into the original, which the message document deletes
        return taken;
    }
    taken.stash->Rebind(*original, *taken.note);
    if (content) {
        taken.page->Rebind(*taken.note->FindChild(u"content"));
    }
    return taken;
}

bool CPLCEConverter::Parse(const CClipperMessage* message) {
    if (!message) {
        detail::ClipLog(u"Received NULL message.");
        return false;
    }
    detail::ClipTrace(u"CPLCEConverter::Parse");
    bool parsed = false;
    {
        // The message's own bytes serve unless cleaning has to change them.
        CBuffer cleaned;
        const CBuffer& original = message->GetBuffer();
        detail::ClipLog(u"CPLCEConverter::CleanseIncomingData");
        const CBuffer& bytes =
            detail::CleanseXmlBytes(original.GetData(), original.GetLength(), cleaned) ? cleaned
                                                                                       : original;
        const char* text = reinterpret_cast<const char*>(bytes.GetData());
        detail::ClipTrace(u"CPLCEConverter::Parse: Validating PLCE.");
        if (!m_validator.Validate({xmlid::kPLCESystemId}, text ? text : "",
                                  int32_t(bytes.GetLength()))) {
            detail::ClipLog(u"Encountered errors while validating PLCE file.");
            std::vector<std::u16string> messages;
            m_validator.GetErrors(messages);
            for (const std::u16string& line : messages) {
                detail::ClipLog(u"%s", line.c_str());
            }
        } else {
            detail::ClipTrace(u"CPLCEConverter::Parse: Validation done.");
            m_document = std::make_unique<CXMLDocument>();
            if (!m_document->LoadUTF8(bytes, 0)) {
                detail::ClipLog(u"Unable to load PLCE XML.");
            } else if (!m_document->GetRoot()) {
                detail::ClipLog(u"Unable to parse PLCE XML.");
            } else {
                parsed = true;
            }
        }
    }
    if (parsed) {
        for (CXMLNode* child : m_document->GetRoot()->GetChildren()) {
            CXMLElement* note = child->AsElement();
            if (note && note->IsNamed(u"note")) {
                m_notes.push_back(note);
            }
        }
        if (m_notes.empty()) {
            detail::ClipLog(u"PLCE file contains no notes.");
            parsed = false;
        }
    }
    detail::ClipTrace(u"CPLCEConverter::Parse: done.");
    return parsed;
}

std::unique_ptr<CPLCENoteConversionResult>
CPLCEConverter::ConvertPLCENoteToPLEXNote(uint32_t index) {
    CTakenNote taken = TakeNote(index);
    return ConvertTaken(taken);
}

std::unique_ptr<CPLCENoteConversionResult> CPLCEConverter::ConvertTaken(CTakenNote& note) {
    auto result = std::make_unique<CPLCENoteConversionResult>();
    std::vector<std::u16string> errors;
    int32_t status = CPLCENoteConversionResult::kStatusFailed;
    std::u16string sourceUrl;
    std::u16string author;
    detail::ClipTrace(u"CPLCEConverter::ConvertPLCENoteToPLEXNote.");
    if (!note.note) {
        errors.push_back(u"Unable to duplicate note element");
    } else {
        detail::ClipTrace(
            u"CPLCEConverter::ConvertPLCENoteToPLEXNote: Calling ConvertNoteHTMLToPLML.");
        ConvertTakenNote(*note.note, *note.page, *note.stash, errors, status, sourceUrl, author);
    }
    result->Set(std::exchange(note.note, nullptr), errors, status, sourceUrl, author);
    note.page.reset();
    note.stash.reset();
    detail::ClipTrace(u"CPLCEConverter::ConvertPLCENoteToPLEXNote: done.");
    return result;
}

void CPLCEConverter::ConvertNoteHTMLToPLML(CXMLElement& note, std::vector<std::u16string>& errors,
                                           int32_t& status, std::u16string& sourceUrl,
                                           std::u16string& author) {
    detail::ClipTrace(u"CPLCEConverter::ConvertNoteHTMLToPLML");
    CXMLElement* content = note.FindChild(u"content");
    if (!content) {
        errors.push_back(u"Unable to retrieve note's HTML content");
        return;
    }
    // While the page is converted the note keeps neither the page's UTF-16 text nor the base64
    // text of its resources: the clean-up and the validation of a large page each need several
    // times the page's size, and those copies would sit beside them for nothing.
    CNotePage page;
    page.Take(*content);
    CResourceDataStash stash;
    stash.HoldNote(note);
    ConvertTakenNote(note, page, stash, errors, status, sourceUrl, author);
}

void CPLCEConverter::ConvertTakenNote(CXMLElement& note, CNotePage& page, CResourceDataStash& stash,
                                      std::vector<std::u16string>& errors, int32_t& status,
                                      std::u16string& sourceUrl, std::u16string& author) {
    // Both go back into the note however this ends.
    struct CGiveBack {
        CResourceDataStash& stash;
        ~CGiveBack() { stash.Restore(); }
    } giveBack{stash};
    CXMLElement* content = note.FindChild(u"content");
    if (!content) {
        errors.push_back(u"Unable to retrieve note's HTML content");
        page.Restore();
        return;
    }
    if (const CXMLElement* attributes = note.FindChild(u"note-attributes")) {
        if (const CXMLElement* url = attributes->FindChild(u"source-url")) {
            url->GetText(sourceUrl);
        }
        if (const CXMLElement* name = attributes->FindChild(u"author")) {
            name->GetText(author);
        }
    }

    m_plml.GetString().clear();
    m_noteCallback.BuildResourceMap(&note, &stash);

    detail::ClipTrace(u"CPLCEConverter::ConvertNoteHTMLToPLML: Converting.");
    // Once the clean-up has read a large page it is kept only in case the note fails, packed:
    // the clean-up's tree alone is about ten times the page.
    if (page.GetLength() >= kPackPageBytes) {
        m_htmlConvertor.m_pageRead = [&page] { page.Pack(); };
    }
    bool converted = m_htmlConvertor.Convert(page.GetData(), page.GetLength(), sourceUrl,
                                             CHTMLConvertor::kNoValidation);
    m_htmlConvertor.m_pageRead = nullptr;
    if (!converted) {
        errors.push_back(Format(u"Unable to convert HTML to PLML: %d", m_htmlConvertor.GetError()));
        page.Restore();
        return;
    }

    detail::ClipTrace(u"CPLCEConverter::ConvertNoteHTMLToPLML: Fixing unbound resources.");
    std::string& plml = m_plml.GetString();
    m_noteCallback.FixUnboundResources(plml);

    detail::ClipTrace(u"CPLCEConverter::ConvertNoteHTMLToPLML: Validating PLML");
    if (!m_validator.ValidatePLML(plml)) {
        m_validator.GetErrors(errors);
        std::string().swap(plml);
        page.Restore();
        return;
    }
    detail::ClipTrace(u"CPLCEConverter::ConvertNoteHTMLToPLML: Validation done.");
    page.Free();
    std::u16string markup;
    Utf8ToString(plml, markup);
    std::string().swap(plml); // the converter is reused; do not keep a page's worth of markup
    if (!content->AddCData(markup)) {
        errors.push_back(u"Unable to set note's content");
        return;
    }
    status = CPLCENoteConversionResult::kStatusConverted;
}
