// The pre-pass before libtidy: a forward scanner over the page's tags, comments and
// declarations that copies what libtidy should see and leaves out the rest.
#include "markup/HTMLPrepass.h"

#include "markup/HTMLPrepassTable.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

using namespace detail;

constexpr size_t npos = std::string_view::npos;

// The id of no element: stands for an unused slot of a close rule.
constexpr uint32_t kNoId = uint32_t(kPrepassTags.size());

// Island searches that may run to the end of the page without finding the end tag; past this
// islands are left to libtidy, so that many unclosed islands cannot make the pass quadratic.
constexpr uint32_t kMaxFailedIslandSearches = 16;

// Blocks at the body's own level that a page may be cut between: libtidy reads each the same
// whether it follows other content of the body or starts it.
constexpr std::array<std::string_view, 23> kCutBlocks{
    "address", "article", "aside", "blockquote", "div", "dl",      "figure", "footer",
    "h1",      "h2",      "h3",    "h4",         "h5",  "h6",      "header", "hr",
    "nav",     "ol",      "p",     "pre",        "section", "table", "ul",
};

// Inline elements that may stand at the body's own level between cuts; anything else there
// (a list item, a table part, a form, an unknown element) may make libtidy open an element of
// its own that the next block would land in.
constexpr std::array<std::string_view, 27> kBodyLevelInline{
    "a",    "abbr", "b",    "big",    "br",     "cite", "code", "del", "dfn",
    "em",   "font", "i",    "img",    "ins",    "kbd",  "mark", "q",   "s",
    "samp", "small", "span", "strike", "strong", "sub", "sup",  "tt",  "u",
};

// The parts of a table, which stand only inside one.
constexpr std::array<std::string_view, 9> kTableParts{
    "caption", "col", "colgroup", "tbody", "td", "tfoot", "th", "thead", "tr",
};

bool IsIn(std::string_view name, const auto& names) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

// What libtidy does to a block at the body's level: whether it keeps it for sure (it drops an
// empty one, and splits a p or heading around a block inside) depends on its kind.
enum TopKind : uint8_t {
    kTopOther,  // inline: not a block
    kTopInline, // takes inline content only: kept when it has some and holds no block
    kTopFlow,   // takes blocks: kept when it has any content
    kTopTable,  // kept with content in a cell
    kTopList,   // kept with content in an item
};

TopKind TopKindOf(std::string_view name) {
    if (name == "p" || name == "pre" || name == "address" ||
        (name.size() == 2 && name[0] == 'h' && name[1] >= '1' && name[1] <= '6')) {
        return kTopInline;
    }
    if (name == "table") {
        return kTopTable;
    }
    if (name == "ul" || name == "ol" || name == "dl") {
        return kTopList;
    }
    if (name == "hr") {
        return kTopOther;
    }
    return std::find(kCutBlocks.begin(), kCutBlocks.end(), name) != kCutBlocks.end() ? kTopFlow
                                                                                     : kTopOther;
}

// Other inline elements that libtidy keeps inside an inline one.
constexpr std::array<std::string_view, 7> kMoreInline{
    "acronym", "bdo", "label", "nobr", "ruby", "var", "wbr",
};

// Elements that never stand inline; any other may be an inline element that libtidy closes
// around a block and opens again after it (a "<label>" as well as a "<b>").
constexpr std::array<std::string_view, 44> kNeverInline{
    "address", "article", "aside",  "blockquote", "caption", "center", "col",     "colgroup",
    "dd",      "details", "dir",    "div",        "dl",      "dt",     "fieldset", "figcaption",
    "figure",  "footer",  "form",   "h1",         "h2",      "h3",     "h4",      "h5",
    "h6",      "header",  "hr",     "li",         "main",    "menu",   "nav",     "ol",
    "p",       "pre",     "section", "summary",   "table",   "tbody",  "td",      "tfoot",
    "th",      "thead",   "tr",     "ul",
};

// What an element is to the tables and lists around it.
enum : uint8_t {
    kRoleTableLike = 1 << 0, // table, row group or row: holds table parts only
    kRoleTablePart = 1 << 1, // one of kTableParts
    kRoleList = 1 << 2,      // holds list items only
    kRoleListItem = 1 << 3,
    kRoleTermList = 1 << 4, // dl: holds terms and descriptions only
    kRoleTermItem = 1 << 5,
    kRoleMayBeInline = 1 << 6, // not one of kNeverInline
    kRoleItem = 1 << 7,        // li, dt, dd, option
};

uint8_t RoleOf(std::string_view name) {
    uint8_t role = IsIn(name, kNeverInline) ? 0 : kRoleMayBeInline;
    if (IsIn(name, kTableParts)) {
        role |= kRoleTablePart;
    }
    if (name == "table" || name == "tbody" || name == "thead" || name == "tfoot" || name == "tr") {
        role |= kRoleTableLike;
    }
    if (name == "ul" || name == "ol" || name == "dir" || name == "menu") {
        role |= kRoleList;
    }
    if (name == "li") {
        role |= kRoleListItem;
    }
    if (name == "dl") {
        role |= kRoleTermList;
    }
    if (name == "dt" || name == "dd") {
        role |= kRoleTermItem;
    }
    if (name == "li" || name == "dt" || name == "dd" || name == "option") {
        role |= kRoleItem;
    }
    return role;
}

bool IsSpace(char ch) {
    return ch == ' ' || ch == '\t' || ch == '\n' || ch == '\r' || ch == '\f';
}

