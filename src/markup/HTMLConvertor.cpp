// CHTMLConvertor: the conversion pipeline, the transforming walk with its element handlers, and
// the clean-up passes over the finished note.
#include "markup/HTMLConvertor.h"
#include "markup/CharClass.h"

#include "base/Buffer.h"
#include "base/Utf8.h"
#include "markup/AttributeRules.h"
#include "markup/HTMLPrepass.h"
#include "markup/HTMLTidy.h"
#include "markup/IHTMLConvertorCallback.h"
#include "markup/IHTMLConvertorStream.h"
#include "markup/PLMLSchema.h"
#include "markup/UrlRules.h"
#include "markup/XHTMLDocumentLoader.h"
#include "markup/XHTMLRepair.h"
#include "xml/XML.h"
#include "xml/XMLIdentifiers.h"
#include "xml/XMLValidator.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <list>
#include <string>
#include <vector>

namespace {

// The document header of every note: XML declaration and the DOCTYPE naming the note DTD.
constexpr std::string_view kHeaderStart =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<!DOCTYPE pl-note SYSTEM \"";
constexpr std::string_view kHeaderEnd = "\">\r\n\r\n";

bool IsXmlChar(char16_t ch) {
    return ch == u'\t' || ch == u'\n' || ch == u'\r' || (ch >= 0x20 && ch <= 0xD7FF) ||
           (ch >= 0xE000 && ch <= 0xFFFD);
}

bool IsXmlSpace(char16_t ch) {
    return charclass::Is(ch, charclass::kXmlSpace);
}

bool IsBlank(std::u16string_view text) {
    return std::all_of(text.begin(), text.end(), IsXmlSpace);
}

// Replaces every code unit that XML cannot carry (controls, surrogate halves, U+FFFE/U+FFFF)
// by a space.
void ReplaceNonXmlChars(std::u16string& text) {
    for (char16_t& ch : text) {
        if (!IsXmlChar(ch)) {
            ch = u' ';
        }
    }
}

void ReplaceNonXmlChars(CXMLTextNode& node) {
    std::u16string_view view = node.GetText();
    if (std::all_of(view.begin(), view.end(), IsXmlChar)) {
        return;
    }
    std::u16string text(view);
    ReplaceNonXmlChars(text);
    node.SetText(text);
}

// The same for an attribute value, which libtidy trims and whose runs of spaces it reads as one
// space: a run of spaces holding a replaced unit becomes one space inside the value and nothing
// at either end, so that cleaning the note again leaves the value as it is.
std::u16string ReplaceNonXmlCharsInValue(std::u16string_view value) {
    std::u16string out;
    out.reserve(value.size());
    size_t i = 0;
    while (i < value.size()) {
        if (value[i] != u' ' && IsXmlChar(value[i])) {
            out.push_back(value[i++]);
            continue;
        }
        const size_t start = i;
        bool replaced = false;
        for (; i < value.size() && (value[i] == u' ' || !IsXmlChar(value[i])); ++i) {
            replaced = replaced || value[i] != u' ';
        }
        if (!replaced) {
            out.append(value.substr(start, i - start));
        } else if (start != 0 && i != value.size()) {
            out.push_back(u' ');
        }
    }
    return out;
}

bool IsBlankText(const CXMLNode* node) {
    const CXMLContent* content = node->AsContent();
    return content != nullptr && IsBlank(content->GetText());
}

void RemoveAllAttributes(CXMLElement& element) {
    element.RetainAttributes([](const CXMLAttribute&) { return false; });
}

bool GetAttribute(const CXMLElement& element, std::u16string_view name, std::u16string& value) {
    value.clear();
    return element.GetAttribute(name, value);
}

// Moves node's children into its place in parent and deletes it; returns the node the walk
// goes on with: the first moved child, or what followed node.
CXMLNode* Unwrap(CXMLNodeList& list, CXMLElement* node) {
    CXMLNode* first = node->GetFirstChild();
    CXMLNode* next = first != nullptr ? first : node->GetNext();
    while (CXMLNode* child = node->GetFirstChild()) {
        list.InsertBefore(node->DetachChild(child), node);
    }
    list.RemoveChild(node);
    return next;
}

// The C library's unsigned conversion of an encrypted block number: leading white space and a
// sign are accepted; false when anything but the number follows.
bool ParseBlockNumber(std::u16string_view text, uint32_t& number) {
    std::string narrow;
    narrow.reserve(text.size());
    for (char16_t ch : text) {
        narrow.push_back(ch < 0x80 && ch != 0 ? char(ch) : '\x7f');
    }
    char* end = nullptr;
    unsigned long value = std::strtoul(narrow.c_str(), &end, 10);
    if (end != narrow.c_str() + narrow.size()) {
        return false;
    }
    number = uint32_t(value);
    return true;
}

// The transforming walk over the loaded XHTML tree.
class CWalker {
public:
    explicit CWalker(CHTMLConvertor& convertor) { m_state.convertor = &convertor; }

