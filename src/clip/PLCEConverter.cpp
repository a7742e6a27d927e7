// CPLCEConverter: one clip message to export notes.
#include "clip/PLCEConverter.h"

#include "base/Buffer.h"
#include "base/Utf8.h"
#include "clip/CleanseBytes.h"
#include "clip/ClipLog.h"
#include "clip/ClipReader.h"
#include "clip/ClipperMessage.h"
#include "clip/PLCEConversionResult.h"
#include "clip/PLCENoteConversionResult.h"
#include "clip/PlclipperOptions.h"
#include "platform/Format.h"
#include "xml/XMLCData.h"
#include "xml/XMLDocument.h"
#include "xml/XMLElement.h"
#include "xml/XMLIdentifiers.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <utility>

#include <lz4.h>

namespace {

// Pages from this size on are packed once the pre-pass has read them, kept only for a note that
// fails: the page would otherwise sit beside libtidy's work on it. LZ4 packs real pages to about
// a fifth of their size at some 400 MB/s, a small share of the conversion.
constexpr size_t kPackPageBytes = 256 * 1024;

// Pieces packed at a time: each goes into the packed text as its packed length (4 bytes) and its
// bytes, so packing never needs room for a second page, and each may refer back to the ones
// before it.
constexpr int kPackPiece = 64 * 1024;

// The page packed; empty when it cannot be packed.
std::string Pack(const std::string& page) {
    LZ4_stream_t* stream = LZ4_createStream();
    if (stream == nullptr) {
        return {};
    }
    std::string packed;
    // LZ4_COMPRESSBOUND is the worst case for one piece, so even text that does not compress fits.
    char piece[LZ4_COMPRESSBOUND(kPackPiece)];
    bool ok = true;
    // A page of 300000 bytes gives four pieces of 65536 and a last one of 37856. LZ4 looks back
    // into the earlier pieces where they lie, so the page must stay in place and unchanged until
    // the loop ends.
    for (size_t at = 0; ok && at < page.size(); at += kPackPiece) {
        const int size = int(std::min(page.size() - at, size_t(kPackPiece)));
        const int length =
            LZ4_compress_fast_continue(stream, page.data() + at, piece, size, sizeof piece, 1);
        ok = length > 0;
        if (ok) {
            const uint32_t prefix = uint32_t(length);
            packed.append(reinterpret_cast<const char*>(&prefix), sizeof prefix);
            packed.append(piece, size_t(length));
        }
    }
    LZ4_freeStream(stream);
    // A text missing a piece could not be unpacked, so a failure gives up the whole result and the
    // caller keeps the page.
    if (!ok) {
        return {};
    }
    packed.shrink_to_fit();
    return packed;
}

// The page of length bytes back from Pack; empty for want of memory.
std::string Unpack(const std::string& packed, size_t length) {
    // The whole page is allocated at once because each piece is decoded against the output before
    // it, which has to stay at its address.
    std::string page(length, '\0');
    LZ4_streamDecode_t stream{};
    size_t from = 0;
    size_t to = 0;
    while (to < length) {
        uint32_t size = 0;
        // from never passes packed.size(), so the subtraction cannot wrap. Too few bytes for a
        // length prefix ends the unpacking with an empty string, not a partial page.
        if (packed.size() - from < sizeof size) {
            return {};
        }
        // Prefixes follow pieces of any length and may be unaligned, hence the copy. They are in
        // the machine's own byte order, as Pack wrote them.
        std::memcpy(&size, packed.data() + from, sizeof size);
        from += sizeof size;
        // The same split as in Pack, so the decoded size of each piece is known without being
        // stored; any other size counts as failure.
        const int expected = int(std::min(length - to, size_t(kPackPiece)));
        if (size > packed.size() - from ||
            LZ4_decompress_safe_continue(&stream, packed.data() + from, page.data() + to,
                                         int(size), expected) != expected) {
            return {};
        }
        from += size;
        to += size_t(expected);
    }
    return page;
}

} // namespace

// The HTML converter works on these two members through pointers: ConvertNoteHTMLToPLML finds the
// markup in m_plml after each conversion and prepares m_noteCallback before it.
CPLCEConverter::CPLCEConverter() : m_htmlConvertor(&m_plml, &m_noteCallback) {}

CPLCEConverter::~CPLCEConverter() = default;

void CPLCEConverter::Reset() {
    m_records = CClipRecords();
}

void CPLCEConverter::CleanseIncomingData(CBuffer& bytes) {
    detail::ClipLog(u"CPLCEConverter::CleanseIncomingData");
    detail::CleanseXmlBytes(bytes);
}