// Whether text starts with a visible character: printable ASCII, or a well-formed UTF-8
// sequence of a character from U+00A0 on other than U+FEFF.
bool IsVisibleAt(std::string_view text) {
    const uint8_t lead = uint8_t(text[0]);
    if (lead < 0x80) {
        return lead > 0x20 && lead < 0x7F;
    }
    const size_t length = lead >= 0xC2 && lead <= 0xDF   ? 2
                          : lead >= 0xE0 && lead <= 0xEF ? 3
                          : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                         : 0;
    if (length == 0 || text.size() < length) {
        return false;
    }
    for (size_t i = 1; i < length; ++i) {
        if ((uint8_t(text[i]) & 0xC0) != 0x80) {
            return false;
        }
    }
    const uint8_t second = uint8_t(text[1]);
    switch (lead) {
    case 0xC2:
        return second >= 0xA0; // not a C1 control
    case 0xE0:
        return second >= 0xA0; // not overlong
    case 0xED:
        return second < 0xA0; // not a surrogate
    case 0xEF:
        return text.substr(0, 3) != "\xEF\xBB\xBF";
    case 0xF0:
        return second >= 0x90;
    case 0xF4:
        return second < 0x90;
    default:
        return true;
    }
}

bool IsLetter(char ch) {
    return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z');
}

// As libtidy reads names: ASCII only, so "<script\xC3..." is a script to it as well.
bool IsNameChar(char ch) {
    return IsLetter(ch) || (ch >= '0' && ch <= '9') || ch == ':' || ch == '-' || ch == '_' ||
           ch == '.';
}

char Lower(char ch) {
    return ch >= 'A' && ch <= 'Z' ? char(ch | 0x20) : ch;
}

// True when text holds the lower-case name at `at`, in any case, not followed by a name
// character.
bool NameAt(std::string_view text, size_t at, std::string_view name) {
    if (at > text.size() || text.size() - at < name.size()) {
        return false;
    }
    for (size_t i = 0; i < name.size(); ++i) {
        if (Lower(text[at + i]) != name[i]) {
            return false;
        }
    }
    return at + name.size() == text.size() || !IsNameChar(text[at + name.size()]);
}

bool StartsWithNoCase(std::string_view text, size_t at, std::string_view lower) {
    if (at > text.size() || text.size() - at < lower.size()) {
        return false;
    }
    for (size_t i = 0; i < lower.size(); ++i) {
        if (Lower(text[at + i]) != lower[i]) {
            return false;
        }
    }
    return true;
}

// Whether a tag is written so plainly that libtidy surely reads it as this pass does: after its
// name (from is where the name ends) white space, attributes named by name characters, each
// value in quotes without '<' or '>' or unquoted of plain characters (no quote, '<', '=', '`'
// or '/'), and at most a '/' right before the '>' at gt; an end tag holds its name alone. libtidy
// reads much else its own way: it ends an end tag at its first '>' whatever the quotes, takes a
// quoted value holding many '>' for one whose closing quote is missing, a quote without '=' for
// a value.
bool IsPlainTag(std::string_view html, size_t from, size_t gt, bool endTag) {
    const auto blank = [](char ch) { return ch == ' ' || ch == '\t' || ch == '\n' || ch == '\r'; };
    size_t i = from;
    for (;;) {
        if (i == gt) {
            return true;
        }
        if (html[i] == '/') {
            return !endTag && i + 1 == gt;
        }
        if (!blank(html[i])) {
            return false; // a name or value runs on into something else
        }
        while (i < gt && blank(html[i])) {
            ++i;
        }
        if (i == gt || html[i] == '/') {
            continue;
        }
        if (endTag || !(IsLetter(html[i]) || html[i] == '_' || html[i] == ':')) {
            return false;
        }
        while (i < gt && IsNameChar(html[i])) {
            ++i;
        }
        size_t j = i;
        while (j < gt && blank(html[j])) {
            ++j;
        }
        if (j == gt || html[j] != '=') {
            continue;
        }
        ++j;
        while (j < gt && blank(html[j])) {
            ++j;
        }
        if (j == gt) {
            return false;
        }
        if (const char quote = html[j]; quote == '"' || quote == '\'') {
            for (i = j + 1; i < gt && html[i] != quote; ++i) {
                if (html[i] == '<' || html[i] == '>') {
                    return false;
                }
            }
            if (i == gt) {
                return false;
            }
            ++i;
            continue;
        }
        for (i = j; i < gt && !blank(html[i]); ++i) {
            const char ch = html[i];
            // libtidy may read a '/' as the end of the tag: "<h2 a=/ >" is an empty h2
            if (ch == '"' || ch == '\'' || ch == '<' || ch == '=' || ch == '`' || ch == '/') {
                return false;
            }
        }
    }
}

// Where one attribute of a start tag stands: its name from start to nameEnd, its value (if any)
// up to end.
struct CAttributeSpan {
    size_t start;
    size_t nameEnd;
    size_t end;
};

// The index of the '>' that ends a tag whose name ends before from, reading attribute values in
// quotes as browsers do; npos when the page ends first. With attributes, the spans of the tag's
// attributes go there.
size_t FindTagEnd(std::string_view html, size_t from, bool& selfClosing,
                  std::vector<CAttributeSpan>* attributes = nullptr) {
    selfClosing = false;
    size_t i = from;
    if (attributes != nullptr) {
        attributes->clear();
    }
    while (i < html.size()) {
        const char ch = html[i];
        if (ch == '>') {
            return i;
        }
        if (IsSpace(ch)) {
            ++i;
            continue;
        }
        if (ch == '/') {
            if (i + 1 < html.size() && html[i + 1] == '>') {
                selfClosing = true;
                return i + 1;
            }
            ++i;
            continue;
        }
        const size_t name = i;
        ++i; // the first character of a name may be anything, '=' and quotes included
        while (i < html.size() && !IsSpace(html[i]) && html[i] != '/' && html[i] != '>' &&
               html[i] != '=') {
            ++i;
        }
        const size_t nameEnd = i;
        size_t j = i;
        while (j < html.size() && IsSpace(html[j])) {
            ++j;
        }
        if (j < html.size() && html[j] == '=') {
            ++j;
            while (j < html.size() && IsSpace(html[j])) {
                ++j;
            }
            if (j < html.size() && (html[j] == '"' || html[j] == '\'')) {
                const size_t close = html.find(html[j], j + 1);
                if (close == npos) {
                    return npos;
                }
                i = close + 1;
            } else {
                i = j;
                while (i < html.size() && !IsSpace(html[i]) && html[i] != '>') {
                    ++i;
                }
            }
        }
        if (attributes != nullptr) {
            attributes->push_back({name, nameEnd, i});
        }
    }
    return npos;
}