    void WalkChildren(CXMLElement& element, const CHTMLTag* parentTag);
    void SetNoteBody(const CXMLElement* body) { m_state.noteBody = body; }
    // Walks the body of a later piece of the page and moves what it leaves to the end of the
    // note made of the first piece; false when the piece has no html root with a body.
    bool WalkPiece(CXMLElement& root, CXMLElement& note);

private:
    // The definition N is kept under, or null when N is to be unwrapped.
    const CHTMLTag* Judge(CXMLElement& node, const CHTMLTag* parentTag);
    void ReadHead(const CXMLElement& head);
    bool ConvertObject(CXMLElement& object);

    CHTMLConvertorState m_state;
};

void CWalker::WalkChildren(CXMLElement& element, const CHTMLTag* parentTag) {
    CXMLNodeList& list = element.GetChildren();
    CXMLNode* node = list.GetFirst();
    while (node != nullptr) {
        if (CXMLElement* child = node->AsElement()) {
            if (IsDroppedElement(child->GetName())) {
                node = child->GetNext();
                list.RemoveChild(child);
            } else if (const CHTMLTag* tag = Judge(*child, parentTag)) {
                WalkChildren(*child, tag);
                node = child->GetNext();
            } else {
                node = Unwrap(list, child);
            }
        } else if (CXMLContent* content = node->AsContent()) {
            ReplaceNonXmlChars(*content);
            node = node->GetNext();
        } else if (CXMLCData* cdata = node->AsCData()) {
            // A CDATA section becomes the character data it stands for, escaped on output, so
            // markup hidden in it cannot come alive when the note is shown as HTML.
            auto* text = new CXMLContent();
            text->SetText(cdata->GetText());
            ReplaceNonXmlChars(*text);
            list.InsertBefore(text, cdata);
            list.RemoveChild(cdata);
            node = text->GetNext();
        } else {
            // Comments and processing instructions carry nothing a note shows; an HTML view
            // would read either as a bogus comment that ends at the first ">", which lets
            // markup inside them out.
            CXMLNode* next = node->GetNext();
            list.RemoveChild(node);
            node = next;
        }
    }
}

bool CWalker::WalkPiece(CXMLElement& root, CXMLElement& note) {
    CXMLElement* body = root.IsNamed(u"html") ? root.FindChild(u"body") : nullptr;
    if (body == nullptr) {
        return false;
    }
    // The body's children, walked as children of the note the first body became.
    WalkChildren(*body, FindTag(xmlid::kPLMLRoot16));
    while (CXMLNode* child = body->GetFirstChild()) {
        note.AppendChild(body->DetachChild(child));
    }
    return true;
}

const CHTMLTag* CWalker::Judge(CXMLElement& node, const CHTMLTag* parentTag) {
    CHTMLConvertor& convertor = *m_state.convertor;
    const CHTMLTag* tag = FindTag(node.GetName());
    for (;;) {
        if (tag != nullptr) {
            if (tag->handler != nullptr) {
                int32_t action = tag->handler(m_state, node, *tag);
                if (action == kHandlerLookUpAgain) {
                    // A handler that renamed nothing has nothing to look up again.
                    const CHTMLTag* renamed = FindTag(node.GetName());
                    if (renamed != tag) {
                        tag = renamed;
                        continue;
                    }
                } else if (action == kHandlerUnwrap) {
                    return nullptr;
                }
            }
            if (parentTag != nullptr && !IsChildAllowed(*parentTag, tag->id)) {
                return nullptr;
            }
            if (!ApplyAttributeRules(node, *tag, convertor)) {
                return nullptr;
            }
            for (CXMLAttribute& attribute : node.GetAttributes()) {
                const std::u16string& value = attribute.GetValue();
                if (!std::all_of(value.begin(), value.end(), IsXmlChar)) {
                    attribute.SetValue(ReplaceNonXmlCharsInValue(value));
                }
            }
            return tag;
        }
        if (node.IsNamed(u"head")) {
            if (!m_state.seenHead) {
                ReadHead(node);
                m_state.seenHead = true;
            }
            return nullptr;
        }
        if (node.IsNamed(u"body")) {
            if (m_state.seenBody || (m_state.noteBody != nullptr && &node != m_state.noteBody)) {
                return nullptr;
            }
            m_state.seenBody = true;
            node.SetName(xmlid::kPLMLRoot16);
        } else if (!node.IsNamed(u"object") || !ConvertObject(node)) {
            return nullptr;
        }
        tag = FindTag(node.GetName());
    }
}

void CWalker::ReadHead(const CXMLElement& head) {
    CHTMLConvertor& convertor = *m_state.convertor;
    for (const CXMLNode* node : head.GetChildren()) {
        const CXMLElement* element = node->AsElement();
        if (element == nullptr) {
            continue;
        }
        if (element->IsNamed(u"title")) {
            element->GetText(convertor.m_title);
        } else if (element->IsNamed(u"base")) {
            element->GetAttribute(u"href", convertor.m_baseHref);
        }
    }
}

bool CWalker::ConvertObject(CXMLElement& object) {
    CHTMLConvertor& convertor = *m_state.convertor;
    if (convertor.m_callback == nullptr) {
        return false;
    }
    std::u16string data;
    std::u16string type;
    GetAttribute(object, u"data", data);
    GetAttribute(object, u"type", type);
    std::u16string url = ResolveUrl(convertor, data);
    std::u16string hash;
    if (convertor.m_callback->ResolveObject(url, hash, type) !=
        IHTMLConvertorCallback::kObjectReplace) {
        return false;
    }
    RemoveAllAttributes(object);
    object.ClearChildren();
    object.SetName(u"pl-media");
    object.AddAttribute(u"hash", hash);
    object.AddAttribute(u"type", type);
    return true;
}

// Pass A: unwraps elements named name that have no attributes and hold nothing but blank text
// and elements of the same name; among element's children, from `from` on (null: all).
void UnwrapRedundant(CXMLElement& element, std::u16string_view name, CXMLNode* from = nullptr) {
    CXMLNodeList& list = element.GetChildren();
    CXMLNode* node = from != nullptr ? from : list.GetFirst();
    while (node != nullptr) {
        CXMLElement* child = node->AsElement();
        if (child == nullptr) {
            node = node->GetNext();
            continue;
        }
        bool redundant = child->IsNamed(name) && child->GetAttributeCount() == 0;
        for (const CXMLNode* inner = child->GetFirstChild(); redundant && inner != nullptr;
             inner = inner->GetNext()) {
            const CXMLElement* innerElement = inner->AsElement();
            redundant = innerElement != nullptr ? innerElement->IsNamed(name) : IsBlankText(inner);
        }
        if (redundant) {
            node = Unwrap(list, child);
        } else {
            UnwrapRedundant(*child, name);
            node = child->GetNext();
        }
    }
}

// Passes B, C and D in one post-order sweep: divs that hold only blank text go, text nodes that
// are one LF go, adjacent text nodes merge. Each works inside one child list, so running them
// per list after the list's own elements have been handled gives the same tree as three sweeps.
// The LFs removed are the clean-up's own line breaks between blocks; inside pre every LF is
// content (the line ends of a code listing often stand alone between two spans), so they stay.
// With done, only element's children after done are new: done itself (text, or null) has been
// through the passes already, and only merges with the text that follows it.
void TidyNote(CXMLElement& element, bool inPre, CXMLNode* done = nullptr) {
    CXMLNodeList& list = element.GetChildren();
    CXMLNode* const start = done != nullptr ? done->GetNext() : list.GetFirst();
    CXMLNode* node = start;
    while (node != nullptr) {
        CXMLNode* next = node->GetNext();
        if (CXMLElement* child = node->AsElement()) {
            TidyNote(*child, inPre || child->IsNamed(u"pre"));
            if (child->IsNamed(u"div")) {
                bool blank = true;
                for (const CXMLNode* inner = child->GetFirstChild(); blank && inner != nullptr;
                     inner = inner->GetNext()) {
                    blank = IsBlankText(inner);
                }
                if (blank) {
                    list.RemoveChild(child);
                }
            }
        }
        node = next;
    }
    for (node = done != nullptr ? done->GetNext() : list.GetFirst(); node != nullptr && !inPre;) {
        CXMLNode* next = node->GetNext();
        CXMLContent* content = node->AsContent();
        if (content != nullptr && content->GetText() == u"\n") {
            list.RemoveChild(content);
        }
        node = next;
    }
    for (node = done != nullptr ? done : list.GetFirst(); node != nullptr;) {
        CXMLContent* content = node->AsContent();
        CXMLNode* next = node->GetNext();
        while (content != nullptr && next != nullptr && next->AsContent() != nullptr) {
            CXMLNode* after = next->GetNext();
            content->AppendText(next->AsContent()->GetText());
            list.RemoveChild(next);
            next = after;
        }
        node = next;
    }
}

} // namespace

