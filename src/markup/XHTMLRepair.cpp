// Repair of libtidy's XHTML before loading: one forward pass that copies only when it has to.
#include "markup/XHTMLRepair.h"

#include "base/Utf8.h"
#include "xml/XMLName.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr size_t npos = std::string_view::npos;

bool IsLetter(char ch) {
    return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z');
}

bool IsNameChar(char ch) {
    return IsLetter(ch) || (ch >= '0' && ch <= '9') || ch == ':' || ch == '-' || ch == '_' ||
           ch == '.';
}

// True when name is one the loader takes as an attribute's.
bool IsAttributeName(std::string_view name) {
    if (name.empty()) {
        return false;
    }
    if (std::all_of(name.begin(), name.end(), [](char ch) { return uint8_t(ch) < 0x80; })) {
        return IsLetter(name[0]) || name[0] == '_' || name[0] == ':'; // the rest is IsNameChar
    }
    return IsXmlName(Utf8ToUtf16(name));
}

class CRepair {
public:
    explicit CRepair(std::vector<uint8_t>& xhtml)
        : m_xhtml(xhtml), m_text(reinterpret_cast<const char*>(xhtml.data()), xhtml.size()) {}

    bool Run();

private:
    // Puts with in place of [from, to).
    void Replace(size_t from, size_t to, std::string_view with);
    // Past the '>' of a tag starting at lt, escaping '<' in its quoted values; npos when the
    // text ends first.
    size_t Tag(size_t lt);
    // Escapes what no XML text may hold in [from, to): a '&' that starts no reference and the
    // '>' of "]]>". libtidy writes neither itself; it copies them through in script and style
    // content that it took for a CDATA section.
    void Text(size_t from, size_t to);
    // The element name that begins at from.
    std::string_view NameAt(size_t from) const {
        size_t end = from;
        // Bytes of characters beyond ASCII belong to the name: a page's element may be
        // named in any script, and libtidy keeps the name as it was.
        while (end < m_text.size() && (IsNameChar(m_text[end]) || uint8_t(m_text[end]) >= 0x80)) {
            ++end;
        }
        return m_text.substr(from, end - from);
    }

    // True when the name that begins at from is followed by one of ends (or the end of the
    // text): libtidy's own tags are; "<s#>" is page text it wrote as it stood.
    bool NameEnds(size_t from, std::string_view ends) const {
        const std::string_view name = NameAt(from);
        const size_t end = from + name.size();
        // A name beyond ASCII must be one the loader takes ("<t\xEF\xBF\xBD>" is not).
        if (std::any_of(name.begin(), name.end(), [](char ch) { return uint8_t(ch) >= 0x80; }) &&
            !IsXmlName(Utf8ToUtf16(name))) {
            return false;
        }
        return end >= m_text.size() || ends.find(m_text[end]) != npos;
    }

    // Past the '>' that ends a declaration whose text goes on at from, reading over quoted
    // literals and an internal subset (subset tells whether there was one); npos when the text
    // ends first.
    size_t DeclarationEnd(size_t from, bool& subset) const {
        for (size_t i = from; i < m_text.size(); ++i) {
            const char ch = m_text[i];
            if (ch == '>') {
                return i + 1;
            }
            subset = subset || ch == '[';
            if (ch == '"' || ch == '\'' || ch == '[') {
                i = m_text.find(ch == '[' ? ']' : ch, i + 1);
                if (i == npos) {
                    return npos;
                }
            }
        }
        return npos;
    }

    // True when the end tag of name that ends at next is libtidy's last "</body>" or
    // "</html>": only white space and the html end tag follow it.
    bool IsClosingEnd(std::string_view name, size_t next) const {
        std::string_view after = m_text.substr(next);
        auto skipSpace = [&after] {
            const size_t at = after.find_first_not_of(" \t\r\n");
            after.remove_prefix(at == npos ? after.size() : at);
        };
        skipSpace();
        if (name == "body") {
            if (!after.starts_with("</html>")) {
                return false;
            }
            after.remove_prefix(7);
            skipSpace();
        }
        return (name == "body" || name == "html") && after.empty();
    }

    std::vector<uint8_t>& m_xhtml;
    std::string_view m_text;
    std::vector<uint8_t> m_fixed;
    std::vector<std::string_view> m_open; // names of the open elements, innermost last
    std::vector<std::string_view> m_names; // attribute names of the tag Tag() reads
    size_t m_copied = 0; // m_text before this is in m_fixed
    bool m_rootEnded = false; // the end tag of libtidy's html root has been read
    bool m_changed = false;
};


void CRepair::Replace(size_t from, size_t to, std::string_view with) {
    if (!m_changed) {
        m_fixed.reserve(m_text.size() + 64);
        m_changed = true;
    }
    m_fixed.insert(m_fixed.end(), m_text.begin() + m_copied, m_text.begin() + from);
    m_fixed.insert(m_fixed.end(), with.begin(), with.end());
    m_copied = to;
}

