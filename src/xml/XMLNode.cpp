// The writers and clones of the node kinds, and the escaping rules they share.
#include "xml/XMLNode.h"

#include "xml/XMLCData.h"
#include "xml/XMLCodes.h"
#include "xml/XMLComment.h"
#include "xml/XMLContent.h"
#include "xml/XMLDocType.h"
#include "xml/XMLFileStream.h"
#include "xml/XMLPInstr.h"
#include "xml/XMLWriter.h"

#include <array>
#include <new>

namespace detail {
namespace {

// The predefined entities, in the order the escaping rules replace them.
struct Entity {
    char16_t ch;
    std::u16string_view text;
};
constexpr Entity kEntities[] = {
    {u'&', u"&amp;"},   {u'>', u"&gt;"},   {u'<', u"&lt;"},
    {u'\'', u"&apos;"}, {u'"', u"&quot;"}, {u'\u00A0', u"&nbsp;"},
};

// Code unit (below 256) to 1 + index into kEntities, 0 for a unit written as it is.
constexpr std::array<uint8_t, 256> kEscapeIndex = [] {
    std::array<uint8_t, 256> index{};
    for (size_t i = 0; i < std::size(kEntities); ++i) {
        index[kEntities[i].ch] = uint8_t(i + 1);
    }
    return index;
}();

constexpr std::u16string_view kTabs = u"\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t";
static_assert(kTabs.size() == 24);

bool IsHighSurrogate(char16_t ch) {
    return ch >= 0xD800 && ch <= 0xDBFF;
}
bool IsLowSurrogate(char16_t ch) {
    return ch >= 0xDC00 && ch <= 0xDFFF;
}

} // namespace

void PutIndent(CBuffer& out, uint32_t flags, uint32_t indent) {
    if ((flags & XML_WRITE_PRETTY) && (flags & XML_WRITE_AT_LINE_START)) {
        for (; indent > 0; indent -= std::min<uint32_t>(indent, 24)) {
            Put(out, kTabs.substr(0, std::min<uint32_t>(indent, 24)));
        }
    }
}

bool PutLineEnd(CBuffer& out, uint32_t flags) {
    if (flags & (XML_WRITE_PRETTY | XML_WRITE_LINE_BREAKS)) {
        Put(out, u"\r\n");
        return true;
    }
    return false;
}

void DropLineBreak(CBuffer& out) {
    uint32_t length = out.GetLength();
    out.SetLength(length > 4 ? length - 4 : 0);
}

void PutEscapedText(CBuffer& out, std::u16string_view text) {
    const char16_t* run = text.data();
    const char16_t* end = run + text.size();
    for (const char16_t* p = run; p != end; ++p) {
        if (*p < 256 && kEscapeIndex[*p] != 0) {
            Put(out, std::u16string_view(run, size_t(p - run)));
            Put(out, kEntities[kEscapeIndex[*p] - 1].text);
            run = p + 1;
        }
    }
    Put(out, std::u16string_view(run, size_t(end - run)));
}

void PutAttributeValue(CBuffer& out, std::u16string_view value, uint32_t flags) {
    auto isSpace = [](char16_t ch) { return ch == 9 || ch == 10 || ch == 13 || ch == 32; };
    size_t first = 0;
    size_t last = value.size();
    while (first < last && isSpace(value[first])) {
        ++first;
    }
    while (last > first && isSpace(value[last - 1])) {
        --last;
    }
    std::u16string_view quote = (flags & XML_WRITE_SINGLE_QUOTES) ? u"'" : u"\"";
    Put(out, quote);
    const char16_t* text = value.data();
    size_t run = first;
    for (size_t i = first; i < last; ++i) {
        char16_t ch = text[i];
        std::u16string_view entity;
        char16_t hex[12];
        if (ch < 256 && kEscapeIndex[ch] != 0) {
            entity = kEntities[kEscapeIndex[ch] - 1].text;
        } else if (ch >= 0x20 && ch < 0xD800) {
            continue;
        } else if (IsHighSurrogate(ch) && i + 1 < last && IsLowSurrogate(text[i + 1])) {
            ++i; // a character above U+FFFF stays as its pair
            continue;
        } else if ((ch < 0x20 && ch != 9 && ch != 10 && ch != 13) ||
                   (ch >= 0xD800 && ch <= 0xDFFF) || ch >= 0xFFFE) {
            // Not an XML character: written as a reference, lower-case hex.
            size_t n = 0;
            hex[n++] = u'&';
            hex[n++] = u'#';
            hex[n++] = u'x';
            int shift = 12;
            while (shift > 0 && ((ch >> shift) & 0xF) == 0) {
                shift -= 4;
            }
            for (; shift >= 0; shift -= 4) {
                hex[n++] = u"0123456789abcdef"[(ch >> shift) & 0xF];
            }
            hex[n++] = u';';
            entity = std::u16string_view(hex, n);
        } else {
            continue;
        }
        Put(out, std::u16string_view(text + run, i - run));
        Put(out, entity);
        run = i + 1;
    }
    Put(out, std::u16string_view(text + run, last - run));
    Put(out, quote);
}

bool WriteThroughBuffer(const CXMLNode& node, IXMLStream& stream, uint32_t flags, uint32_t indent) {
    if ((flags & XML_WRITE_AT_LINE_START) && (node.AsContent() || node.AsCData())) {
        uint64_t position = 0;
        stream.Seek(-2, 1, &position);
    }
    CBuffer text;
    bool atLineStart = node.WriteToBuffer(text, flags, indent);
    uint32_t written = 0;
    stream.Write(text.GetData(), text.GetLength(), &written);
    return atLineStart;
}

} // namespace detail