bool IsDroppedElement(std::u16string_view name) {
    return std::find(kDroppedElements.begin(), kDroppedElements.end(), name) !=
           kDroppedElements.end();
}

int32_t HandleTableElement(CHTMLConvertorState&, CXMLElement& element, const CHTMLTag&) {
    return element.FindChild(u"tbody") || element.FindChild(u"tr") ? kHandlerKeep : kHandlerUnwrap;
}

int32_t HandleListElement(CHTMLConvertorState&, CXMLElement& element, const CHTMLTag&) {
    return element.FindChild(u"li") ? kHandlerKeep : kHandlerUnwrap;
}

int32_t HandleImgElement(CHTMLConvertorState& state, CXMLElement& element, const CHTMLTag&) {
    std::u16string src;
    if (!GetAttribute(element, u"src", src)) {
        return kHandlerKeep;
    }
    CHTMLConvertor& convertor = *state.convertor;
    IHTMLConvertorCallback* callback = convertor.m_callback;
    std::u16string_view view = src;

    if (view.starts_with(kCheckImagePrefix)) {
        element.SetName(u"pl-todo");
        RemoveAllAttributes(element);
        char16_t flag =
            view.size() > kCheckImagePrefix.size() ? view[kCheckImagePrefix.size()] : u'\0';
        if (flag != u'0' && flag != u'1') {
            return kHandlerUnwrap;
        }
        element.AddAttribute(u"checked", flag == u'1' ? u"true" : u"false");
        return kHandlerLookUpAgain;
    }

    if (view.starts_with(kCryptImagePrefix)) {
        uint32_t block = 0;
        if (!ParseBlockNumber(view.substr(kCryptImagePrefix.size()), block)) {
            return kHandlerUnwrap;
        }
        if (callback == nullptr) {
            return kHandlerKeep;
        }
        auto [action, cipherText, hint, cipher, length] = callback->ResolveCrypt(block);
        switch (action) {
        case IHTMLConvertorCallback::kRemove:
            return kHandlerUnwrap;
        case IHTMLConvertorCallback::kReplace:
            element.SetName(u"pl-crypt");
            RemoveAllAttributes(element);
            if (!hint.empty()) {
                element.AddAttribute(u"hint", hint);
            }
            if (!cipher.empty()) {
                element.AddAttribute(u"cipher", cipher);
            }
            if (!length.empty()) {
                element.AddAttribute(u"length", length);
            }
            element.AddContent(cipherText);
            return kHandlerLookUpAgain;
        default:
            return kHandlerKeep;
        }
    }

    std::u16string url = ResolveUrl(convertor, src);
    if (callback == nullptr) {
        return kHandlerKeep;
    }
    auto [action, hash, type] = callback->ResolveImage(url);
    switch (action) {
    case IHTMLConvertorCallback::kRemove:
        return kHandlerUnwrap;
    case IHTMLConvertorCallback::kReplace: {
        // The bound resource names the media, never what the page wrote on the img.
        element.SetName(u"pl-media");
        element.SetAttribute(u"hash", hash);
        element.SetAttribute(u"type", type);
        element.RemoveAttribute(u"src");
        std::u16string original;
        if (GetAttribute(element, u"originalwidth", original)) {
            element.RemoveAttribute(u"originalwidth");
            element.RemoveAttribute(u"width");
            element.AddAttribute(u"width", original);
        }
        if (GetAttribute(element, u"originalheight", original)) {
            element.RemoveAttribute(u"originalheight");
            element.RemoveAttribute(u"height");
            element.AddAttribute(u"height", original);
        }
        return kHandlerLookUpAgain;
    }
    default:
        return kHandlerKeep;
    }
}

