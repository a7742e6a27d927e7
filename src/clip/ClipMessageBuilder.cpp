// Writing a clip message straight as UTF-8 text from the note records: every text is checked
// and escaped once on its way out, resource bytes are base64-encoded into the text in the line
// layout clients use.
#include "clip/ClipMessageBuilder.h"

#include "base/Utf8.h"
#include "markup/UrlRules.h"
#include "xml/XMLIdentifiers.h"

#include <set>
#include <utility>

namespace {

enum class TextMode {
    Text,  // character data: & < > escaped
    CData, // inside a CDATA section: "]]>" split across two sections
    Line,  // character data on one line: line breaks and other controls become spaces
};

// The Char range of XML 1.0. What lies outside it cannot be written even as a character reference,
// so callers replace it instead of escaping it.
bool IsXmlChar(uint32_t cp) {
    return cp == 0x9 || cp == 0xA || cp == 0xD || (cp >= 0x20 && cp <= 0xD7FF) ||
           (cp >= 0xE000 && cp <= 0xFFFD) || (cp >= 0x10000 && cp <= 0x10FFFF);
}

// Printable ASCII that no mode escapes or replaces ("]" and ">" can end a CDATA section).
bool IsPlainAscii(char ch) {
    // Bytes from 0x80 up fail one of the first two tests whether char is signed or not, so
    // multi-byte sequences are left to the decoder.
    return ch >= 0x20 && ch < 0x7F && ch != '&' && ch != '<' && ch != '>' && ch != ']';
}

// Decodes one UTF-8 sequence at text[at]; its length, 0 when it is not a well-formed sequence
// (overlong forms, surrogates and values past U+10FFFF included).
size_t DecodeUtf8(std::string_view text, size_t at, uint32_t& cp) {
    // Needs at < text.size(), which the callers' loop conditions ensure. Bytes are read as uint8_t
    // so that the range tests below do not depend on the sign of char.
    const auto byte = [&](size_t i) { return uint8_t(text[i]); };
    const uint8_t lead = byte(at);
    size_t length;
    uint32_t min;
    if (lead < 0x80) {
        cp = lead;
        // Leads 0xC0 and 0xC1 could only start overlong forms and 0xF5 and up only values past
        // U+10FFFF, so they fall through to the refusal along with stray continuation bytes.
        return 1;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2, cp = lead & 0x1F, min = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3, cp = lead & 0x0F, min = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4, cp = lead & 0x07, min = 0x10000;
    } else {
        return 0;
    }
    // Written as a subtraction from the size, so a sequence cut off by the end of the text is
    // refused before its missing bytes are read.
    if (text.size() - at < length) {
        return 0;
    }
    for (size_t i = 1; i < length; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80) {
            return 0;
        }
        // Each continuation byte adds six bits: E2 82 AC starts as 0x2, becomes 0x82 and ends as
        // 0x20AC.
        cp = (cp << 6) | (byte(at + i) & 0x3F);
    }
    // The lead byte alone does not rule out everything: E0 80 80 decodes to 0, below the 0x800
    // that three bytes must reach, and F4 90 80 80 gives 0x110000.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        return 0;
    }
    return length;
}

