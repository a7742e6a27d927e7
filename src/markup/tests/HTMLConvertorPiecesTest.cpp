// Long pages are converted in pieces: the pieces must give exactly the note (and the reports) of
// one piece, and the pre-pass must only cut where that holds.
#include "markup/HTMLConvertor.h"

#include "markup/HTMLConvertorCallback.h"
#include "markup/HTMLPrepass.h"
#include "markup/HTMLToString.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// Stores each report as one "kind:text" string, so that the reports of two runs can be sorted and
// compared by plain string equality.
class CRecordingCallback : public CHTMLConvertorCallback {
public:
    void OnReport(CHTMLConvertor*, int32_t kind, const std::u16string& message) override {
        // Each UTF-16 unit is narrowed to a char. Both runs of a comparison pass through here, so
        // equal messages stay equal.
        m_reports.push_back(std::to_string(kind) + ":" + std::string(message.begin(), message.end()));
    }
    // Images whose address ends in ".png" become media of a fixed resource.
    ImageAnswer ResolveImage(const std::u16string& url) override {
        if (url.ends_with(u".png")) {
            return {kReplace, u"0123456789abcdef0123456789abcdef", u"image/png"};
        }
        return {};
    }

    std::vector<std::string> m_reports;
};

// What one run leaves, taken out of the stream, the convertor and the callback, since all three
// are locals of Convert() and end with it.
struct Converted {
    bool ok = false;
    int32_t error = 0;
    std::string note;
    std::u16string title;
    std::vector<std::string> reports;
};

Converted Convert(const std::string& html, size_t pieceSize) {
    // The callback and the stream are declared before the convertor that is given their addresses,
    // so they are destroyed after it.
    CRecordingCallback callback;
    CHTMLToString stream;
    CHTMLConvertor convertor(&stream, &callback);
    // Has to be set before Convert() runs. The tests pass 0 to get the page converted in one
    // piece, as the reference for the cut run.
    convertor.m_pieceSize = pieceSize;
    Converted result;
    result.ok = convertor.Convert(html.data(), int32_t(html.size()), u"http://site/dir/page", 0);
    result.error = convertor.GetError();
    result.note = stream.GetString();
    result.title = convertor.m_title;
    result.reports = std::move(callback.m_reports);
    return result;
}

// Cuts are the inner borders only, so n cuts make n + 1 pieces and a page without cuts counts as
// 1. The prepared text itself is not needed here.
size_t PieceCount(const std::string& html, size_t pieceSize) {
    CPrepassPieces pieces;
    CHTMLPrepass::Prepare(html, pieceSize, pieces);
    return pieces.cuts.size() + 1;
}

// A piece size of one byte cuts at every place the pre-pass finds.
constexpr size_t kTinyPieces = 1;