bool CHTMLConvertor::Convert(const char* html, int32_t length, std::u16string_view sourceUrl,
                             uint32_t flags) {
    m_sourceUrl.assign(sourceUrl);
    return Convert(html, length, flags);
}

namespace {

// What the clean-up gives: the XHTML, or the error code that stopped it.
struct CCleanedPage {
    int32_t error = CHTMLConvertor::kErrorNone;
    std::vector<uint8_t> xhtml;
};

// Stage 1: libtidy's clean-up of the prepared page (or a piece of it) into XHTML, its
// diagnostics reported.
CCleanedPage CleanUp(CHTMLConvertor& convertor, std::string_view page,
                     const CTidyReportOrigin& origin) {
    CCleanedPage result;
    std::vector<uint8_t>& xhtml = result.xhtml;
    CHTMLTidy tidy;
    tidy.m_origin = origin;
    bool cleaned = tidy.TidyUp(xhtml, page.data(), page.size());
    if (convertor.m_callback != nullptr) {
        for (const std::u16string& message : tidy.m_messages) {
            convertor.m_callback->OnReport(&convertor, IHTMLConvertorCallback::kReportCleanup,
                                           message);
        }
    }
    if (!cleaned) {
        result.error = CHTMLConvertor::kErrorCleanup;
        return result;
    }
    // libtidy writes a character reference to a control character (&#1;) as the raw byte, which
    // no XML text may hold; it becomes a space, as such characters do in text nodes. It may
    // also write U+FFFE or U+FFFF (in a doctype's literal, say), which no XML text holds
    // either: they become U+FFFD, as in text nodes. (0xEF only ever leads a character.)
    for (uint8_t& byte : xhtml) {
        if (byte < 0x20 && byte != '\t' && byte != '\n' && byte != '\r') {
            byte = ' ';
        }
    }
    uint8_t* const end = xhtml.data() + xhtml.size();
    for (uint8_t* at = xhtml.data();
         at != end &&
         (at = static_cast<uint8_t*>(std::memchr(at, 0xEF, size_t(end - at)))) != nullptr;
         ++at) {
        if (end - at > 2 && at[1] == 0xBF && (at[2] == 0xBE || at[2] == 0xBF)) {
            at[2] = 0xBD;
        }
    }
    CXHTMLRepair::Repair(xhtml);
    return result;
}

// Stage 2: the XHTML loaded into document; the XHTML text goes as soon as the tree holds it.
bool LoadXhtml(CXMLDocument& document, std::vector<uint8_t>&& xhtml) {
    CXHTMLDocumentLoader loader(document, kXHTMLLoadOptions);
    bool loaded =
        document.LoadUTF8(xhtml.data(), uint32_t(xhtml.size()), kXHTMLLoadOptions, &loader);
    std::vector<uint8_t>().swap(xhtml);
    return loaded;
}

// The line and column (1-based, columns in bytes) where text ends, counted on from a known
// place before it.
struct CTextPlace {
    uint32_t line = 1;
    uint32_t column = 1;

