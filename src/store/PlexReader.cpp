// The export document is loaded into the program's XML tree once, and each note is copied out
// into records as UTF-8 and decoded bytes, which is all the store writes.
#include "store/PlexReader.h"

#include "base/Buffer.h"
#include "base/Md5.h"
#include "base/Utf8.h"
#include "store/NameFold.h"
#include "xml/XMLCData.h"
#include "xml/XMLContent.h"
#include "xml/XMLDocument.h"

#include <algorithm>
#include <array>
#include <charconv>

namespace {

// Child elements of note-attributes and resource-attributes that the store keeps.
constexpr std::array<std::u16string_view, 8> kNoteAttributes = {
    u"subject-date", u"latitude", u"longitude",  u"altitude",
    u"author",       u"source",   u"source-url", u"source-application"};
constexpr std::array<std::u16string_view, 10> kResourceAttributes = {
    u"source-url",  u"timestamp",    u"latitude",  u"longitude", u"altitude",
    u"camera-make", u"camera-model", u"reco-type", u"file-name", u"attachment"};

// Values of the base64 alphabet; the markers stand for blanks between lines, padding and
// anything else.
constexpr uint8_t kBase64Blank = 0x40;
constexpr uint8_t kBase64Pad = 0x41;
constexpr uint8_t kBase64Bad = 0xFF;

constexpr std::array<uint8_t, 128> MakeBase64Values() {
    std::array<uint8_t, 128> values{};
    for (uint8_t& value : values) {
        value = kBase64Bad;
    }
    const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (uint8_t i = 0; i < 64; ++i) {
        values[uint8_t(alphabet[i])] = i;
    }
    values['\n'] = values['\r'] = values[' '] = values['\t'] = kBase64Blank;
    values['='] = kBase64Pad;
    return values;
}
constexpr std::array<uint8_t, 128> kBase64Values = MakeBase64Values();

inline uint32_t ValueOf(char16_t unit) {
    return unit < 128 ? kBase64Values[unit] : kBase64Bad;
}

// UTF-8 of a text that is mostly ASCII, as pages are: the ASCII run is copied a unit at a
// time, the rest goes through the general conversion.
std::string Utf8OfText(std::u16string_view text) {
    std::string out(text.size(), '\0');
    size_t i = 0;
    for (; i < text.size() && text[i] < 0x80; ++i) {
        out[i] = char(text[i]);
    }
    out.resize(i);
    if (i < text.size()) {
        out += Utf16ToUtf8(text.substr(i));
    }
    return out;
}

class CReader {
public:
    std::string error;

    bool Fail(const std::string& where, const std::string& what) {
        error = where + ": " + what;
        return false;
    }

    static std::string Utf8Of(std::u16string_view text) { return Utf16ToUtf8(text); }

    static std::u16string TextOf(const CXMLElement& element) {
        std::u16string text;
        element.GetAllText(text);
        return text;
    }

    bool ReadText(const CXMLElement& element, const std::string& where, size_t maxChars,
                  std::string& out) {
        std::u16string text = TextOf(element);
        if (text.empty() || text.size() > maxChars) {
            return Fail(where, Utf8Of(element.GetName()) + " must hold 1 to " +
                                   std::to_string(maxChars) + " characters");
        }
        out = Utf8Of(text);
        return true;
    }

    bool ReadNumber(const CXMLElement& element, const std::string& where, int64_t& out) {
        std::string text = Utf8Of(TextOf(element));
        auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
        if (ec != std::errc() || end != text.data() + text.size() || out <= 0) {
            return Fail(where, Utf8Of(element.GetName()) + " must be a positive whole number");
        }
        return true;
    }