TEST(HTMLConvertorPieces, PiecesGiveTheNoteOfOnePiece) {
    const std::string head = "<!DOCTYPE html><html><head><title>The title</title>"
                             "<base href=\"http://base/x/\"></head>";
    struct Case {
        const char* name;
        std::string html;
        size_t pieces; // at kTinyPieces
    };
    const Case cases[] = {
        {"blocks at the body's level",
         head + "<body><p>one</p><div>two</div>\n<h2>three</h2><pre> x\n  y\n</pre>"
                "<blockquote><p>q</p></blockquote><hr><section>s</section><p>end</p></body></html>",
         8},
        {"text between blocks: cut only right after a block",
         head + "<body>lead <b>bold</b> text<p>a</p><p>b</p> middle <i>text</i> <p>c</p>"
                "<p>d</p>\ntail<br>x</body></html>",
         3},
        {"text alone before the first block",
         head + "<body>just text<p>a</p><p>b</p>tail</body></html>", 2},
        {"a block libtidy drops: no cut before it, nor after (text follows it)",
         head + "<body><p>a</p><p></p>two<p>b</p><div> </div>three<p><b></b></p>x"
                "</body></html>",
         1},
        {"text around blocks libtidy drops: no cut",
         head + "<body>one<p></p>two<p>\n</p> three<div></div></body></html>", 1},
        {"lists",
         head + "<body><ul><li>a</li><li>b</li></ul><ol><li>c</li></ol>"
                "<dl><dt>t</dt><dd>d</dd></dl><p>x</p></body></html>",
         4},
        {"tables",
         head + "<body><table><tr><td>1</td><td>2</td></tr></table><p>x</p>"
                "<table><tbody><tr><th>h</th></tr></tbody></table></body></html>",
         3},
        {"nested divs and redundant wrappers",
         head + "<body><div><div><p>a</p></div><div>b</div></div><div></div><div> </div>"
                "<div><span>c</span></div><div><div><div>d</div></div></div></body></html>",
         2},
        {"an unclosed p: no cut after it",
         head + "<body><p>one</p><p>one</p><p>two<p>three</p><p>four</p></body></html>", 2},
        {"one big div: one piece",
         head + "<body><div><p>a</p><p>b</p><table><tr><td>c</td></tr></table></div></body></html>",
         1},
        {"head info: links and images of later pieces resolve against the first head's base",
         head + "<body style=\"color:red\" onload=\"x()\"><p><a href=\"rel\">a</a></p>"
                "<p><img src=\"i.png\" width=\"3\"></p><p><img src=\"j.gif\"></p></body></html>",
         3},
        {"no body tag: one piece",
         "<html><head><title>t</title></head><p>a</p><p>b</p></html>", 1},
        {"a list item at the body's level: no cut after it",
         head + "<body><p>a</p><p>b</p><li>x</li><p>c</p></body></html>", 2},
        {"a '<' inside a tag before the body: no cut",
         "<html :=s<><xml/x></xml><body><p>></p><p>a</p></body></html>", 1},
        {"a '<' of text before the head: no cut",
         "<<head><body><p>a</p><p>b</p></body></html>", 1},
        {"text or an element between the head's end and the body tag: no cut",
         "<title>t</title></head>\xff<body><p>a</p><p>b</p></body>", 1},
        {"an image between the head's end and the body tag: no cut",
         "<title>t</title></head><img src=\"i.png\"><body><p>a</p><p>b</p></body>", 1},
        {"a quote in a declaration before the body: no cut",
         "<!DOCTYPE t\n\"><body><p>a</p><p>\"><body style=\">", 1},
        {"a public doctype with its literals closed: cut as ever",
         "<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Strict//EN\" 'x.dtd'>"
         "<html><head><title>t</title></head><body><p>a</p><p>b</p></body></html>",
         2},
        {"a quote in a declaration in the body: no cut after it",
         head + "<body><p>a</p><p>b</p><!x \"><p>c</p><p>\"><p>d</p></body></html>", 2},
        {"a TAB on the first line of a piece: no cut there",
         head + "<body><p>a</p><div><xmp>\tx</xmp></div><p>b</p>\n<p>c</p></body></html>", 3},
        {"a '<' inside a tag in the body: no cut after it",
         head + "<body><p>a</p><p>b</p><p x=\"<\" y=1<>c</p><p>d</p></body></html>", 2},
        {"a body libtidy puts in a list before the body: the root's body is the note",
         "<body><p>a</p><p>a</p><p><tr/p><ul><body><p>b</p>", 2},
        {"a control character after a '<', which libtidy drops: no cut after it",
         head + "<body><p>a</p><p>a</p><p>x<\x10/p>y</p><p></p>t<p>b</p></body></html>", 2},
        {"an internal subset in a doctype, which libtidy reads past a '>': the page stays whole",
         "<!DOCTYPE [><body>]\"\"<p>a</p><p>\x93", 1},
        {"a '<#' section, which libtidy reads to its '#>' or the end: no cut after it",
         head + "<body><p>a</p><p>a</p><p><#</p><p>b</p><p>c</p></body></html>", 2},
        {"an instruction, which libtidy may end elsewhere: no cut after it",
         "<body><<?>a<p>a</p><p>~", 1},
        {"an end tag holding more than its name, which libtidy ends at its first '>': the page "
         "stays whole",
         "<title></title x=\">\"><body><p>a</p><p>", 1},
        {"a row outside a table, which libtidy moved out of the body with a late body",
         "<body><p>a</p><p>a</p><p><tr><pre><body>", 2},
        {"a second head, which libtidy reads into the body: the page stays whole",
         "<head></head><head><title>T</title><body><p>a</p><p>", 1},
        {"text after a '<title/>', which libtidy reads into the body: the page stays whole",
         "<head><title/>x</head><body><p>a</p><p>b</p>", 1},
        {"a block libtidy drops after a cut, with spaced text after it: no cut before it",
         head + "<body><p>a</p><p>b</p><div></basefont><v:shape><tr></div><font><map>\n<td>"
                "</br></div><p>c</p><ul><li>d</li></ul><p>e</p></body></html>",
         2},
        {"a block inside an inline element, which libtidy opens again in the blocks after it: "
         "no cut after it",
         head + "<body><p>a</p><p>b</p><figure><sub><dt>x</dt></sub></figure><p>c</p>"
                "<p>d</p></body></html>",
         2},
        {"a table part inside a label, which libtidy opens again in the blocks after it",
         head + "<body><p>a</p><p>b</p><table><label>x<colgroup></colgroup></label></table>"
                "<p>c</p><p>d</p>y<p>e</p></body></html>",
         2},
        {"an inline element in a table outside its cells, which libtidy moves out and opens "
         "again in the blocks after it: no cut after it",
         head + "<body><p>a</p><p>b</p><table><nobr><style>p{}</style></nobr></table><ul><li>k"
                "</li></ul><h2>k</h2><pre>k</pre>&#160;</body></html>",
         2},
        {"an unquoted value of '/', which libtidy reads as the end of the tag: no cut after it",
         head + "<body><p>a</p><p>b</p><DiV STYLE=/ x='\"'\n>t</DiV ><!-- c --><DiV>&lt;x&gt;"
                "</DiV\n><p>e</p></body></html>",
         2},
        {"a style inside a block, which libtidy moves out of it: no cut after it",
         "<body><pre></pre><p><b></b></p><p><style></style>&#x;\xE2\x80\xA8</p><!-- -- -->"
         "<pre>'&#\xC3\xA9&amp;</pre>",
         1},
        {"a block holding only control characters, which libtidy drops: no cut before it",
         "<body><div></div>&<h2>\x0b</h2><!-- -- --><div>&#128;\r\n</div>", 1},
        {"non-ASCII text is content",
         head + "<body><p>\xC3\xA9</p><p>\xE2\x82\xAC</p><p>\xF0\x9F\x98\x80</p></body></html>", 3},
        {"an item outside any list, for which libtidy opens a list that takes in all after it",
         head + "<body><p>a</p><p>b</p><p><form><dd></dd></form></p><hr><p>c</p><ul><li>k</li>"
                "</ul><pre>d</pre></body></html>",
         2},
        {"a row inside a caption, which libtidy moves after the blocks that follow",
         head + "<body><p>a</p><p>b</p><figure><table><caption><tr>x</tr><td>y<hr></td>"
                "</caption></table></figure><p>c</p><p>d</p></body></html>",
         2},
        {"an end tag before the body other than the head's own ('</br>' is a line break): the "
         "page stays whole",
         "<html><head><title>T</title></head></br><body><p>a</p><p>b</p><p>c</p></body></html>", 1},
        {"a quoted '>' in a start tag: no cut after it",
         head + "<body><p>a</p><p>b</p><p title=\"x>y\">c</p><p>d</p></body></html>", 2},
        {"a '<' in a style's text: no cut after it",
         head + "<body><p>a</p><p>b</p><style>a<b</style><p>c</p><p>d</p></body></html>", 2},
        {"a CDATA section: no cut after it",
         head + "<body><p>a</p><p>b</p><![CDATA[x]]><p>c</p><p>d</p></body></html>", 2},
        {"tags written plainly: cut as ever",
         head + "<body><p class=\"a b\" id=x title='it&apos;s' hidden>a</p >"
                "<div data-x=\"1\"\n lang = en><br/>b</div><p>c</p></body></html>",
         3},
        {"scripts, comments and styles between blocks",
         head + "<body><p>a</p><script>x()</script><!-- c --><p>b</p><style>p{}</style>"
                "<p>c</p></body></html>",
         3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(PieceCount(c.html, kTinyPieces), c.pieces);
        const Converted whole = Convert(c.html, 0);
        const Converted pieces = Convert(c.html, kTinyPieces);
        ASSERT_TRUE(whole.ok) << whole.error;
        EXPECT_TRUE(pieces.ok) << pieces.error;
        EXPECT_EQ(pieces.note, whole.note);
        EXPECT_EQ(pieces.title, whole.title);
    }
}

TEST(HTMLConvertorPieces, ReportsKeepTheirPlaceInThePageAndComeOnce) {
    const std::string html = "<html><head></head><body>\n<p>a</p>\n<p>b</p>\n"
                             "<p>c <bogus>x</bogus></p>\n<p>d</p></body></html>";
    ASSERT_EQ(PieceCount(html, kTinyPieces), 2u);
    const Converted whole = Convert(html, 0);
    const Converted pieces = Convert(html, kTinyPieces);
    ASSERT_TRUE(whole.ok);
    // Reports on the whole document may come earlier, with the first piece.
    std::vector<std::string> expected = whole.reports;
    std::vector<std::string> got = pieces.reports;
    std::sort(expected.begin(), expected.end());
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, expected);
}