    void Advance(std::string_view text) {
        const size_t lastBreak = text.rfind('\n');
        if (lastBreak == std::string_view::npos) {
            column += uint32_t(text.size());
            return;
        }
        line += uint32_t(std::count(text.begin(), text.end(), '\n'));
        column = uint32_t(text.size() - lastBreak);
    }
};

// The clean-up passes over the note tree, and the note written after the note header into
// output. The error code, 0 on success.
int32_t WriteNote(CXMLDocument& document, CBuffer& output) {
    CXMLElement* note = document.GetRoot();
    UnwrapRedundant(*note, u"div");
    UnwrapRedundant(*note, u"span");
    TidyNote(*note, false);

    // Nothing of the prolog goes with the note: a processing instruction there (a style sheet
    // link) would be acted on by whatever opens the note as XML, and a comment can hide markup
    // (conditional comments) from everything but the viewer that runs it.
    document.GetProlog().ClearChildren();

    // Written as UTF-8 straight after the header, without a UTF-16 copy of the whole note.
    output.Append(kHeaderStart.data(), uint32_t(kHeaderStart.size()));
    output.Append(xmlid::kPLMLSystemId.data(), uint32_t(xmlid::kPLMLSystemId.size()));
    output.Append(kHeaderEnd.data(), uint32_t(kHeaderEnd.size()));
    if (!document.SaveUTF8(output, 0)) {
        return CHTMLConvertor::kErrorStream;
    }
    return CHTMLConvertor::kErrorNone;
}

// WriteNote for a note whose children arrive a piece at a time: after each piece the passes run
// over the new children, and what no later child can change (everything up to the last element;
// text after it may still merge with text of the next piece) is written and freed at once, and
// with it the tree of the piece it came from.
class CNoteStream {
public:
    explicit CNoteStream(CBuffer& output) : m_output(output) {}