    // Decodes the data where it lies in the tree, in one pass over its text: line breaks and
    // blanks between the characters are skipped, anything else outside the alphabet fails, and
    // padding may only end the data.
    bool ReadBase64(const CXMLElement& element, const std::string& where, std::string& out) {
        out.clear();
        uint32_t quad = 0;
        int filled = 0;
        int padding = 0;
        for (CXMLNode* node = element.GetFirstChild(); node != nullptr; node = node->GetNext()) {
            const CXMLTextNode* text = node->AsContent();
            if (text == nullptr) {
                text = node->AsCData();
            }
            if (text == nullptr) {
                continue; // comments and instructions carry no data
            }
            std::u16string_view view = text->GetText();
            size_t done = out.size();
            out.resize(done + view.size() / 4 * 3 + 3);
            char* target = out.data() + done;
            const char16_t* unit = view.data();
            const char16_t* end = unit + view.size();
            while (unit < end) {
                // Runs of four characters of the alphabet, the usual case, make three bytes each.
                if (filled == 0 && padding == 0) {
                    while (end - unit >= 4) {
                        uint32_t a = ValueOf(unit[0]), b = ValueOf(unit[1]), c = ValueOf(unit[2]),
                                 d = ValueOf(unit[3]);
                        if ((a | b | c | d) >= 64) {
                            break;
                        }
                        uint32_t bits = a << 18 | b << 12 | c << 6 | d;
                        target[0] = char(bits >> 16);
                        target[1] = char(bits >> 8);
                        target[2] = char(bits);
                        target += 3;
                        unit += 4;
                    }
                    if (unit == end) {
                        break;
                    }
                }
                uint32_t value = ValueOf(*unit++);
                if (value == kBase64Blank) {
                    continue;
                }
                if (value == kBase64Pad) {
                    // "=" only in the last two places of the last quad.
                    if (filled < 2) {
                        return Fail(where, Utf8Of(element.GetName()) + " is not valid base64");
                    }
                    ++padding;
                    quad <<= 6;
                } else if (value == kBase64Bad || padding != 0) {
                    return Fail(where, Utf8Of(element.GetName()) + " is not valid base64");
                } else {
                    quad = quad << 6 | value;
                }
                if (++filled == 4) {
                    target[0] = char(quad >> 16);
                    target[1] = char(quad >> 8);
                    target[2] = char(quad);
                    target += 3 - padding;
                    filled = 0;
                    quad = 0;
                    if (padding != 0) {
                        padding = 3; // nothing may follow
                    }
                }
            }
            out.resize(size_t(target - out.data()));
            if (out.size() > kMaxResourceBytes) {
                return Fail(where, "resource data is larger than 25 MB");
            }
        }
        if (filled != 0) {
            return Fail(where, Utf8Of(element.GetName()) + " is not valid base64");
        }
        return true;
    }

    static bool IsTimestamp(std::string_view text) {
        // yyyymmddThhmmssZ
        if (text.size() != 16 || text[8] != 'T' || text[15] != 'Z') {
            return false;
        }
        for (size_t i = 0; i < 15; ++i) {
            if (i != 8 && (text[i] < '0' || text[i] > '9')) {
                return false;
            }
        }
        return true;
    }

    template <size_t N>
    bool ReadAttributes(const CXMLElement& parent, const std::array<std::u16string_view, N>& known,
                        const std::string& where, PlexAttributes& out) {
        for (CXMLNode* node = parent.GetFirstChild(); node != nullptr; node = node->GetNext()) {
            CXMLElement* child = node->AsElement();
            if (child == nullptr) {
                continue;
            }
            if (std::find(known.begin(), known.end(), child->GetName()) == known.end()) {
                return Fail(where, "unknown element " + Utf8Of(child->GetName()) + " in " +
                                       Utf8Of(parent.GetName()));
            }
            std::string value;
            if (!ReadText(*child, where, kMaxTextChars, value)) {
                return false;
            }
            out.emplace_back(Utf8Of(child->GetName()), std::move(value));
        }
        return true;
    }

    bool ReadResource(const CXMLElement& element, const std::string& where, PlexResource& out) {
        bool haveData = false;
        for (CXMLNode* node = element.GetFirstChild(); node != nullptr; node = node->GetNext()) {
            CXMLElement* child = node->AsElement();
            if (child == nullptr) {
                continue;
            }
            const std::u16string& name = child->GetName();
            bool ok = true;
            if (name == u"data") {
                ok = ReadBase64(*child, where, out.data);
                haveData = true;
            } else if (name == u"mime") {
                ok = ReadText(*child, where, kMaxTextChars, out.mime);
            } else if (name == u"width") {
                ok = ReadNumber(*child, where, out.width);
            } else if (name == u"height") {
                ok = ReadNumber(*child, where, out.height);
            } else if (name == u"duration") {
                ok = ReadNumber(*child, where, out.duration);
            } else if (name == u"recognition") {
                out.recognition = Utf8Of(TextOf(*child));
            } else if (name == u"alternate-data") {
                ok = ReadBase64(*child, where, out.alternateData);
            } else if (name == u"resource-attributes") {
                ok = ReadAttributes(*child, kResourceAttributes, where, out.attributes);
            } else {
                return Fail(where, "unknown element " + Utf8Of(name) + " in resource");
            }
            if (!ok) {
                return false;
            }
        }
        if (!haveData || out.mime.empty()) {
            return Fail(where, "a resource needs data and mime");
        }
        out.md5 = Utf8Of(MD5Hex(out.data.data(), out.data.size()));
        return true;
    }