class CPrepass {
public:
    // Cuts are looked for when pieces is not null.
    CPrepass(std::string_view html, size_t pieceSize = 0, CPrepassPieces* pieces = nullptr);

    std::string Run();

private:
    void Text(size_t from, size_t to);
    // Each returns where the scan goes on, or npos when the rest of the page is to be copied
    // as it stands.
    size_t Markup(size_t lt);
    size_t Declaration(size_t lt);
    size_t StartTag(size_t lt);
    size_t EndTag(size_t lt);
    size_t RawText(size_t lt, size_t gt);
    // After the end tag that closes an island opened before from; npos when none does.
    size_t SkipIsland(size_t from);
    // Where "</name" (m_name) next stands at or after from; npos when nowhere.
    size_t FindEndTag(size_t from) const;

    // A tag the page ends in: browsers drop it; one cut off before any '>' goes, the rest is
    // left to libtidy, which ends an unclosed quote at a '>' (libtidy made a head without its
    // start tag of "<h,ea2" at the end of a page).
    size_t Unterminated(size_t lt) const {
        return m_html.find('>', lt) == npos ? m_html.size() : npos;
    }
    uint32_t IdOf(std::string_view name);
    bool IsOpened(const std::string& name) const {
        for (const std::string& opened : m_opened) {
            if (opened == name) {
                return true;
            }
        }
        return false;
    }
    // Index in m_open of the innermost open element with that id; -1 when none is open.
    int64_t Nearest(uint32_t id) const {
        return m_where[id].empty() ? -1 : int64_t(m_where[id].back());
    }
    void Push(uint32_t id);
    // Whether an element opened now would stand where libtidy does not leave it: in a table,
    // row group or row but not as a part of it, in a list but not as an item, as an item
    // outside any list, or as a table part inside a caption.
    bool IsMisplaced(uint32_t id) const {
        if (m_open.empty()) {
            return false;
        }
        const uint8_t role = m_roles[id];
        // An item outside any list of its kind: libtidy opens a list for it, which may take in
        // all that follows.
        if (((role & kRoleListItem) && m_openLists == 0) ||
            ((role & kRoleTermItem) && m_where[m_dlId].empty())) {
            return true;
        }
        // A row or cell inside a caption: libtidy moves the caption after what follows.
        if ((role & kRoleTablePart) && !m_where[m_captionId].empty()) {
            return true;
        }
        const uint8_t parent = m_roles[m_open.back()];
        if (parent & kRoleTableLike) {
            return (role & kRoleTablePart) == 0;
        }
        if (parent & kRoleList) {
            return (role & kRoleListItem) == 0;
        }
        return (parent & kRoleTermList) && (role & kRoleTermItem) == 0;
    }
    // Closes the open elements from index on, then opens again the formatting elements among
    // those above index, as libtidy does.
    void CloseFrom(size_t index);
    // Applies the close rule of a start tag before it opens; true when it closed anything.
    bool CloseImplied(uint8_t rule);
    // pos is a place to cut: the end of a kept block at the body's level, with another kept
    // block next.
    void CutCandidate(size_t pos);
    // The block that began at m_blockCut ended, kept by libtidy or not: a cut there stands only
    // when it was, as it then starts the piece as the block before starts the page.
    void BlockEnded(bool kept) {
        if (kept && m_blockCut != npos) {
            CutCandidate(m_blockCut);
        }
        m_blockCut = npos;
    }
    // From here on no place is sure.
    void StopCuts() {
        m_blockCut = npos;
        if (m_cuts == kCutting) {
            FinishCuts();
        }
        m_cuts = kNoCuts;
    }
    void FinishCuts();
    // libtidy may read a tag that is not written plainly (IsPlainTag) otherwise than this pass
    // (it ends "<html :=s<>" at its '<' and reads the rest as text): no cut is sure after it,
    // nor before the body if it stands there.
    void UnsureUnlessPlain(size_t nameEnd, size_t gt, bool endTag) {
        if (m_cuts != kNoCuts && !IsPlainTag(m_html, nameEnd, gt, endTag)) {
            Unsure();
        }
    }
    // What libtidy reads here may differ from what this pass read: no cut after it, and before
    // the body tag, none at all.
    void Unsure() {
        if (m_cuts == kBeforeBody) {
            m_headContent = true;
        } else {
            StopCuts();
        }
    }
    // Text, or markup other than a comment or script, was written at the body's level: it no
    // longer ends in a kept block.
    void BodyLevelOutput() {
        if (m_cuts == kCutting && m_open.empty()) {
            m_afterKeptBlock = false;
        }
    }
    // Content (text, an image, a line break) inside the element open at the body's level.
    void ContentInside();
    // Text from..to was written: content, or output at the body's level.
    void TextWritten(size_t from, size_t to);
    bool IsUnclosed(const std::string& name) const;
    // Reads the name after a tag's "<" or "</" into m_name (lower case); returns its end.
    size_t ReadName(size_t from);
    void Copy(size_t from, size_t to) { m_out.append(m_html.data() + from, to - from); }
    // Copies a start tag with the attributes it may keep: with filter only those a note may
    // carry or the converter reads, else those whose names are names (libtidy writes others as
    // they stand, which XML cannot read); at most kMaxAttributes of them either way.
    void CopyTag(size_t lt, size_t nameEnd, size_t gt, bool selfClosing, bool filter);
    bool IsKept(const CAttributeSpan& attribute, bool filter) const;