// Appends text in the given mode; false (out partly written) when the text is not UTF-8.
// units receives the text's length in UTF-16 code units.
bool AppendText(std::string_view text, TextMode mode, std::string& out, uint64_t& units) {
    // Counts the input's characters, not what is written: an ampersand is one unit although it
    // goes out as five bytes, and the markup of a split CDATA section is not counted.
    units = 0;
    for (size_t at = 0; at < text.size();) {
        // Plain printable ASCII needs neither decoding nor escaping: copy runs of it whole.
        size_t run = at;
        while (run < text.size() && IsPlainAscii(text[run])) {
            ++run;
        }
        if (run > at) {
            out.append(text.data() + at, run - at);
            units += run - at;
            at = run;
            continue;
        }
        uint32_t cp = 0;
        const size_t length = DecodeUtf8(text, at, cp);
        if (length == 0) {
            return false;
        }
        // Characters past U+FFFF take a surrogate pair in UTF-16, so they count as two.
        units += cp >= 0x10000 ? 2 : 1;
        // Comparing the first byte is enough to find markup, because the lead byte of a longer
        // sequence is never ASCII.
        const char ch = text[at];
        // In Line mode the space wins over the question mark: U+0001 becomes a space there but "?"
        // in the other modes, which keep tabs and line breaks as they are.
        if (!IsXmlChar(cp) || (mode == TextMode::Line && cp < 0x20)) {
            out += mode == TextMode::Line && cp < 0x20 ? ' ' : '?';
        } else if (mode == TextMode::CData) {
            // The test looks at the output, so it works across copied runs. With "]]" already
            // written, the text "]]>" goes out as "]]]]><![CDATA[>": the first section ends after
            // the two brackets and the next one begins with ">".
            if (ch == '>' && out.size() >= 2 && out.ends_with("]]")) {
                out += "]]><![CDATA[>";
            } else {
                out += ch;
                out.append(text.data() + at + 1, length - 1);
            }
        } else if (ch == '&') {
            out += "&amp;";
        } else if (ch == '<') {
            out += "&lt;";
        } else if (ch == '>') {
            out += "&gt;";
        } else {
            out.append(text.data() + at, length);
        }
        at += length;
    }
    return true;
}

// The text with the characters XML cannot carry replaced as they are in the written message,
// so that what is resolved here is what the service reads; nothing when it is not UTF-8.
bool XmlSafe(std::string_view text, std::string& out) {
    // Replaces but does not escape: the result is still plain text that must go through AppendText
    // or the attribute loop in Build before it is in the message.
    out.clear();
    for (size_t at = 0; at < text.size();) {
        uint32_t cp = 0;
        const size_t length = DecodeUtf8(text, at, cp);
        if (length == 0) {
            return false;
        }
        if (IsXmlChar(cp)) {
            out.append(text.data() + at, length);
        } else {
            out += '?';
        }
        at += length;
    }
    return true;
}

// The title on one line, without blanks at its ends, cut at a character boundary after at most
// CClipMessageBuilder::kMaxTitleChars UTF-16 code units; nothing when it is not UTF-8.
bool CleanTitle(std::string_view title, std::string& out) {
    out.clear();
    uint32_t units = 0;
    for (size_t at = 0; at < title.size();) {
        uint32_t cp = 0;
        const size_t length = DecodeUtf8(title, at, cp);
        if (length == 0) {
            return false;
        }
        const uint32_t size = cp >= 0x10000 ? 2 : 1;
        // Checked before the character is added, so a pair is never split: after 254 units a
        // character of two units would make 256, and the title ends at 254. Blanks at the start
        // count toward the limit because trimming comes afterwards.
        if (units + size > CClipMessageBuilder::kMaxTitleChars) {
            break;
        }
        units += size;
        // U+2028 and U+2029 are line separators that XML allows, so they need naming here to keep
        // the title on one line.
        if (cp < 0x20 || cp == 0x7F || cp == 0x2028 || cp == 0x2029) {
            out += ' ';
        } else if (!IsXmlChar(cp)) {
            out += '?';
        } else {
            out.append(title.data() + at, length);
        }
        at += length;
    }
    const size_t first = out.find_first_not_of(' ');
    out = first == std::string::npos ? std::string() : out.substr(first);
    // For a title of blanks alone, out is empty by now; find_last_not_of then returns npos, npos +
    // 1 wraps to 0, and erasing from 0 is harmless.
    out.erase(out.find_last_not_of(' ') + 1);
    return true;
}