size_t CRepair::Tag(size_t lt) {
    m_names.clear();
    const bool endTag = m_text[lt + 1] == '/';
    const size_t nameAt = lt + (endTag ? 2 : 1);
    bool spaced = false; // white space since the last name or value
    for (size_t i = nameAt + NameAt(nameAt).size(); i < m_text.size(); ++i) {
        const char ch = m_text[i];
        if (ch == '>') {
            return i + 1;
        }
        if (ch == ' ' || ch == '\n' || ch == '\t' || ch == '\r') {
            spaced = true;
            continue;
        }
        if (endTag && ch != '<') {
            // libtidy's end tags hold their name alone (and a server block it found there):
            // </a c=""> or </a/> is page text.
            return npos;
        }
        if (ch == '/') {
            if (i + 1 < m_text.size() && m_text[i + 1] == '>') {
                continue;
            }
            return npos;
        }
        if (ch == '<') {
            // libtidy keeps a server-side block or instruction it found inside a tag there.
            const std::string_view end = m_text.compare(i, 2, "<%") == 0   ? "%>"
                                         : m_text.compare(i, 2, "<?") == 0 ? "?>"
                                                                           : "<";
            const size_t at = end == "<" ? i : m_text.find(end, i + 2);
            if (at == npos) {
                return npos;
            }
            Replace(i, at + end.size(), {});
            i = at + end.size() - 1;
            continue;
        }
        // What else stands in libtidy's own tags is an attribute: a name after white space,
        // '=' and a quoted value. Anything else (<p #>, <i "="#>, <p a#>) is page text that
        // libtidy wrote as it stood.
        if (!spaced) {
            return npos;
        }
        spaced = false;
        const std::string_view name = NameAt(i);
        const size_t afterName = i + name.size();
        if (!IsAttributeName(name) || afterName + 1 >= m_text.size() ||
            m_text[afterName] != '=' ||
            (m_text[afterName + 1] != '"' && m_text[afterName + 1] != '\'')) {
            return npos;
        }
        const char quote = m_text[afterName + 1];
        const size_t close = m_text.find(quote, afterName + 2);
        if (close == npos) {
            return npos;
        }
        if (std::find(m_names.begin(), m_names.end(), name) != m_names.end()) {
            // libtidy writes an attribute it does not know (on an element it does not know, as
            // inside an unclosed svg) as often as the page gave it; XML takes a name once, and
            // the first one stands, as it would in HTML.
            Replace(std::max(i - 1, m_copied), close + 1, {}); // with the space before it
        } else {
            m_names.push_back(name);
            for (size_t at = m_text.find('<', afterName + 2); at < close;
                 at = m_text.find('<', at + 1)) {
                Replace(at, at + 1, "&lt;");
            }
        }
        i = close;
    }
    return npos;
}

void CRepair::Text(size_t from, size_t to) {
    // The search stops at `to`: text runs are short and many, the page may be long. Most runs
    // hold neither character, so two quick searches beat one for either.
    auto next = [this, to](size_t at) {
        if (at >= to) {
            return npos;
        }
        const char* text = m_text.data();
        const void* amp = std::memchr(text + at, '&', to - at);
        const size_t end = amp ? size_t(static_cast<const char*>(amp) - text) : to;
        const void* bracket = std::memchr(text + at, ']', end - at);
        const char* found = bracket ? static_cast<const char*>(bracket)
                                    : static_cast<const char*>(amp);
        return found ? size_t(found - text) : npos;
    };
    for (size_t at = next(from); at != npos; at = next(at + 1)) {
        if (m_text[at] == ']') {
            if (m_text.compare(at, 3, "]]>") == 0 && at + 2 < to) {
                Replace(at + 2, at + 3, "&gt;");
                at += 2;
            }
            continue;
        }
        size_t end = at + 1;
        if (end < to && m_text[end] == '#') {
            ++end;
            const bool hex = end < to && (m_text[end] == 'x' || m_text[end] == 'X');
            end += hex ? 1 : 0;
            const size_t digits = end;
            while (end < to && (hex ? std::isxdigit(uint8_t(m_text[end]))
                                    : std::isdigit(uint8_t(m_text[end])))) {
                ++end;
            }
            if (end == digits) {
                end = at; // no digits: no reference
            }
        } else if (end < to && IsLetter(m_text[end])) {
            while (end < to && IsNameChar(m_text[end])) {
                ++end;
            }
        } else {
            end = at;
        }
        if (end == at || end >= to || m_text[end] != ';') {
            Replace(at, at + 1, "&amp;");
        }
    }
}