    std::string_view m_html;
    std::string m_out;
    std::vector<CAttributeSpan> m_attributes; // of the current start tag
    std::vector<std::string> m_opened;        // html, head and body start tags seen
    std::string m_name;
    // Until the body begins, style content and comments are dropped whole: libtidy keeps them in
    // the head, which never reaches a note.
    bool m_headRegion = true;
    bool m_inTitle = false;
    bool m_contentSeen = false; // a tag other than a declaration or instruction, or text
    // Ids of elements: the known ones by their place in kPrepassTags, then kNoId, then the
    // others in the order first met.
    std::unordered_map<std::string, uint32_t> m_ids;
    std::vector<uint32_t> m_open; // ids of the open elements, innermost last
    size_t m_openInline = 0;      // how many of them may be inline (kRoleMayBeInline)
    // Per id: its flags, where in m_open it is open (innermost last), and its start tags dropped
    // past kMaxDepth whose end tags are still to come.
    std::vector<uint8_t> m_flags;
    std::vector<std::vector<uint32_t>> m_where;
    std::vector<uint32_t> m_excess;
    // Dropped start tags of elements other than formatting ones whose end tags are still to
    // come, and the ids whose m_excess may be above zero since the last clearing.
    size_t m_excessBlocks = 0;
    std::vector<uint32_t> m_excessIds;
    std::vector<uint32_t> m_reopen; // scratch of CloseFrom
    // The ids of the groups and barriers of kPrepassCloseRules.
    std::array<std::array<uint32_t, 2>, kPrepassCloseRules.size()> m_ruleGroups{};
    std::array<std::array<uint32_t, 5>, kPrepassCloseRules.size()> m_ruleBarriers{};
    uint32_t m_tableId = 0;
    std::vector<uint8_t> m_roles; // per id, as m_flags
    size_t m_openLists = 0;       // open elements of kRoleList
    uint32_t m_dlId = 0;
    uint32_t m_captionId = 0;
    std::vector<std::string> m_unclosedIslands;
    uint32_t m_failedIslandSearches = 0;
    // Cutting: before the body start tag, while every place at the body's level is sure, after.
    enum { kBeforeBody, kCutting, kNoCuts } m_cuts = kNoCuts;
    bool m_headContent = false; // the head region ended on content, not on </head> or <body>
    size_t m_pieceSize = 0;
    CPrepassPieces* m_pieces = nullptr;
    size_t m_lastCut = 0;    // where the current piece begins
    size_t m_pendingCut = 0; // the last place to cut seen since, m_lastCut when none
    // A cut stands only right after a block libtidy surely keeps, when nothing but white space,
    // comments and scripts lie between it and the next block: libtidy then writes a line break
    // after that block in the page as after the body start tag in the piece, so text that
    // follows (after a block it drops, or moved out of a table) starts the same way.
    bool m_afterKeptBlock = false;
    size_t m_keptBlockEnd = 0; // where that block ends
    // Where the block open at the body's level began, right after a kept block; npos when it
    // did not. What libtidy makes of the rest of the piece depends on what comes first in it:
    // a block it drops (an empty one) would leave what follows it after the body start tag in
    // the piece and after the kept block in the page, which it may space differently.
    size_t m_blockCut = npos;
    TopKind m_top = kTopOther; // of the element open at the body's level
    bool m_topContent = false; // it surely holds content
    bool m_topSplit = false;   // a block opened inside an element of kTopInline
};

CPrepass::CPrepass(std::string_view html, size_t pieceSize, CPrepassPieces* pieces)
    : m_html(html), m_pieceSize(pieceSize), m_pieces(pieces) {
    if (pieces != nullptr && pieceSize != 0) {
        m_cuts = kBeforeBody;
    }
    m_out.reserve(html.size());
    m_flags.reserve(kNoId + 16);
    m_roles.reserve(kNoId + 16);
    for (const CPrepassTag& tag : kPrepassTags) {
        m_flags.push_back(tag.flags);
        m_roles.push_back(RoleOf(tag.name));
    }
    m_flags.push_back(0); // kNoId
    m_roles.push_back(0);
    m_where.resize(m_flags.size());
    m_excess.resize(m_flags.size());
    const uint32_t none = kNoId;
    for (size_t rule = 0; rule < kPrepassCloseRules.size(); ++rule) {
        for (size_t i = 0; i < 2; ++i) {
            const std::string_view name = kPrepassCloseRules[rule].group[i];
            m_ruleGroups[rule][i] = name.empty() ? none : IdOf(name);
        }
        for (size_t i = 0; i < 5; ++i) {
            const std::string_view name = kPrepassCloseRules[rule].barriers[i];
            m_ruleBarriers[rule][i] = name.empty() ? none : IdOf(name);
        }
    }
    m_tableId = IdOf("table");
    m_dlId = IdOf("dl");
    m_captionId = IdOf("caption");
}

std::string CPrepass::Run() {
    size_t pos = 0;
    while (pos < m_html.size()) {
        size_t lt = m_html.find('<', pos);
        if (lt == npos) {
            lt = m_html.size();
        }
        Text(pos, lt);
        if (lt == m_html.size()) {
            break;
        }
        const size_t next = Markup(lt);
        if (next == npos) {
            Copy(lt, m_html.size());
            break;
        }
        pos = next;
    }
    StopCuts();
    return std::move(m_out);
}

void CPrepass::CutCandidate(size_t pos) {
    if (pos <= m_pieces->bodyStart) {
        return;
    }
    // Each piece ends at the last place before it grows past the size; one without any such
    // place ends at the first after.
    if (pos - m_lastCut > m_pieceSize && m_pendingCut > m_lastCut) {
        m_pieces->cuts.push_back(m_pendingCut);
        m_lastCut = m_pendingCut;
    }
    if (pos - m_lastCut > m_pieceSize) {
        m_pieces->cuts.push_back(pos);
        m_lastCut = pos;
    }
    m_pendingCut = pos;
}