    bool ReadContent(const CXMLElement& element, const std::string& where, std::string& out) {
        std::u16string text = TextOf(element);
        if (text.empty() || text.size() > kMaxContentChars) {
            return Fail(where, "content must hold a note markup document of at most 5242880 "
                               "characters");
        }
        // The root is all that is checked here; the markup itself is the sender's to validate.
        CXMLDocument markup;
        bool loaded = markup.LoadUTF16(text, XML_LOAD_ROOT_ONLY);
        if ((!loaded && markup.GetErrorCode() != XML_ERROR_CANCELLED) ||
            !markup.RootIs(u"pl-note")) {
            return Fail(where, "content is not a note markup document");
        }
        out = Utf8OfText(text);
        return true;
    }

    bool ReadNote(const CXMLElement& element, const std::string& where, PlexNote& out) {
        bool haveTitle = false;
        bool haveContent = false;
        for (CXMLNode* node = element.GetFirstChild(); node != nullptr; node = node->GetNext()) {
            CXMLElement* child = node->AsElement();
            if (child == nullptr) {
                continue;
            }
            const std::u16string& name = child->GetName();
            bool ok = true;
            if (name == u"title") {
                ok = ReadText(*child, where, kMaxTitleChars, out.title);
                ok = ok && (!HasControlCharacters(out.title) ||
                            Fail(where, "title holds control characters"));
                haveTitle = true;
            } else if (name == u"content") {
                ok = ReadContent(*child, where, out.content);
                haveContent = true;
            } else if (name == u"created" || name == u"updated") {
                std::string& stamp = name == u"created" ? out.created : out.updated;
                stamp = Utf8Of(TextOf(*child));
                ok =
                    IsTimestamp(stamp) || Fail(where, Utf8Of(name) + " must read yyyymmddThhmmssZ");
            } else if (name == u"tag") {
                std::string tag = Utf8Of(TextOf(*child));
                ok = IsValidName(tag, kMaxTagChars, ",") ||
                     Fail(where, "tag \"" + tag +
                                     "\" is empty, too long or holds a comma or a "
                                     "control character");
                if (ok && std::find(out.tags.begin(), out.tags.end(), tag) == out.tags.end()) {
                    out.tags.push_back(std::move(tag));
                }
            } else if (name == u"note-attributes") {
                ok = ReadAttributes(*child, kNoteAttributes, where, out.attributes);
            } else if (name == u"resource") {
                out.resources.emplace_back();
                ok = ReadResource(*child,
                                  where + ", resource " + std::to_string(out.resources.size()),
                                  out.resources.back());
            } else {
                return Fail(where, "unknown element " + Utf8Of(name) + " in note");
            }
            if (!ok) {
                return false;
            }
        }
        if (!haveTitle || !haveContent) {
            return Fail(where, "a note needs a title and a content");
        }
        return true;
    }
};

} // namespace

uint64_t PlexNote::UploadSize() const {
    uint64_t size = content.size();
    for (const PlexResource& resource : resources) {
        size += resource.data.size() + resource.alternateData.size();
    }
    return size;
}

PlexReadResult ReadPlexDocument(std::string_view utf8) {
    PlexReadResult result;
    CXMLDocument document;
    if (!document.LoadUTF8(utf8, XML_LOAD_DROP_COMMENTS | XML_LOAD_DROP_PINSTR)) {
        result.error = "the document is not well-formed XML (line " +
                       std::to_string(document.GetLine()) + ": " +
                       Utf16ToUtf8(document.GetErrorText()) + ")";
        return result;
    }
    if (!document.RootIs(u"pl-export")) {
        result.error = "the root element is not pl-export";
        return result;
    }
    CReader reader;
    for (CXMLNode* node = document.GetRoot()->GetFirstChild(); node != nullptr;
         node = node->GetNext()) {
        CXMLElement* element = node->AsElement();
        if (element == nullptr) {
            continue;
        }
        std::string where = "note " + std::to_string(result.notes.size() + 1);
        if (!element->IsNamed(u"note")) {
            result.error = "unknown element " + Utf16ToUtf8(element->GetName()) + " in pl-export";
            result.notes.clear();
            return result;
        }
        result.notes.emplace_back();
        if (!reader.ReadNote(*element, where, result.notes.back())) {
            result.error = reader.error;
            result.notes.clear();
            return result;
        }
    }
    result.ok = true;
    return result;
}