// On false the result has lost its note results and the options are reset, but SetDocument has not
// been called, so a fresh result still reports itself as failed.
bool CPLCEConverter::Convert(const CClipperMessage* message, CPLCEConversionResult& result,
                             CPlclipperOptions& options) {
    Reset();
    result.ClearNoteResults();
    options.Reset();
    if (!Parse(message)) {
        return false;
    }

    std::vector<std::u16string> errors;
    // The new root takes over only the message root's attributes. The notes stay with their
    // results until GetPLEX moves the converted ones under it.
    auto* root = new CXMLElement(u"pl-export");
    for (const CXMLAttribute& attribute : m_records.root->GetAttributes()) {
        root->AddAttribute(attribute.GetName(), attribute.GetValue());
    }
    auto* document = new CXMLDocument(root);
    options.Read(m_records.root.get(), message->GetTag());
    // Every record gets a result, converted or not, so result indexes match the order of the notes
    // in the message.
    for (uint32_t i = 0; i < m_records.notes.size(); ++i) {
        result.AddNoteResult(ConvertPLCENoteToPLEXNote(i));
    }
    // The flag speaks for the message as a whole: it is false even when single notes failed, which
    // their own status tells.
    result.SetDocument(document, false, errors);
    Reset();
    return true;
}

bool CPLCEConverter::Parse(const CClipperMessage* message) {
    Reset();
    if (!message) {
        detail::ClipLog(u"Received NULL message.");
        return false;
    }
    detail::ClipTrace(u"CPLCEConverter::Parse");
    bool parsed = false;
    {
        // The message is read twice, cleaned a piece at a time, instead of being copied whole.
        const CBuffer& original = message->GetBuffer();
        detail::ClipLog(u"CPLCEConverter::CleanseIncomingData");
        // Each call starts a new reader at the first byte, since validating uses one up and
        // reading the records needs another. The readers work on the message's own buffer, which
        // must outlive them.
        auto cleanPieces = [&original] {
            return [pieces =
                        detail::CCleanPieces(original.GetData(), original.GetLength())]() mutable {
                return pieces.Next();
            };
        };
        detail::ClipTrace(u"CPLCEConverter::Parse: Validating PLCE.");
        if (!m_validator.Validate({xmlid::kPLCESystemId}, cleanPieces())) {
            detail::ClipLog(u"Encountered errors while validating PLCE file.");
            std::vector<std::u16string> messages;
            m_validator.GetErrors(messages);
            for (const std::u16string& line : messages) {
                // The message is passed as an argument, so a percent sign in it is not taken for a
                // format.
                detail::ClipLog(u"%s", line.c_str());
            }
        } else {
            detail::ClipTrace(u"CPLCEConverter::Parse: Validation done.");
            if (!ReadClipRecords(cleanPieces(), m_records)) {
                detail::ClipLog(u"Unable to load PLCE XML.");
            } else if (!m_records.root) {
                detail::ClipLog(u"Unable to parse PLCE XML.");
            } else if (m_records.notes.empty()) {
                detail::ClipLog(u"PLCE file contains no notes.");
            } else {
                parsed = true;
            }
        }
    }
    // A failed read can leave part of the notes behind; they are dropped so that m_records is
    // either complete or empty.
    if (!parsed) {
        Reset();
    }
    detail::ClipTrace(u"CPLCEConverter::Parse: done.");
    return parsed;
}

std::unique_ptr<CPLCENoteConversionResult>
CPLCEConverter::ConvertPLCENoteToPLEXNote(uint32_t index) {
    auto result = std::make_unique<CPLCENoteConversionResult>();
    detail::ClipTrace(u"CPLCEConverter::ConvertPLCENoteToPLEXNote.");
    CClipNote note;
    if (index < m_records.notes.size()) {
        // The record is moved out, so its page and resource data are not held twice. An index out
        // of range leaves note.note null and ends in the error below.
        note = std::move(m_records.notes[index]);
    }
    CNoteConversion outcome;
    if (!note.note) {
        outcome.errors.push_back(u"Unable to duplicate note element");
    } else {
        detail::ClipTrace(
            u"CPLCEConverter::ConvertPLCENoteToPLEXNote: Calling ConvertNoteHTMLToPLML.");
        outcome = ConvertNoteHTMLToPLML(note);
    }
    result->Set(note.note.release(), outcome.errors, outcome.status, outcome.sourceUrl,
                outcome.author);
    // The resources point at elements inside the note just handed over, so they go to the same
    // result; GetPLEX later looks up the held bytes by those element pointers.
    result->SetResources(std::move(note.resources));
    detail::ClipTrace(u"CPLCEConverter::ConvertPLCENoteToPLEXNote: done.");
    return result;
}