void CPrepass::ContentInside() {
    if (m_cuts != kCutting || m_open.empty() || m_topContent) {
        return;
    }
    static const uint32_t kTd = uint32_t(PrepassTagIndex("td"));
    static const uint32_t kTh = uint32_t(PrepassTagIndex("th"));
    static const uint32_t kLi = uint32_t(PrepassTagIndex("li"));
    static const uint32_t kDt = uint32_t(PrepassTagIndex("dt"));
    static const uint32_t kDd = uint32_t(PrepassTagIndex("dd"));
    switch (m_top) {
    case kTopTable:
        // libtidy moves content outside a cell out of the table.
        m_topContent = Nearest(kTd) >= 0 || Nearest(kTh) >= 0;
        break;
    case kTopList:
        m_topContent = Nearest(kLi) >= 0 || Nearest(kDt) >= 0 || Nearest(kDd) >= 0;
        break;
    default:
        m_topContent = true;
        break;
    }
}

void CPrepass::TextWritten(size_t from, size_t to) {
    if (m_cuts != kCutting || (m_open.empty() ? !m_afterKeptBlock : m_topContent)) {
        return;
    }
    // Any text but white space is output at the body's level; content surely kept needs a
    // visible character, as libtidy drops control characters (a block holding only "\x0b" is
    // empty to it) and may drop or replace bytes that are not UTF-8.
    const bool bodyLevel = m_open.empty();
    for (size_t i = from; i < to; ++i) {
        if (bodyLevel ? !IsSpace(m_html[i]) : IsVisibleAt(m_html.substr(i, to - i))) {
            bodyLevel ? BodyLevelOutput() : ContentInside();
            return;
        }
    }
}

void CPrepass::FinishCuts() {
    if (m_out.size() - m_lastCut > m_pieceSize && m_pendingCut > m_lastCut) {
        m_pieces->cuts.push_back(m_pendingCut);
        m_lastCut = m_pendingCut;
    }
}

void CPrepass::Text(size_t from, size_t to) {
    for (size_t i = from; !m_contentSeen && i < to; ++i) {
        m_contentSeen = !IsSpace(m_html[i]);
    }
    // Text before the body tag, in the head or after its end, starts the body in libtidy.
    if ((m_headRegion || m_cuts == kBeforeBody) && !m_inTitle) {
        for (size_t i = from; i < to; ++i) {
            if (!IsSpace(m_html[i])) {
                m_headRegion = false;
                m_headContent = true;
                break;
            }
        }
    }
    TextWritten(from, to);
    Copy(from, to);
}

size_t CPrepass::Markup(size_t lt) {
    const size_t i = lt + 1;
    const char ch = i < m_html.size() ? m_html[i] : '\0';
    if (ch == '!') {
        return Declaration(lt);
    }
    m_contentSeen = m_contentSeen || ch != '?';
    if (ch == '?') {
        // A processing instruction ends at the first '>' in HTML; the converter drops it.
        const size_t gt = m_html.find('>', i);
        // libtidy may end one that does not end in "?>" elsewhere ("<?>" runs on to a later
        // "?>"): no cut is sure after it. An XML declaration ends as both read it.
        if (gt == npos || gt < i + 2 || m_html[gt - 1] != '?') {
            Unsure();
        }
        return gt == npos ? npos : gt + 1;
    }
    if (ch == '%') {
        // A server block goes; one that never ends is text, as in a browser.
        if (const size_t end = m_html.find("%>", i + 1); end != npos) {
            return end + 2;
        }
    }
    if (ch == '/' && i + 1 < m_html.size() && IsLetter(m_html[i + 1])) {
        return EndTag(lt);
    }
    if (IsLetter(ch)) {
        return StartTag(lt);
    }
    // A '<' that starts no markup is text. libtidy read such a '<' in ways of its own (a
    // section from "<#" to "#>", a tag behind a control character it drops: "<\x10/p>" ended
    // the paragraph), and one with what follows what this pass drops made a tag ("<<?>a" gave
    // "<a"). It now gets a reference, but no cut is sure after it all the same.
    Unsure();
    // A '<' that starts no markup is text, and text before the body tag starts the body there.
    if ((m_headRegion || m_cuts == kBeforeBody) && !m_inTitle) {
        m_headContent = true;
    }
    // Written as a reference, libtidy reads it as the text it is here and in a browser, and
    // not as the start of a section that swallows the rest of the page ("<% x", "<# x").
    m_out.append("&lt;");
    TextWritten(lt, lt + 1);
    return lt + 1;
}

size_t CPrepass::Declaration(size_t lt) {
    if (m_html.compare(lt, 4, "<!--") == 0) {
        const size_t end = m_html.find("-->", lt + 4);
        if (end == npos) {
            return npos;
        }
        // An empty comment where one stood keeps libtidy's line breaks as they were.
        if (!m_headRegion) {
            m_out.append("<!---->");
        }
        return end + 3;
    }
    if (m_html.compare(lt, 9, "<![CDATA[") == 0) {
        const size_t end = m_html.find("]]>", lt + 9);
        if (end == npos) {
            return npos;
        }
        // libtidy reads a CDATA section in HTML in its own way: no cut is sure after it.
        Unsure();
        Copy(lt, end + 3);
        BodyLevelOutput();
        return end + 3;
    }
    if (m_html.compare(lt, 3, "<![") == 0) {
        // The markers of a downlevel-revealed section (<![if !vml]>, <![endif]>): what lies
        // between them is what every other browser shows. A browser ends such a marker at its
        // first '>', so "<![endif]-->" is one as well.
        const size_t end = m_html.find('>', lt + 3);
        return end == npos ? npos : end + 1;
    }
    const size_t gt = m_html.find('>', lt + 2);
    if (gt == npos) {
        return npos;
    }
    // libtidy reads a declaration's quoted literal past a '>' in it (<!DOCTYPE t "><body>">),
    // where this pass ends the declaration: when a literal is still open at that '>', no cut is
    // sure after it, nor before the body if it stands there.
    // The same holds for an internal subset ("<!DOCTYPE [><body>]>"), which libtidy reads up
    // to its ']', and for a '<' in it, where libtidy may read a tag.
    char quote = 0;
    bool subset = false;
    for (size_t i = lt + 2; m_cuts != kNoCuts && i < gt; ++i) {
        if (quote != 0 ? m_html[i] == quote : m_html[i] == '"' || m_html[i] == '\'') {
            quote = quote != 0 ? 0 : m_html[i];
        } else if (m_html[i] == '<' || (quote == 0 && m_html[i] == '[')) {
            subset = true;
        }
    }
    if (quote != 0 || subset) {
        Unsure();
    }
    // A doctype after the page's first tag or text goes, as browsers ignore it: libtidy
    // recurses without end on one inside a button ("<button><!DOCTYPE a><p>").
    if (StartsWithNoCase(m_html, lt + 2, "doctype") && !m_contentSeen) {
        Copy(lt, gt + 1);
        BodyLevelOutput();
    }
    return gt + 1;
}