using namespace detail;

bool CXMLNode::SaveToFile(std::u16string_view path, uint32_t flags, uint32_t indent) const {
    CXMLFileStream stream;
    if (!stream.Open(path, CFile::CreateAlways)) {
        return false;
    }
    WriteToStream(stream, flags, indent);
    return true;
}

namespace {
template <class T> CXMLNode* CloneText(const T& node) {
    T* copy = new (std::nothrow) T();
    if (copy != nullptr && !copy->SetText(node.GetText())) {
        delete copy;
        return nullptr;
    }
    return copy;
}

// Comments, processing instructions and declarations end their line when line breaks are on.
bool EndMarkup(CBuffer& out, uint32_t flags) {
    bool atLineStart = PutLineEnd(out, flags);
    Terminate(out);
    return atLineStart;
}

// Writes text with every occurrence of find replaced.
void PutReplaced(CBuffer& out, std::u16string_view text, std::u16string_view find,
                 std::u16string_view replacement) {
    for (size_t at; (at = text.find(find)) != text.npos;) {
        Put(out, text.substr(0, at));
        Put(out, replacement);
        text.remove_prefix(at + find.size());
    }
    Put(out, text);
}
} // namespace

// Character data.

CXMLNode* CXMLContent::Clone() const {
    return CloneText(*this);
}

bool CXMLContent::WriteToBuffer(CBuffer& out, uint32_t flags, uint32_t) const {
    if (flags & XML_WRITE_AT_LINE_START) {
        DropLineBreak(out);
    }
    PutEscapedText(out, GetText());
    Terminate(out);
    return false;
}

bool CXMLContent::WriteToStream(IXMLStream& stream, uint32_t flags, uint32_t indent) const {
    return WriteThroughBuffer(*this, stream, flags, indent);
}

// CDATA sections.

CXMLNode* CXMLCData::Clone() const {
    return CloneText(*this);
}

bool CXMLCData::WriteToBuffer(CBuffer& out, uint32_t flags, uint32_t) const {
    if (flags & XML_WRITE_AT_LINE_START) {
        DropLineBreak(out);
    }
    if (!(flags & XML_WRITE_NO_CDATA)) {
        Put(out, u"<![CDATA[");
        PutReplaced(out, GetText(), u"]]>", u"]]&gt;");
        Put(out, u"]]>");
    }
    Terminate(out);
    return false;
}

bool CXMLCData::WriteToStream(IXMLStream& stream, uint32_t flags, uint32_t indent) const {
    return WriteThroughBuffer(*this, stream, flags, indent);
}

// Comments.

CXMLNode* CXMLComment::Clone() const {
    return CloneText(*this);
}

bool CXMLComment::WriteToBuffer(CBuffer& out, uint32_t flags, uint32_t indent) const {
    if (flags & XML_WRITE_NO_COMMENTS) {
        return (flags & XML_WRITE_AT_LINE_START) != 0;
    }
    PutIndent(out, flags, indent);
    Put(out, u"<!--");
    std::u16string_view text = GetText();
    // A comment may not end with "-": "--->" would not read back.
    bool dashAtEnd = !text.empty() && text.back() == u'-';
    if (dashAtEnd) {
        text.remove_suffix(1);
    }
    PutReplaced(out, text, u"--", u"..");
    Put(out, dashAtEnd ? u".-->" : u"-->");
    return EndMarkup(out, flags);
}

bool CXMLComment::WriteToStream(IXMLStream& stream, uint32_t flags, uint32_t indent) const {
    return WriteThroughBuffer(*this, stream, flags, indent);
}

// Document type declarations.

CXMLNode* CXMLDocType::Clone() const {
    return CloneText(*this);
}

bool CXMLDocType::WriteToBuffer(CBuffer& out, uint32_t flags, uint32_t indent) const {
    if (flags & XML_WRITE_NO_DOCTYPE) {
        return (flags & XML_WRITE_AT_LINE_START) != 0;
    }
    PutIndent(out, flags, indent);
    Put(out, u"<!DOCTYPE ");
    Put(out, GetText());
    Put(out, u">");
    return EndMarkup(out, flags);
}

bool CXMLDocType::WriteToStream(IXMLStream& stream, uint32_t flags, uint32_t indent) const {
    return WriteThroughBuffer(*this, stream, flags, indent);
}

// Processing instructions.

CXMLNode* CXMLPInstr::Clone() const {
    CXMLPInstr* copy = new (std::nothrow) CXMLPInstr(m_target);
    if (copy != nullptr && !copy->SetData(GetData())) {
        delete copy;
        return nullptr;
    }
    return copy;
}

bool CXMLPInstr::WriteToBuffer(CBuffer& out, uint32_t flags, uint32_t indent) const {
    if (flags & XML_WRITE_NO_PINSTR) {
        return (flags & XML_WRITE_AT_LINE_START) != 0;
    }
    PutIndent(out, flags, indent);
    Put(out, u"<?");
    Put(out, m_target);
    Put(out, u" ");
    PutReplaced(out, GetData(), u"?>", u"..");
    Put(out, u"?>");
    return EndMarkup(out, flags);
}

bool CXMLPInstr::WriteToStream(IXMLStream& stream, uint32_t flags, uint32_t indent) const {
    return WriteThroughBuffer(*this, stream, flags, indent);
}