bool CRepair::Run() {
    size_t i = 0;
    while (i < m_text.size()) {
        if (m_rootEnded) {
            // After libtidy's root only page markup it wrote there can stand (an element it
            // found after the page's end): it goes, as text there does.
            if (m_text.find_first_not_of(" \t\r\n", i) != npos) {
                Replace(i, m_text.size(), {});
            }
            break;
        }
        const size_t lt = m_text.find('<', i);
        const size_t textEnd = lt == npos ? m_text.size() : lt;
        if (m_open.empty()) {
            // Outside the root only white space may stand; libtidy writes a stray "<#..." of
            // the page there, before its html element.
            if (m_text.substr(i, textEnd - i).find_first_not_of(" \t\r\n") != npos) {
                Replace(i, textEnd, {});
            }
        } else {
            Text(i, textEnd);
        }
        if (lt == npos) {
            break;
        }
        const std::string_view rest = m_text.substr(lt);
        // Tag() may already have changed part of a tag that then goes whole: back to here.
        const size_t fixedAtLt = m_fixed.size();
        const size_t copiedAtLt = m_copied;
        size_t next = npos;
        bool drop = false;
        // Every end that is not found leaves the rest as it is: the loader refuses it.
        auto past = [&](std::string_view end, size_t from) {
            const size_t at = m_text.find(end, lt + from);
            return at == npos ? npos : at + end.size();
        };
        // libtidy copies script and style content as the page had it: in there, only the
        // element's end tag and a comment or CDATA section that ends are markup; any other
        // "<" is text, not the start of something that would swallow the rest of the page.
        const bool rawText =
            !m_open.empty() && (m_open.back() == "script" || m_open.back() == "style");
        const bool section = rest.starts_with("<!--") || rest.starts_with("<![CDATA[");
        // libtidy mends "--" in the page's comments, but not in those it copies through in
        // script and style content; XML takes no comment holding "--" or ending in "-".
        bool badComment = false;
        if (section) {
            const bool comment = rest[2] == '-';
            next = past(comment ? "-->" : "]]>", comment ? 4 : 9);
            if (comment && next != npos) {
                const std::string_view inside = m_text.substr(lt + 4, next - 3 - (lt + 4));
                badComment = inside.find("--") != npos || inside.ends_with('-');
            }
        }
        // libtidy's own script or style always ends before its closing body or html end tag;
        // one still open there was page text, and that end tag is markup.
        auto closingEnd = [&] {
            if (!rest.starts_with("</")) {
                return false;
            }
            const std::string_view name = NameAt(lt + 2);
            const size_t gt = lt + 2 + name.size();
            return gt < m_text.size() && m_text[gt] == '>' && IsClosingEnd(name, gt + 1);
        };
        if (rawText && (section ? next == npos || badComment
                                : !(rest.starts_with("</") && NameAt(lt + 2) == m_open.back()) &&
                                      !closingEnd())) {
            Replace(lt, lt + 1, "&lt;");
            next = lt + 1;
        } else if (section) {
            // a comment or CDATA section, kept as it stands; a comment XML cannot take goes
            // (the note keeps no comment anyway)
            drop = badComment;
            // Before the root, one that ends only inside libtidy's root (no root starts after
            // its end) was page text that never ended there ("<#<!--x#>" with a "-->" of the
            // page's body): it goes up to the root, as any page text there does.
            const size_t root = m_open.empty() ? m_text.find("\n<html", lt) : npos;
            if (root != npos && next != npos && next > root + 1 &&
                m_text.find("\n<html", next) == npos) {
                next = root + 1;
                drop = true;
            }
        } else if (rest.starts_with("<![")) {
            next = past("]>", 3);
            drop = true;
        } else if (rest.starts_with("<!DOCTYPE")) {
            // Only libtidy's own stands, the first thing it writes; one of the page's text
            // before the root or inside it goes.
            drop = !m_open.empty() || lt != 0;
            // libtidy keeps the page's public and system literals, which may hold a '>', and
            // its internal subset as it stood: that goes with the doctype (the loader reads no
            // declarations of a page, and the note needs none).
            bool subset = false;
            next = drop ? past(">", 9) : DeclarationEnd(lt + 9, subset);
            drop = drop || subset;
        } else if (rest.starts_with("<!")) {
            next = past(">", 2);
            drop = true;
        } else if (rest.starts_with("<?")) {
            next = past("?>", 2);
            drop = true;
        } else if (rest.starts_with("<%")) {
            next = past("%>", 2);
            drop = true;
        } else if (rest.size() > 1 && IsLetter(rest[1]) && m_open.empty() &&
                   (NameAt(lt + 1) != "html" || (lt > 0 && m_text[lt - 1] != '\n')) &&
                   m_text.find("\n<html", lt) != npos) {
            // Page text that looks like a tag, written before libtidy's own root (which starts
            // a line): it goes up to the root, whose quotes it must not take.
            next = m_text.find("\n<html", lt) + 1;
            drop = true;
        } else if (rest.size() > 1 && IsLetter(rest[1]) && NameEnds(lt + 1, " \t\r\n/>")) {
            next = Tag(lt);
            if (next != npos && m_text[next - 2] != '/') {
                m_open.push_back(NameAt(lt + 1));
            }
        } else if (rest.size() > 2 && rest[1] == '/' && IsLetter(rest[2]) &&
                   NameEnds(lt + 2, " \t\r\n>")) {
            next = Tag(lt);
            // libtidy's own end tags always close the innermost open element; one that does
            // not is text of the page that libtidy wrote as it stood (a "</head>" before the
            // head it made), and nothing the loader could read.
            if (next != npos) {
                const std::string_view name = NameAt(lt + 2);
                if (!m_open.empty() && m_open.back() == name) {
                    m_open.pop_back();
                    m_rootEnded = m_open.empty() && name == "html";
                } else if (IsClosingEnd(name, next) && m_copied <= lt &&
                           std::find(m_open.begin(), m_open.end(), name) != m_open.end()) {
                    // libtidy's own closing body or html end tag with elements still open:
                    // their start tags were page text libtidy wrote as it stood ("<o>", even
                    // "<body>"), and they end here. The tag closes libtidy's own element, the
                    // outermost of that name.
                    const size_t own = size_t(
                        std::find(m_open.begin(), m_open.end(), name) - m_open.begin());
                    std::string closes;
                    while (m_open.size() > own + 1) {
                        closes.append("</").append(m_open.back()).append(">");
                        m_open.pop_back();
                    }
                    m_open.pop_back();
                    m_rootEnded = m_open.empty() && name == "html";
                    Replace(lt, lt, closes);
                } else {
                    drop = true;
                }
            }
        } else {
            // "<" before anything else, "</" before anything but a letter: libtidy's own tags
            // never look like that, so it is page text.
            Replace(lt, lt + 1, m_open.empty() ? "" : "&lt;");
            next = lt + 1;
        }
        if (next == npos && !m_open.empty()) {
            // A tag, instruction, declaration or section whose end never comes (or a tag with
            // a quote where no value stands) is page text libtidy wrote as it stood (its own
            // markup always ends, and it quotes values only): its '<' is text, and the markup
            // after it stays markup.
            if (m_copied > lt) {
                m_fixed.resize(fixedAtLt);
                m_copied = copiedAtLt;
            }
            Replace(lt, lt + 1, "&lt;");
            next = lt + 1;
            drop = false;
        }
        if (next == npos && m_open.empty() && m_text.find("\n<html", lt) != npos) {
            // Page text before libtidy's root that never ends (an unended comment): it goes up
            // to the root, as any page text there does.
            if (m_copied > lt) {
                m_fixed.resize(fixedAtLt);
                m_copied = copiedAtLt;
            }
            next = m_text.find("\n<html", lt) + 1;
            drop = true;
        }
        if (next == npos) {
            break;
        }
        if (drop) {
            if (m_copied > lt) {
                m_fixed.resize(fixedAtLt);
                m_copied = copiedAtLt;
            }
            Replace(lt, next, {});
        }
        i = next;
    }
    if (!m_open.empty() && !m_rootEnded && m_copied <= m_text.size()) {
        // libtidy's own elements always end; any still open here were page text it wrote as it
        // stood (a "<html>" after "</<"), and they end with the text.
        std::string closes;
        for (auto name = m_open.rbegin(); name != m_open.rend(); ++name) {
            closes.append("</").append(*name).append(">");
        }
        Replace(m_text.size(), m_text.size(), closes);
        m_open.clear();
    }
    if (!m_changed) {
        return false;
    }
    m_fixed.insert(m_fixed.end(), m_text.begin() + m_copied, m_text.end());
    m_xhtml.swap(m_fixed);
    return true;
}

} // namespace

bool CXHTMLRepair::Repair(std::vector<uint8_t>& xhtml) {
    // libtidy passes a surrogate code point on in UTF-8 form (ED A0..BF xx), which is no UTF-8
    // a loader may read; it becomes U+FFFD, as libtidy makes of other bytes it cannot read.
    bool changed = false;
    for (size_t i = 0; i + 2 < xhtml.size(); ++i) {
        const void* lead = std::memchr(xhtml.data() + i, 0xED, xhtml.size() - 2 - i);
        if (lead == nullptr) {
            break;
        }
        i = size_t(static_cast<const uint8_t*>(lead) - xhtml.data());
        if (xhtml[i + 1] >= 0xA0 && xhtml[i + 1] <= 0xBF) {
            xhtml[i] = 0xEF;
            xhtml[i + 1] = 0xBF;
            xhtml[i + 2] = 0xBD;
            changed = true;
            i += 2;
        }
    }
    return CRepair(xhtml).Run() || changed;
}