size_t CPrepass::ReadName(size_t from) {
    size_t end = from;
    while (end < m_html.size() && IsNameChar(m_html[end])) {
        ++end;
    }
    m_name.assign(m_html.data() + from, end - from);
    for (char& ch : m_name) {
        ch = Lower(ch);
    }
    return end;
}

uint32_t CPrepass::IdOf(std::string_view name) {
    if (const int32_t known = PrepassTagIndex(name); known >= 0) {
        return uint32_t(known);
    }
    auto [it, added] = m_ids.try_emplace(std::string(name), uint32_t(kNoId + 1 + m_ids.size()));
    if (added) {
        m_flags.push_back(0);
        m_roles.push_back(RoleOf(name));
        m_where.emplace_back();
        m_excess.push_back(0);
    }
    return it->second;
}

void CPrepass::Push(uint32_t id) {
    m_where[id].push_back(uint32_t(m_open.size()));
    m_open.push_back(id);
    m_openInline += (m_roles[id] & kRoleMayBeInline) != 0;
    m_openLists += (m_roles[id] & kRoleList) != 0;
}

void CPrepass::CloseFrom(size_t index) {
    m_reopen.clear();
    for (size_t i = index + 1; i < m_open.size(); ++i) {
        if (m_flags[m_open[i]] & kPrepassFormatting) {
            m_reopen.push_back(m_open[i]);
        }
    }
    while (m_open.size() > index) {
        m_openInline -= (m_roles[m_open.back()] & kRoleMayBeInline) != 0;
        m_openLists -= (m_roles[m_open.back()] & kRoleList) != 0;
        m_where[m_open.back()].pop_back();
        m_open.pop_back();
    }
    for (uint32_t id : m_reopen) {
        Push(id);
    }
}

bool CPrepass::CloseImplied(uint8_t rule) {
    int64_t target = -1;
    for (uint32_t id : m_ruleGroups[rule]) {
        target = std::max(target, Nearest(id));
    }
    int64_t barrier = -1;
    for (uint32_t id : m_ruleBarriers[rule]) {
        barrier = std::max(barrier, Nearest(id));
    }
    if (target < 0 || target <= barrier) {
        return false;
    }
    if (kPrepassCloseRules[rule].onlyFormattingAbove) {
        for (size_t i = size_t(target) + 1; i < m_open.size(); ++i) {
            if ((m_flags[m_open[i]] & kPrepassFormatting) == 0) {
                return false;
            }
        }
    }
    CloseFrom(size_t(target));
    return true;
}

bool CPrepass::IsUnclosed(const std::string& name) const {
    for (const std::string& unclosed : m_unclosedIslands) {
        if (unclosed == name) {
            return true;
        }
    }
    return false;
}