    // The error code, 0 on success. With last, everything is written.
    int32_t Flush(CXMLDocument& document, bool last);

private:
    bool WriteChildren(CXMLElement& note, CXMLNode* upTo);

    CBuffer& m_output;
    CXMLNode* m_done = nullptr; // the text kept back, through the passes already
    bool m_started = false;     // the note's start tag has been written
};

int32_t CNoteStream::Flush(CXMLDocument& document, bool last) {
    if (last && !m_started) {
        return WriteNote(document, m_output); // all of the note is here: as one piece
    }
    CXMLElement& note = *document.GetRoot();
    const auto fresh = [&] { return m_done != nullptr ? m_done->GetNext() : note.GetFirstChild(); };
    if (CXMLNode* from = fresh()) {
        UnwrapRedundant(note, u"div", from);
    }
    if (CXMLNode* from = fresh()) {
        UnwrapRedundant(note, u"span", from);
    }
    TidyNote(note, false, m_done);
    CXMLNode* upTo = note.GetChildren().GetLast();
    while (!last && upTo != nullptr && upTo->AsElement() == nullptr) {
        upTo = upTo->GetPrev();
    }
    if (upTo != nullptr && !WriteChildren(note, upTo)) {
        return CHTMLConvertor::kErrorStream;
    }
    m_done = note.GetFirstChild();
    if (last) {
        static constexpr std::string_view kEnd = "</pl-note>";
        m_output.Append(kEnd.data(), uint32_t(kEnd.size()));
    }
    return CHTMLConvertor::kErrorNone;
}

bool CNoteStream::WriteChildren(CXMLElement& note, CXMLNode* upTo) {
    // The children up to upTo move into a note of their own, which is written and then freed;
    // the first time with the note's attributes, for its start tag.
    CXMLDocument part(new CXMLElement(note.GetName()));
    CXMLElement& holder = *part.GetRoot();
    std::string_view skip = "<pl-note>";
    if (!m_started) {
        for (const CXMLAttribute& attribute : note.GetAttributes()) {
            holder.AddAttribute(attribute.GetName(), attribute.GetValue());
        }
        m_output.Append(kHeaderStart.data(), uint32_t(kHeaderStart.size()));
        m_output.Append(xmlid::kPLMLSystemId.data(), uint32_t(xmlid::kPLMLSystemId.size()));
        m_output.Append(kHeaderEnd.data(), uint32_t(kHeaderEnd.size()));
        skip = {};
        m_started = true;
    }
    for (CXMLNode* child = note.GetFirstChild(); child != nullptr;) {
        CXMLNode* next = child == upTo ? nullptr : child->GetNext();
        holder.AppendChild(note.DetachChild(child));
        child = next;
    }
    CBuffer text;
    if (!part.SaveUTF8(text, 0)) {
        return false;
    }
    static constexpr std::string_view kEnd = "</pl-note>";
    const std::string_view written(reinterpret_cast<const char*>(text.GetData()),
                                   text.GetLength());
    if (!written.starts_with(skip.empty() ? std::string_view("<pl-note") : skip) ||
        !written.ends_with(kEnd)) {
        return false;
    }
    const std::string_view inner = written.substr(skip.size(), written.size() - skip.size() -
                                                                   kEnd.size());
    m_output.Append(inner.data(), uint32_t(inner.size()));
    return true;
}

// Stages 1 and 2 over the pieces of the page: the first piece is walked whole and its body
// becomes the note in document; each later piece (the page's start up to the body's content,
// then its own part) is cleaned, loaded and walked in turn, its body's children going to the
// end of the note. After each piece the finished part of the note is written, so only one
// piece's libtidy document, XHTML and tree live at a time. The error code, 0 on success.
int32_t BuildNoteInPieces(CHTMLConvertor& convertor, std::string_view page,
                          const CPrepassPieces& pieces, CBuffer& output) {
    const size_t count = pieces.cuts.size() + 1;
    const std::string_view start = page.substr(0, pieces.bodyStart);
    CTextPlace startEnd;
    startEnd.Advance(start);
    CTextPlace cutPlace; // where the current piece begins in the page
    size_t from = 0;
    std::string piece;
    CWalker walker(convertor);
    CXMLDocument document;
    CNoteStream stream(output);
    for (size_t i = 0; i < count; ++i) {
        const size_t to = i + 1 < count ? pieces.cuts[i] : page.size();
        CTidyReportOrigin origin;
        std::string_view text = page.substr(from, to - from);
        if (i != 0) {
            piece.assign(start);
            piece.append(text);
            text = piece;
            origin = {startEnd.line, startEnd.column, cutPlace.line, cutPlace.column};
        }
        CCleanedPage cleaned = CleanUp(convertor, text, origin);
        if (cleaned.error != CHTMLConvertor::kErrorNone) {
            return cleaned.error;
        }
        if (i == 0) {
            if (!LoadXhtml(document, std::move(cleaned.xhtml))) {
                return CHTMLConvertor::kErrorLoad;
            }
            CXMLElement* root = document.GetRoot();
            walker.SetNoteBody(document.RootIs(u"html") ? root->FindChild(u"body") : nullptr);
            walker.WalkChildren(*root, nullptr);
            // The note is the first pl-note (the former body) directly inside the html root.
            CXMLElement* note =
                document.RootIs(u"html") ? root->FindChild(xmlid::kPLMLRoot16) : nullptr;
            if (note == nullptr) {
                return CHTMLConvertor::kErrorNoNote;
            }
            document.SetRoot(static_cast<CXMLElement*>(root->DetachChild(note)));
        } else {
            CXMLDocument pieceDocument;
            if (!LoadXhtml(pieceDocument, std::move(cleaned.xhtml))) {
                return CHTMLConvertor::kErrorLoad;
            }
            if (!walker.WalkPiece(*pieceDocument.GetRoot(), *document.GetRoot())) {
                return CHTMLConvertor::kErrorNoNote;
            }
        }
        if (int32_t error = stream.Flush(document, i + 1 == count); error != 0) {
            return error;
        }
        cutPlace.Advance(page.substr(from, to - from));
        from = to;
    }
    return CHTMLConvertor::kErrorNone;
}

// Stages 1 and 2: the page prepared, cleaned up, loaded, walked and written into output. The
// error code, 0 on success. The trees live only here, so they are gone before validation.
int32_t BuildNote(CHTMLConvertor& convertor, const char* html, int32_t length, CBuffer& output) {
    // The clean-up reads up to the first NUL.
    size_t size = html == nullptr ? 0 : length < 0 ? std::strlen(html) : size_t(length);
    if (const void* nul = html == nullptr ? nullptr : std::memchr(html, 0, size)) {
        size = size_t(static_cast<const char*>(nul) - html);
    }
    // libtidy reads the page as the pre-pass leaves it; the page itself is read no more.
    CPrepassPieces pieces;
    const std::string page = CHTMLPrepass::Prepare(
        std::string_view(html == nullptr ? "" : html, size), convertor.m_pieceSize, pieces);
    if (convertor.m_pageRead) {
        convertor.m_pageRead();
    }
    InitTagTables();
    convertor.m_title.clear();
    convertor.m_baseHref.clear();
    return BuildNoteInPieces(convertor, page, pieces, output);
}

// Stage 3: validation against the note DTD, every message reported. True when valid.
bool ValidateNote(CHTMLConvertor& convertor, const CBuffer& output) {
    CXMLValidator validator;
    bool valid = validator.ValidatePLML(reinterpret_cast<const char*>(output.GetData()),
                                        int32_t(output.GetLength()));
    if (convertor.m_callback != nullptr) {
        std::vector<std::u16string> errors;
        validator.GetErrors(errors);
        for (const std::u16string& message : errors) {
            convertor.m_callback->OnReport(&convertor, IHTMLConvertorCallback::kReportValidation,
                                           message);
        }
    }
    return valid;
}

} // namespace

bool CHTMLConvertor::Convert(const char* html, int32_t length, uint32_t flags) {
    CBuffer output;
    if (int32_t error = BuildNote(*this, html, length, output); error != kErrorNone) {
        m_error = error;
        return false;
    }
    if ((flags & kNoValidation) == 0 && !ValidateNote(*this, output)) {
        m_error = kErrorInvalid;
        return false;
    }
    // Stage 4: delivery in one piece; a stream that fails has set the error itself.
    return m_stream == nullptr || m_stream->Write(this, output.GetData(), output.GetLength());
}