// Base64 with a line feed after every 76 characters and after the last line, written straight
// into the output's room (57 bytes make one line).
void AppendBase64Lines(std::string_view bytes, std::string& out) {
    static constexpr char kAlphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    // Rounds up, since a last line that is not full gets its line feed too.
    const size_t lines = (bytes.size() + 56) / 57;
    const size_t start = out.size();
    // The size must be exact, because the loop writes through a raw pointer and nothing trims the
    // string afterwards. For 58 bytes it is 80 characters plus 2 line feeds: a line of 76 + 1 and
    // one of 4 + 1, 82 in all.
    out.resize(start + (bytes.size() + 2) / 3 * 4 + lines);
    char* at = out.data() + start;
    const auto* in = reinterpret_cast<const uint8_t*>(bytes.data());
    size_t left = bytes.size();
    while (left > 0) {
        const size_t line = left < 57 ? left : 57;
        size_t i = 0;
        for (; i + 3 <= line; i += 3) {
            const uint32_t v = uint32_t(in[i]) << 16 | uint32_t(in[i + 1]) << 8 | in[i + 2];
            at[0] = kAlphabet[v >> 18];
            at[1] = kAlphabet[(v >> 12) & 63];
            at[2] = kAlphabet[(v >> 6) & 63];
            at[3] = kAlphabet[v & 63];
            at += 4;
        }
        // 57 is a multiple of 3, so a remainder can occur on the last line alone and padding never
        // lands inside the data. The single byte 0x4D gives indexes 19 and 16, written "TQ==".
        if (const size_t rest = line - i; rest > 0) {
            const uint32_t v = uint32_t(in[i]) << 16 | (rest == 2 ? uint32_t(in[i + 1]) << 8 : 0);
            at[0] = kAlphabet[v >> 18];
            at[1] = kAlphabet[(v >> 12) & 63];
            at[2] = rest == 2 ? kAlphabet[(v >> 6) & 63] : '=';
            at[3] = '=';
            at += 4;
        }
        *at++ = '\n';
        in += line;
        left -= line;
    }
}

std::string CompactUtc(std::time_t time) {
    std::tm parts{};
    // gmtime_r fails when the year does not fit its field; the epoch then stands in, so the
    // element still holds a well-formed time.
    if (gmtime_r(&time, &parts) == nullptr) {
        return "19700101T000000Z";
    }
    char text[32];
    std::strftime(text, sizeof text, "%Y%m%dT%H%M%SZ", &parts);
    return text;
}

// Writes <name>text</name> unless text is empty; false when it is not UTF-8.
bool AppendElement(std::string& out, std::string_view name, std::string_view text) {
    // Returning true here lets callers pass optional values without testing them first.
    if (text.empty()) {
        return true;
    }
    uint64_t units = 0;
    out.append("<").append(name).append(">");
    // On failure the open tag and part of the text stay in out; the callers in WriteNote then call
    // Fail, which discards the whole message.
    if (!AppendText(text, TextMode::Line, out, units)) {
        return false;
    }
    out.append("</").append(name).append(">");
    return true;
}

// Writes notes into the result it was given. The text grows in place, and the first error ends the
// build with the text emptied, so a half-written message is never returned.
class CWriter {
public:
    explicit CWriter(SClipBuildResult& result) : m_result(result) {}

    // Returns false every time, so that a caller can report and leave in one statement.
    bool Fail(std::string error) {
        m_result.ok = false;
        m_result.text.clear();
        m_result.error = std::move(error);
        return false;
    }