size_t CPrepass::StartTag(size_t lt) {
    const size_t nameEnd = ReadName(lt + 1);
    bool selfClosing = false;
    const size_t gt = FindTagEnd(m_html, nameEnd, selfClosing, &m_attributes);
    if (gt == npos) {
        return Unterminated(lt);
    }
    UnsureUnlessPlain(nameEnd, gt, false);
    const bool namespaced = m_name.find(':') != std::string::npos;
    const int32_t known = namespaced ? -1 : PrepassTagIndex(m_name);
    const CPrepassTag tag = known >= 0 ? kPrepassTags[size_t(known)] : CPrepassTag{m_name, 0};
    const uint8_t flags = tag.flags;
    const bool island = namespaced ? m_name.starts_with(kVmlPrefix) : (flags & kPrepassIsland);
    if (island && !selfClosing && !IsUnclosed(m_name) &&
        m_failedIslandSearches < kMaxFailedIslandSearches) {
        const size_t end = SkipIsland(gt + 1);
        if (end != npos) {
            return end;
        }
        ++m_failedIslandSearches;
        m_unclosedIslands.push_back(m_name);
    }
    if (namespaced || (island && selfClosing)) {
        return gt + 1; // Office's own elements: their content stays, the tags go
    }
    // The element's id, looked up (and given to an element of no known kind) once.
    const uint32_t id = known >= 0 ? uint32_t(known) : IdOf(m_name);
    // Outside any table, libtidy moves what follows a row or row group out of the body (a
    // "<p>a</p><tr>b" keeps only "a"), and a cell or caption inside a div takes the blocks
    // after the div into it, ahead of the cell; browsers ignore such a tag, and so does
    // libtidy here.
    if ((m_roles[id] & kRoleTablePart) && Nearest(m_tableId) < 0) {
        return gt + 1;
    }
    // An item right in a table, row group or row goes, its content stays: libtidy moved the
    // item out of the table, and its end tag there, with a definition list in a row after it,
    // made a loop that filled all memory ("<table><dd></dd><tr><dl></table>").
    if ((m_roles[id] & kRoleItem) && !m_open.empty() && (m_roles[m_open.back()] & kRoleTableLike)) {
        StopCuts();
        // An option goes with its content, which no note shows.
        const size_t end = m_name == "option" && !selfClosing ? SkipIsland(gt + 1) : npos;
        return end != npos ? end : gt + 1;
    }
    if (m_headRegion && (flags & kPrepassHead) == 0) {
        m_headRegion = false;
        m_headContent = m_headContent || m_name != "body";
    } else if (m_cuts == kBeforeBody && (flags & kPrepassHead) == 0 && m_name != "body" &&
               m_name != "html") {
        m_headContent = true; // after the head's end: it starts the body
    }
    if (m_headRegion && (flags & kPrepassHeadOnly) != 0) {
        return gt + 1;
    }
    if (flags & kPrepassRawText) {
        return RawText(lt, gt);
    }
    if (m_name == "title") {
        m_inTitle = !selfClosing; // libtidy reads the text after a "<title/>" into the body
    }
    // The attributes of html, head and body stay: libtidy reads the page's kind from them.
    const bool structure = (flags & kPrepassStructure) != 0;
    const bool firstBody = structure && m_name == "body" && !IsOpened(m_name);
    if (structure && !IsOpened(m_name)) {
        m_opened.push_back(m_name);
    } else if (structure && m_cuts == kBeforeBody) {
        // libtidy reads a second head, once the first has ended, as part of the body, its
        // title as text: before the body, a repeated html or head tag keeps the page whole.
        Unsure();
    }
    const bool bodyLevel = m_cuts == kCutting && m_open.empty();
    if (m_cuts == kCutting) {
        const bool block = IsIn(m_name, kCutBlocks);
        if (structure || (selfClosing && (flags & kPrepassVoid) == 0)) {
            // libtidy merges a late html, head or body into its own; "<div/>" may stay open.
            StopCuts();
        } else if (bodyLevel && !block && !IsIn(m_name, kBodyLevelInline)) {
            StopCuts();
        } else if (bodyLevel) {
            m_blockCut = block && m_afterKeptBlock ? m_keptBlockEnd : npos;
            m_afterKeptBlock = false; // an hr is kept: see below
            m_top = TopKindOf(m_name);
            m_topContent = false;
            m_topSplit = false;
        } else if (m_openInline != 0 && !IsIn(m_name, kBodyLevelInline) &&
                   !IsIn(m_name, kMoreInline)) {
            // libtidy closes the inline elements around a block, list or table part and opens
            // them again in what follows, past their own end tags and the cut.
            StopCuts();
        } else if (IsMisplaced(id)) {
            // libtidy moves an element out of a table or list where it may not stand, and one
            // that is inline opens again in what follows, as above.
            StopCuts();
        } else {
            if (m_name == "img" || m_name == "br" || m_name == "hr") {
                ContentInside();
            }
            if (m_top == kTopInline && !IsIn(m_name, kBodyLevelInline)) {
                m_topSplit = true;
            }
        }
    }
    if ((flags & (kPrepassStructure | kPrepassVoid)) != 0 || selfClosing) {
        CopyTag(lt, nameEnd, gt, selfClosing, !structure);
        if (bodyLevel && m_cuts == kCutting && m_name == "hr") {
            BlockEnded(true);
            m_afterKeptBlock = true;
            m_keptBlockEnd = m_out.size();
        }
        if (firstBody && m_cuts == kBeforeBody) {
            // Cut only when nothing before the body tag belongs to the body.
            m_cuts = !m_headContent && m_open.empty() ? kCutting : kNoCuts;
            m_pieces->bodyStart = m_out.size();
        }
        return gt + 1;
    }
    // Inside a dropped list, table or other block, a start tag belongs to the dropped part too:
    // the close rule of an item or row must not reach out of it and close a kept one, which
    // would let every further item through as a sibling (with an end tag matching nothing).
    if (m_excessBlocks == 0 && tag.closeRule != kNoCloseRule && CloseImplied(tag.closeRule)) {
        StopCuts();
    }
    if (m_excessBlocks != 0 || m_open.size() >= CHTMLPrepass::kMaxDepth) {
        if (m_excess[id]++ == 0) {
            m_excessIds.push_back(id);
        }
        if ((m_flags[id] & kPrepassFormatting) == 0) {
            ++m_excessBlocks;
        }
        StopCuts();
        return gt + 1;
    }
    Push(id);
    CopyTag(lt, nameEnd, gt, selfClosing, true);
    return gt + 1;
}

bool CPrepass::IsKept(const CAttributeSpan& attribute, bool filter) const {
    const size_t length = attribute.nameEnd - attribute.start;
    if (filter) {
        if (length > kMaxKeptAttributeName) {
            return false;
        }
        char lower[kMaxKeptAttributeName];
        for (size_t k = 0; k < length; ++k) {
            lower[k] = Lower(m_html[attribute.start + k]);
        }
        return IsKeptAttribute(std::string_view(lower, length));
    }
    for (size_t k = attribute.start; k < attribute.nameEnd; ++k) {
        if (!IsNameChar(m_html[k])) {
            return false;
        }
    }
    return true;
}

void CPrepass::CopyTag(size_t lt, size_t nameEnd, size_t gt, bool selfClosing, bool filter) {
    // Most tags keep all they have and are copied as they stand.
    size_t kept = 0;
    bool all = true;
    for (const CAttributeSpan& attribute : m_attributes) {
        if (kept < CHTMLPrepass::kMaxAttributes && IsKept(attribute, filter)) {
            ++kept;
        } else {
            all = false;
            break;
        }
    }
    if (all) {
        Copy(lt, gt + 1);
        return;
    }
    Copy(lt, nameEnd);
    kept = 0;
    for (const CAttributeSpan& attribute : m_attributes) {
        if (kept < CHTMLPrepass::kMaxAttributes && IsKept(attribute, filter)) {
            ++kept;
            m_out.push_back(' ');
            Copy(attribute.start, attribute.end);
        }
    }
    m_out.append(selfClosing ? "/>" : ">");
}

