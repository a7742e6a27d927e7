// CHTMLConvertor: turns one clipped HTML page or fragment into the note markup (PLML) of one
// note: clean-up into XHTML, a transforming walk over the tree against the note schema, a few
// clean-up passes, the document header, validation against the note DTD and delivery to a stream.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

class CXMLElement;
class CHTMLConvertor;
class IHTMLConvertorCallback;
class IHTMLConvertorStream;
struct CHTMLTag;

// State of one transforming walk, handed to the element handlers.
struct CHTMLConvertorState {
    CHTMLConvertor* convertor = nullptr;
    bool seenHead = false; // the first head has been read
    bool seenBody = false; // the first body has become the note
    // The body the note is made of: the html root's first body, where it has one. Another
    // body (one libtidy put inside an element before it) gives up its content where it stands.
    const CXMLElement* noteBody = nullptr;
};

// Element handler: decides what happens to an element that has a definition.
enum : int32_t { kHandlerKeep = 0, kHandlerLookUpAgain = 1, kHandlerUnwrap = 2 };
using HTMLTagHandler = int32_t (*)(CHTMLConvertorState& state, CXMLElement& element,
                                   const CHTMLTag& tag);

// The element handlers; the tag table names each element's own.
int32_t HandleImgElement(CHTMLConvertorState& state, CXMLElement& element, const CHTMLTag& tag);
int32_t HandleTableElement(CHTMLConvertorState& state, CXMLElement& element, const CHTMLTag& tag);
int32_t HandleListElement(CHTMLConvertorState& state, CXMLElement& element, const CHTMLTag& tag);

// Elements removed with everything inside them: they run code, take input or embed other pages.
inline constexpr std::array<std::u16string_view, 12> kDroppedElements{
    u"script", u"iframe", u"dir",      u"menu",   u"param",    u"applet",
    u"input",  u"select", u"optgroup", u"option", u"textarea", u"button"};
// True when the name (exact) is one of kDroppedElements.
bool IsDroppedElement(std::u16string_view name);

// Image sources that stand for a to-do check box and an encrypted block.
inline constexpr std::u16string_view kCheckImagePrefix = u"pl-resource://database/check";
inline constexpr std::u16string_view kCryptImagePrefix = u"pl-resource://database/pprotect:";

class CHTMLConvertor {
public:
    // Flags of Convert.
    enum : uint32_t { kNoValidation = 2 };
    // Values of m_error.
    enum : int32_t {
        kErrorNone = 0,
        kErrorStream = 1,  // the stream could not keep the output
        kErrorCleanup = 2, // the HTML clean-up failed
        kErrorLoad = 3,    // the cleaned XHTML could not be loaded
        kErrorNoNote = 5,  // no html root with a body in it
        kErrorInvalid = 6, // the note failed validation
    };

    // Neither is owned; both may be null.
    CHTMLConvertor(IHTMLConvertorStream* stream, IHTMLConvertorCallback* callback)
        : m_stream(stream), m_callback(callback) {}

    // Converts length bytes of UTF-8 (up to the first NUL when length is -1) with sourceUrl as
    // the base of relative links; true when the note was written to the stream. On failure
    // m_error says why and the stream got nothing.
    bool Convert(const char* html, int32_t length, std::u16string_view sourceUrl, uint32_t flags);
    // The same with m_sourceUrl as it stands.
    bool Convert(const char* html, int32_t length, uint32_t flags);

    // The error of the last failed conversion, 0 when none has failed yet.
    int32_t GetError() const { return m_error; }

    // Pages (as the pre-pass leaves them) longer than this are cleaned up, loaded and walked in
    // pieces of about this size, one at a time, so that libtidy's tree of a long page never
    // lives whole; the note is the same as from one piece.
    static constexpr size_t kPieceSize = 256 * 1024;

    // Called during Convert once the clean-up has read the whole page; from then on the page
    // is not read again, and its owner may free or pack it. May be empty.
    std::function<void()> m_pageRead;

    // kPieceSize, or smaller in tests and checks of the piecewise conversion; 0: one piece.
    size_t m_pieceSize = kPieceSize;

    IHTMLConvertorStream* m_stream = nullptr;
    IHTMLConvertorCallback* m_callback = nullptr;
    int32_t m_error = kErrorNone;
    std::u16string m_sourceUrl; // where the page came from; the base of relative links
    std::u16string m_title;     // text of the title of the first head
    std::u16string m_baseHref;  // href of the base of the first head
};