    bool WriteNote(const SClipNote& note, size_t index, std::time_t now) {
        std::string& out = m_result.text;
        // Messages count notes and resources from 1, while the indexes start at 0.
        const std::string which = "note " + std::to_string(index + 1);
        std::string text;
        if (!CleanTitle(note.title, text)) {
            return Fail(which + ": the title is not UTF-8");
        }
        out += "<note><title>";
        uint64_t units = 0;
        // The result can be ignored: CleanTitle has decoded these bytes already and puts out
        // well-formed UTF-8.
        AppendText(text, TextMode::Text, out, units);
        out += "</title><content><![CDATA[";
        if (!AppendText(note.html, TextMode::CData, out, units)) {
            return Fail(which + ": the page is not UTF-8");
        }
        // The length is known only once the page has been written; a page over the limit is
        // dropped with the rest of the text by Fail. The 64-bit count cannot wrap on a very large
        // page.
        if (units > CClipMessageBuilder::kMaxPageChars) {
            return Fail(which + ": the page is longer than " +
                        std::to_string(CClipMessageBuilder::kMaxPageChars) + " characters");
        }
        out +=
            "]]></content><created>" + CompactUtc(note.created ? note.created : now) + "</created>";

        // Cleaned once, before use, so the address written in the attributes and the one that
        // resources resolve against are the same text.
        std::string sourceUrl;
        if (!XmlSafe(note.sourceUrl, sourceUrl)) {
            return Fail(which + ": the source URL is not UTF-8");
        }
        if (!note.author.empty() || !sourceUrl.empty() || !note.sourceApplication.empty()) {
            out += "<note-attributes>";
            if (!AppendElement(out, "author", note.author)) {
                return Fail(which + ": the author is not UTF-8");
            }
            AppendElement(out, "source-url", sourceUrl);
            if (!AppendElement(out, "source-application", note.sourceApplication)) {
                return Fail(which + ": the source application is not UTF-8");
            }
            out += "</note-attributes>";
        }

        // Resolved addresses seen in this note. The set starts empty for each note, so two notes
        // may both carry a resource of the same address.
        std::set<std::string> bound;
        for (size_t i = 0; i < note.resources.size(); ++i) {
            const SClipResource& resource = note.resources[i];
            const std::string what = which + ", resource " + std::to_string(i + 1);
            std::string pageUrl;
            if (!XmlSafe(resource.pageUrl, pageUrl)) {
                return Fail(what + ": the address is not UTF-8");
            }
            // The checks up to the type run before the duplicate test, so a resource without data
            // or type fails the build even if its address was already taken.
            if (pageUrl.empty()) {
                return Fail(what + ": no address");
            }
            if (resource.bytes.empty()) {
                return Fail(what + ": no data");
            }
            if (resource.bytes.size() > CClipMessageBuilder::kMaxResourceBytes) {
                return Fail(what + ": larger than " +
                            std::to_string(CClipMessageBuilder::kMaxResourceBytes) + " bytes");
            }
            if (resource.mime.empty()) {
                return Fail(what + ": no type");
            }
            // The service keeps only the first resource of an address; a second one would only
            // make the message larger.
            std::string key = CClipMessageBuilder::BindingUrl(sourceUrl, pageUrl);
            // Compares resolved addresses, so a relative and an absolute spelling of one address
            // count as the same resource.
            if (!bound.insert(key).second) {
                continue;
            }
            out += "<resource><data>";
            AppendBase64Lines(resource.bytes, out);
            out += "</data>";
            if (!AppendElement(out, "mime", resource.mime)) {
                return Fail(what + ": the type is not UTF-8");
            }
            // Zero means not given, and the element is left out instead of stating a size of 0.
            if (resource.width) {
                out += "<width>" + std::to_string(resource.width) + "</width>";
            }
            if (resource.height) {
                out += "<height>" + std::to_string(resource.height) + "</height>";
            }
            out += "<resource-attributes>";
            // Writes the resolved address, not the one the page gave, so it matches the key of the
            // duplicate test.
            AppendElement(out, "source-url", key);
            if (!AppendElement(out, "file-name", resource.fileName)) {
                return Fail(what + ": the file name is not UTF-8");
            }
            out += "</resource-attributes></resource>";
        }
        out += "</note>";
        return true;
    }

private:
    SClipBuildResult& m_result;
};

} // namespace

void CClipMessageBuilder::SetApplication(std::string_view application, std::string_view version) {
    m_application = application;
    m_version = version;
}