size_t CPrepass::EndTag(size_t lt) {
    const size_t nameEnd = ReadName(lt + 2);
    bool selfClosing = false;
    const size_t gt = FindTagEnd(m_html, nameEnd, selfClosing);
    if (gt == npos) {
        return Unterminated(lt);
    }
    UnsureUnlessPlain(nameEnd, gt, true);
    if (m_name.find(':') != std::string::npos) {
        return gt + 1;
    }
    const int32_t known = PrepassTagIndex(m_name);
    const uint8_t flags = known >= 0 ? kPrepassTags[size_t(known)].flags : 0;
    if (m_headRegion && ((flags & kPrepassHead) == 0 || m_name == "head")) {
        m_headRegion = false;
        m_headContent = m_headContent || m_name != "head";
    }
    if (m_name == "title") {
        m_inTitle = false;
    }
    if (m_cuts == kCutting && (flags & (kPrepassStructure | kPrepassVoid)) != 0) {
        StopCuts();
    }
    // Before the body, libtidy may make something of an end tag other than the head's own
    // ("</br>" is a line break): the page stays whole.
    if (m_cuts == kBeforeBody && (flags & (kPrepassHead | kPrepassStructure)) == 0) {
        Unsure();
    }
    // libtidy writes a </head> it never saw opened as it stands, before the head it makes.
    if ((flags & kPrepassStructure) != 0 && !IsOpened(m_name)) {
        return gt + 1;
    }
    if ((flags & (kPrepassStructure | kPrepassVoid)) == 0) {
        const uint32_t id = known >= 0 ? uint32_t(known) : IdOf(m_name);
        if (m_excess[id] != 0) {
            --m_excess[id];
            if ((m_flags[id] & kPrepassFormatting) == 0) {
                --m_excessBlocks;
            }
            StopCuts();
            return gt + 1;
        }
        const int64_t open = Nearest(id);
        // A stray end tag goes, as browsers ignore it, when it is an item's (libtidy reads
        // one in a table, with a definition list in a row after it, as a loop that fills all
        // memory: "<table></dd><tr><dl></table>") or stands right in a table, row group or
        // row. One of a table part stays, since libtidy may have opened the part itself.
        if (open < 0 && (m_roles[id] & kRoleTablePart) == 0 &&
            ((m_roles[id] & kRoleItem) ||
             (!m_open.empty() && (m_roles[m_open.back()] & kRoleTableLike)))) {
            StopCuts();
            return gt + 1;
        }
        if (open < 0 || size_t(open) + 1 != m_open.size()) {
            StopCuts(); // a stray end tag, or one that closes others with its own
        } else if (m_cuts == kCutting && open == 0) {
            m_afterKeptBlock = m_top != kTopOther && m_topContent && !m_topSplit;
            m_keptBlockEnd = m_out.size() + (gt + 1 - lt); // copied below as it stands
            BlockEnded(m_afterKeptBlock);
        }
        if (open >= 0) {
            if (m_excessBlocks != 0) {
                // What was dropped lay inside the element this closes, end tags or not.
                for (uint32_t dropped : m_excessIds) {
                    m_excess[dropped] = 0;
                }
                m_excessIds.clear();
                m_excessBlocks = 0;
            }
            CloseFrom(size_t(open));
        }
    }
    Copy(lt, gt + 1);
    return gt + 1;
}

size_t CPrepass::FindEndTag(size_t from) const {
    for (size_t at = from;;) {
        const size_t close = m_html.find("</", at);
        if (close == npos || NameAt(m_html, close + 2, m_name)) {
            return close;
        }
        at = close + 2;
    }
}

size_t CPrepass::RawText(size_t lt, size_t gt) {
    const bool script = m_name == "script";
    const size_t close = FindEndTag(gt + 1);
    const size_t end = close == npos ? npos : m_html.find('>', close);
    if (end == npos) {
        // Unclosed, the element runs to the end of the page.
        if (script && !m_headRegion) {
            m_out.append("<script></script>");
        }
        return script ? m_html.size() : npos;
    }
    if (script) {
        // The converter drops every script; an empty one where it stood keeps libtidy's layout.
        if (!m_headRegion) {
            m_out.append("<script></script>");
        }
    } else if (!m_headRegion) {
        // The text of a style inside the body is kept as text. libtidy moves a style inside
        // an element out of it, and may end the element elsewhere when that text holds a '<'
        // or the end tag more than its name: no cut is sure after it then.
        if (m_cuts != kNoCuts &&
            (!m_open.empty() ||
             std::memchr(m_html.data() + gt + 1, '<', close - gt - 1) != nullptr ||
             !IsPlainTag(m_html, close + 2 + m_name.size(), end, true))) {
            Unsure();
        }
        Copy(lt, end + 1);
    }
    return end + 1;
}

size_t CPrepass::SkipIsland(size_t from) {
    uint32_t depth = 1;
    for (size_t at = from;;) {
        const size_t lt = m_html.find('<', at);
        if (lt == npos) {
            return npos;
        }
        const bool end = lt + 1 < m_html.size() && m_html[lt + 1] == '/';
        const size_t nameAt = lt + (end ? 2 : 1);
        if (!NameAt(m_html, nameAt, m_name)) {
            at = lt + 1;
            continue;
        }
        bool selfClosing = false;
        const size_t gt = FindTagEnd(m_html, nameAt + m_name.size(), selfClosing);
        if (gt == npos) {
            return npos;
        }
        if (end) {
            if (--depth == 0) {
                return gt + 1;
            }
        } else if (!selfClosing) {
            ++depth;
        }
        at = gt + 1;
    }
}

} // namespace

std::string CHTMLPrepass::Prepare(std::string_view html) {
    return CPrepass(html).Run();
}

std::string CHTMLPrepass::Prepare(std::string_view html, size_t pieceSize,
                                  CPrepassPieces& pieces) {
    pieces = CPrepassPieces();
    std::string page = CPrepass(html, pieceSize, &pieces).Run();
    // libtidy widens a TAB in preformatted text by its column in the line: a piece whose first
    // line holds one would start that line at another column than the page does.
    std::erase_if(pieces.cuts, [&page](size_t cut) {
        const size_t end = std::min(page.find('\n', cut), page.size());
        return std::memchr(page.data() + cut, '\t', end - cut) != nullptr;
    });
    return page;
}