CNoteConversion CPLCEConverter::ConvertNoteHTMLToPLML(CClipNote& note) {
    CNoteConversion outcome;
    detail::ClipTrace(u"CPLCEConverter::ConvertNoteHTMLToPLML");
    if (!note.note || !note.content) {
        outcome.errors.push_back(u"Unable to retrieve note's HTML content");
        return outcome;
    }
    // A note that fails keeps its page as its content.
    struct CGiveBack {
        CClipNote& note;
        std::string packed;
        // The page's size before packing, which Unpack needs; 0 means the page was not packed and
        // is still in note.page.
        size_t packedFrom = 0;
        bool done = false;
        // Runs on every return below, before the caller hands the note to its result. Unless done
        // is set, it unpacks the page if needed and puts it into the empty content element.
        ~CGiveBack() {
            if (!done && packedFrom != 0) {
                note.page = Unpack(packed, packedFrom);
            }
            if (done || note.page.empty()) {
                return;
            }
            std::u16string text = Utf8ToUtf16(note.page);
            std::string().swap(note.page);
            // "]]>" would end a CDATA section early, so a page containing it goes in as ordinary
            // content.
            if (note.pageWasCData && text.find(u"]]>") == std::u16string::npos) {
                note.content->AddCData(text);
            } else {
                note.content->AddContent(text);
            }
        }
    } giveBack{note, {}, 0, false};

    // Read before the conversion, so a note that fails still carries its source URL and author.
    if (const CXMLElement* attributes = note.note->FindChild(u"note-attributes")) {
        if (const CXMLElement* url = attributes->FindChild(u"source-url")) {
            url->GetText(outcome.sourceUrl);
        }
        if (const CXMLElement* name = attributes->FindChild(u"author")) {
            name->GetText(outcome.author);
        }
    }

    // m_plml is shared by all notes, and a failed conversion can leave markup in it.
    m_plml.GetString().clear();
    m_noteCallback.BuildResourceMap(&note);

    detail::ClipTrace(u"CPLCEConverter::ConvertNoteHTMLToPLML: Converting.");
    if (note.page.size() >= kPackPageBytes) {
        // The hook frees the very bytes passed to Convert below, so the HTML converter may call it
        // only when it no longer needs them. If packing fails, the page simply stays.
        m_htmlConvertor.m_pageRead = [&giveBack] {
            giveBack.packed = Pack(giveBack.note.page);
            if (!giveBack.packed.empty()) {
                giveBack.packedFrom = giveBack.note.page.size();
                std::string().swap(giveBack.note.page);
            }
        };
    }
    const bool converted =
        m_htmlConvertor.Convert(note.page.data(), int32_t(note.page.size()), outcome.sourceUrl,
                                CHTMLConvertor::kNoValidation);
    // The hook refers to the local giveBack and must not outlive this call; a later, smaller note
    // would not replace it.
    m_htmlConvertor.m_pageRead = nullptr;
    if (!converted) {
        outcome.errors.push_back(
            Format(u"Unable to convert HTML to PLML: %d", m_htmlConvertor.GetError()));
        return outcome;
    }

    detail::ClipTrace(u"CPLCEConverter::ConvertNoteHTMLToPLML: Fixing unbound resources.");
    std::string& plml = m_plml.GetString();
    // Done before validation, so that the markup checked is the markup stored.
    m_noteCallback.FixUnboundResources(plml);

    detail::ClipTrace(u"CPLCEConverter::ConvertNoteHTMLToPLML: Validating PLML");
    if (!m_validator.ValidatePLML(plml)) {
        m_validator.GetErrors(outcome.errors);
        std::string().swap(plml);
        return outcome;
    }
    detail::ClipTrace(u"CPLCEConverter::ConvertNoteHTMLToPLML: Validation done.");
    giveBack.done = true;
    std::string().swap(note.page);
    std::string().swap(giveBack.packed);
    // The markup is decoded straight into the content's node, not through a string of its own
    // that the node would copy.
    CXMLCData* content = note.content->AddCData(std::u16string_view());
    // UTF-8 never becomes more UTF-16 units than it has bytes, so two bytes for each and two for
    // the terminator are enough: 1000 bytes of markup reserve 2002. A return of 0 counts as
    // failure, so empty markup is accepted without the call.
    const bool set =
        content && content->GetBuffer().Reserve(uint32_t(plml.size()) * 2 + 2) &&
        (plml.empty() || Utf8ToUtf16Nul(reinterpret_cast<const uint8_t*>(plml.data()),
                                        uint32_t(plml.size()), content->GetBuffer()) != 0);
    std::string().swap(plml); // the converter is reused; do not keep a page's worth of markup
    if (!set) {
        outcome.errors.push_back(u"Unable to set note's content");
        return outcome;
    }
    // Set only here, after every step has succeeded; GetPLEX exports only notes with this status.
    outcome.status = CPLCENoteConversionResult::kStatusConverted;
    return outcome;
}