TEST(HTMLConvertorPieces, ShortPagesAreNotCut) {
    std::string html = "<html><head></head><body>";
    for (int i = 0; i < 50; ++i) {
        // Each paragraph is 3 + 9 + 4 = 16 bytes, the 16 used in the bounds below.
        html += "<p>paragraph</p>";
    }
    html += "</body></html>";
    // The limit itself: a page exactly as long as the piece size stays whole.
    EXPECT_EQ(PieceCount(html, html.size()), 1u);
    // Each piece ends at the last paragraph that keeps it within the size.
    CPrepassPieces pieces;
    // Cuts are offsets into the returned text, not into the input, so the checks below look at
    // this string.
    const std::string page = CHTMLPrepass::Prepare(html, 100, pieces);
    ASSERT_GT(pieces.cuts.size(), 3u);
    size_t from = 0;
    for (size_t cut : pieces.cuts) {
        EXPECT_LE(cut - from, 100u);
        // A piece of 84 bytes or fewer would have had room for one more 16-byte paragraph. The
        // first holds the 25 bytes before the paragraphs and four of them, 89 in all; later ones
        // hold six, which is 96.
        EXPECT_GT(cut - from, 100u - 16u);
        // A cut is the offset at which the next piece starts, here its first start tag.
        EXPECT_EQ(page.compare(cut, 3, "<p>"), 0);
        from = cut;
    }
    EXPECT_EQ(Convert(html, 100).note, Convert(html, 0).note);
}

} // namespace