// The flag records that a call was made, since options equal to the defaults must still be
// written. A later call replaces the earlier options.
void CClipMessageBuilder::SetOptions(const SClipOptions& options) {
    m_hasOptions = true;
    m_options = options;
}

void CClipMessageBuilder::AddNote(SClipNote note) {
    m_notes.push_back(std::move(note));
}

// ResolveUrl works on UTF-16, hence the conversions on the way in and out. WriteNote uses the same
// function for its keys, so a caller can learn beforehand which address a resource will get.
std::string CClipMessageBuilder::BindingUrl(std::string_view sourceUrl, std::string_view pageUrl) {
    const std::u16string resolved =
        ResolveUrl(Utf8ToUtf16(sourceUrl), std::u16string_view(), Utf8ToUtf16(pageUrl));
    return Utf16ToUtf8(resolved);
}

// Leaves the notes untouched, so it can be called again after more notes are added. The result
// starts with ok false, and each early return leaves it so.
SClipBuildResult CClipMessageBuilder::Build() const {
    SClipBuildResult result;
    CWriter writer(result);
    if (m_notes.empty()) {
        writer.Fail("no note to clip");
        return result;
    }
    // An estimate that spares the string repeated growth; a message that exceeds it still grows
    // normally.
    size_t size = 512;
    for (const SClipNote& note : m_notes) {
        size += note.html.size() + note.title.size() + 512;
        for (const SClipResource& resource : note.resources) {
            // A full line takes 77 bytes with its line feed, and 78 leaves a little room: 5700
            // bytes count as 7800 where 7700 are written. The 256 covers a partial line and the
            // tags.
            size += resource.bytes.size() / 57 * 78 + resource.pageUrl.size() + 256;
        }
    }
    std::string& out = result.text;
    out.reserve(size);
    out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE ";
    out.append(xmlid::kPLCERoot).append(" PUBLIC \"").append(xmlid::kPLCEPublicId);
    out.append("\" \"").append(xmlid::kPLCESystemId).append("\">\n<").append(xmlid::kPLCERoot);
    // Taken once, so the export date and the creation time of every note without its own are the
    // same instant.
    const std::time_t now = std::time(nullptr);
    out += " export-date=\"" + CompactUtc(now) + "\"";
    // The pairs refer to the members instead of copying them, and the list lives as long as the
    // loop.
    for (const auto& [name, value] :
         {std::pair<const char*, const std::string&>{"application", m_application},
          {"version", m_version}}) {
        std::string text;
        if (value.empty()) {
            continue;
        }
        if (!XmlSafe(value, text)) {
            writer.Fail(std::string("the ") + name + " is not UTF-8");
            return result;
        }
        out.append(" ").append(name).append("=\"");
        // Going byte by byte is sound in UTF-8, because the bytes of a multi-byte character are
        // all 0x80 or above and match no case.
        for (char ch : text) {
            switch (ch) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '"':
                out += "&quot;";
                break;
            // An XML parser turns these into spaces when it normalizes an attribute value, so
            // writing spaces gives the same value as read.
            case '\t':
            case '\n':
            case '\r':
                out += ' ';
                break;
            default:
                out += ch;
            }
        }
        out += "\"";
    }
    out += ">";
    for (size_t i = 0; i < m_notes.size(); ++i) {
        // WriteNote has already stored the error and emptied the text, so the result goes back as
        // it is.
        if (!writer.WriteNote(m_notes[i], i, now)) {
            return result;
        }
    }
    if (m_hasOptions) {
        const auto flag = [](bool value) { return value ? "true" : "false"; };
        out.append("<options><ask-notebook>").append(flag(m_options.askNotebook));
        out.append("</ask-notebook><ask-tags>").append(flag(m_options.askTags));
        out.append("</ask-tags><show-preview>").append(flag(m_options.showPreview));
        out.append("</show-preview></options>");
    }
    out.append("</").append(xmlid::kPLCERoot).append(">\n");
    // Set last, once the closing tag is written, so ok is true only for a complete message.
    result.ok = true;
    return result;
}
