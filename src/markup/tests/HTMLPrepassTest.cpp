// Tests of the pre-pass before libtidy and of the repair of libtidy's XHTML: what each leaves
// out, and whole conversions of pages that libtidy alone turned into unloadable XHTML.
#include "markup/HTMLPrepass.h"

#include "markup/HTMLConvertor.h"
#include "markup/HTMLToString.h"
#include "markup/StyleRules.h"
#include "markup/XHTMLRepair.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// One row of a table-driven test. The name is only reported through SCOPED_TRACE, in is what the
// code under test receives, and out is the exact text it must give back, white space included. The
// strings are built from literals, so a row ends at the first NUL and cannot carry one inside.
struct TextCase {
    const char* name;
    std::string in;
    std::string out;
};

// Compares the result of Prepare byte for byte, so a case pins down what must stay as well as what
// must go: letter case, quoting and spacing of the kept markup come through as the page had them,
// as in Title="t" and WIDTH=3.
TEST(HTMLPrepass, LeavesOutWhatNoNoteShows) {
    // The fate of a piece of markup depends on where it stands. A class goes from p and object but
    // stays on html and body; a link goes in the head but stays in the body; a comment vanishes in
    // the head but leaves <!----> in the body. Start tags of table parts go only outside a table,
    // so in the table case the first <tr> is left out, its </tr> stays, and the <TR> inside the
    // table is untouched. A new case should therefore show its surroundings too.
    const TextCase cases[] = {
        {"plain markup stays", "<p title=\"a\">x <b>y</b></p>", "<p title=\"a\">x <b>y</b></p>"},
        {"attributes no note keeps go",
         "<p class=\"a\" onclick=\"f()\" data-x=1 ID=i Title=\"t\"><img src=a.png "
         "srcset=\"b.png 2x\" loading=lazy WIDTH=3 originalwidth=6>x</p>",
         "<p Title=\"t\"><img src=a.png WIDTH=3 originalwidth=6>x</p>"},
        {"an object keeps what the converter reads", "<object data=a.pdf type=x/y class=c>",
         "<object data=a.pdf type=x/y>"},
        {"html and body keep their attributes",
         "<html xmlns:o=\"urn:o\" class=c><body class=b onload=\"f()\">x",
         "<html xmlns:o=\"urn:o\" class=c><body class=b onload=\"f()\">x"},
        {"meta and link in the head go",
         "<html><head><meta charset=\"x-unknown\"><title>t</title><link rel=s href=a.css></head>"
         "<body><link href=b>",
         "<html><head><title>t</title></head><body><link href=b>"},
        {"comment in the body becomes empty", "<p>a</p><!-- c <p>x</p> --><p>b</p>",
         "<p>a</p><!----><p>b</p>"},
        {"comment and style in the head go", "<html><head><!--c--><style>p{}</style></head>",
         "<html><head></head>"},
        {"style in the body stays", "<p>a</p><style>p{}</style>", "<p>a</p><style>p{}</style>"},
        {"script content goes", "<p>a<script src=x>if (a</b) f('</p>')</SCRIPT >b</p>",
         "<p>a<script></script>b</p>"},
        {"unclosed script runs to the end", "<p>a</p><script>x<p>b", "<p>a</p><script></script>"},
        {"downlevel-hidden section goes",
         "<p>a<!--[if gte mso 9]><xml><o:x>1</o:x></xml><![endif]-->b</p>", "<p>a<!---->b</p>"},
        {"downlevel-revealed markers go, content stays",
         "<p><![if !supportLists]>1.<![endif]>x</p>", "<p>1.x</p>"},
        {"a marker ends at its first >, as in a browser", "<p>a<![endif]-->b</p></head><p>c</p>",
         "<p>ab</p><p>c</p>"},
        {"fallback image stays, shape goes",
         "<p><v:shape id=s><v:imagedata src=a.png/></v:shape><![if !vml]><img src=b.png>"
         "<![endif]></p>",
         "<p><img src=b.png></p>"},
        {"nested shapes go as one", "<v:group><v:group>x</v:group>y</v:group>z", "z"},
        {"Office elements unwrapped", "<p><st1:place w:st=\"on\">Rome</st1:place><o:p></o:p></p>",
         "<p>Rome</p>"},
        {"islands go",
         "<p>a<xml><w:x>1</w:x></xml><svg><text>t</text></svg><math><mi>m</mi>"
         "</math>b</p>",
         "<p>ab</p>"},
        {"unclosed island left to libtidy", "<p>a<svg><text>t</text></p>",
         "<p>a<svg><text>t</text></p>"},
        {"instructions, server blocks and bogus declarations go",
         "<p>a<?php echo 1 ?>b<% x %>c<!bogus>d</p>", "<p>abcd</p>"},
        {"doctype and CDATA stay", "<!DOCTYPE html><p><![CDATA[<b>]]></p>",
         "<!DOCTYPE html><p><![CDATA[<b>]]></p>"},
        {"quoted > does not end a tag", "<p title=\"a>b\"><!--x-->c</p>",
         "<p title=\"a>b\"><!---->c</p>"},
        {"unclosed tag left as it stands", "<p>a</p><p title=\"x>b<!--c-->",
         "<p>a</p><p title=\"x>b<!--c-->"},
        {"tag cut off by the end goes", "<p>a</p><h,ea2 x=\"y", "<p>a</p>"},
        {"end of a head never opened goes", "<html></head><body>x</body></html>",
         "<html><body>x</body></html>"},
        {"a lone < is written as a reference", "a < b <3 </ c", "a &lt; b &lt;3 &lt;/ c"},
        {"table parts outside a table go",
         "<p>a<tr>b</tr><table><TR><td>c</table><tfoot x=1><THEAD><td>d<caption>e<col/>",
         "<p>ab</tr><table><TR><td>c</table>de"},
        {"attributes whose names are no names go",
         "<p[a<? dir>b<a href=\"x\" [y]=1 title='>' rel/><body a=1 [b]=2 c>",
         "<p dir>b<a href=\"x\" title='>' rel/><body a=1 c>"},
        {"empty page", "", ""},
    };
    for (const TextCase& c : cases) {
        // All cases fail at the same source line, so the trace is what tells them apart. The
        // expectations are not fatal, and one wrong case does not hide those after it.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CHTMLPrepass::Prepare(c.in), c.out);
    }
}

// Counts by plain, case-sensitive search, not by parsing: "<b>" misses "<B>" and "<b title=x>", so
// the pages counted here are written with bare lower-case tags.
size_t Count(const std::string& text, const std::string& what) {
    size_t count = 0;
    // The search resumes one character after the start of the last match, so overlapping matches
    // count too: "aa" is found twice in "aaa". The tags counted below cannot overlap themselves.
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
        ++count;
    }
    return count;
}

// Checks the limit on open elements in three ways: the exact number of tags kept in one deep
// chain, which page shapes count as deep at all, and whether dropped lists and tables take their
// items and end tags along without upsetting the rest of the page.
TEST(HTMLPrepass, BoundsNestingAndKeepsTheText) {
    // 500 levels past the bound, so exactly 500 start tags have to be left out.
    const size_t deep = CHTMLPrepass::kMaxDepth + 500;
    std::string page;
    for (size_t i = 0; i < deep; ++i) {
        // Two alternating names make each end tag below match just one kind of start: even levels
        // are b, odd ones i.
        page += i % 2 ? "<i>" : "<b>";
    }
    page += "text";
    // Closes from the innermost level outwards. The test comes before the decrement, so the body
    // sees deep - 1 down to 0 and the unsigned index never wraps inside it. The parity of i then
    // gives each level the end tag of its own start tag.
    for (size_t i = deep; i-- > 0;) {
        page += i % 2 ? "</i>" : "</b>";
    }
    const std::string out = CHTMLPrepass::Prepare(page);
    // The bound is reached exactly, not merely respected: a pass that dropped more than it had to
    // would fail here as well.
    EXPECT_EQ(Count(out, "<b>") + Count(out, "<i>"), CHTMLPrepass::kMaxDepth);
    // The end tags of the 500 dropped elements have to go with them. If they stayed, they would
    // close outer elements that are still meant to be open.
    EXPECT_EQ(Count(out, "</b>") + Count(out, "</i>"), CHTMLPrepass::kMaxDepth);
    // Only tags give way to the bound; the text at the innermost level, past the limit, is kept.
    EXPECT_NE(out.find("text"), std::string::npos);

    // Elements that close their predecessors, and void ones, do not add up; lists inside list
    // items and bold text carried from paragraph to paragraph do.
    struct Shape {
        const char* name;
        std::string start; // the page begins with this
        std::string piece; // then this, many times
        bool bounded;      // whether the pass must leave out start tags
    };
    // In the flat list each new li ends the li and p before it, and br and img hold nothing open,
    // so the depth stays at ul, li and p. A count that overlooked these implied ends would climb
    // by two with each piece and drop tags from an ordinary long list. In the nested lists nothing
    // is closed, and kMaxDepth pieces open twice as many elements as the bound allows.
    const Shape shapes[] = {
        {"flat list", "<ul>", "<li><p>item<br><img src=a.png>", false},
        {"flat table", "<table>", "<tr><td>a<td><p>b", false},
        {"paragraphs", "", "<p>a<b>b</b><dl><dt>t<dd>d</dl>", false},
        {"nested lists", "", "<ul><li>", true},
        {"bold across paragraphs", "", "<p><b>x", true},
        {"nested tables", "", "<table><tr><td>", true},
    };
    for (const Shape& shape : shapes) {
        SCOPED_TRACE(shape.name);
        std::string page = shape.start;
        for (size_t i = 0; i < CHTMLPrepass::kMaxDepth; ++i) {
            page += shape.piece;
        }
        // Any change to the page is taken as a sign of the bound at work. This holds because the
        // pieces contain nothing the pass leaves out for another reason; an attribute such as
        // class in a piece would make a flat shape look bounded.
        EXPECT_EQ(CHTMLPrepass::Prepare(page) != page, shape.bounded);
    }

    // Items and rows inside a dropped list or table go with it: libtidy sees no more than the
    // bound however deep the page goes, every end tag it sees closes what it opened, and the
    // page after the deep part keeps its own structure.
    struct Nest {
        // Start tags of one level, outermost first; close holds their end tags in the reverse
        // order, so that equal numbers of both give a well-formed page.
        const char* open;
        const char* close;
        const char* item; // the start tag that closes its like
    };
    // Each level opens two elements, or three for the table, and there are 2 * kMaxDepth levels,
    // so the pages go four to six times past the bound. An item kept without its dropped list
    // would close the item of the list around it, and the later end tags would no longer fit.
    for (const Nest& nest : {Nest{"<ul><li>", "</li></ul>", "<li>"},
                             Nest{"<table><tr><td>", "</td></tr></table>", "<tr>"},
                             Nest{"<dl><dd>", "</dd></dl>", "<dd>"}}) {
        SCOPED_TRACE(nest.open);
        std::string page;
        for (size_t i = 0; i < 2 * CHTMLPrepass::kMaxDepth; ++i) {
            page += nest.open;
        }
        page += "deep";
        for (size_t i = 0; i < 2 * CHTMLPrepass::kMaxDepth; ++i) {
            page += nest.close;
        }
        // The list after the deep part leaves out its </li> tags on purpose. It shows that the
        // depth has come back down once the deep part is closed, and it accounts for the 2
        // subtracted below.
        page += "<ul><li>after 1<li>after 2</ul>";
        const std::string out = CHTMLPrepass::Prepare(page);
        // Each kept element costs at most a start and an end tag, hence twice the bound. The
        // closing list adds four tags of its own, and 16 leaves some room above that.
        EXPECT_LE(Count(out, "<"), 2 * CHTMLPrepass::kMaxDepth + 16);
        const std::string item = nest.item;
        // Starts and ends of the item must balance: "<li>" without its first character gives
        // "</li>". The closing list has two <li> and no </li>, so for the list nest two starts are
        // taken off; the tr and dd nests have nothing to subtract.
        EXPECT_EQ(Count(out, "</" + item.substr(1)), Count(out, item) - (item == "<li>" ? 2 : 0));
        EXPECT_NE(out.find("deep"), std::string::npos);
        // The closing list must come through unchanged. Had the pass still counted the deep
        // elements as open, it would have left out these tags as too deep. On failure the last 80
        // characters are printed, since the whole page would be too long to read.
        EXPECT_TRUE(out.ends_with("<ul><li>after 1<li>after 2</ul>")) << out.substr(out.size() - 80);
    }
}

// The limit is tested from both sides: tags with exactly kMaxAttributes attributes pass unchanged,
// and the same tags with more are cut back to that very text.
TEST(HTMLPrepass, BoundsAttributesOfATag) {
    // Of a body every attribute with a proper name is kept, of other elements those a note may
    // carry: the bound holds for both.
    std::string named;
    // A note may carry a title, so repeating it fills a p or br up to the bound. The pass does not
    // merge the repeats; XHTMLRepair is what drops a repeated attribute, after libtidy.
    std::string titles;
    for (uint32_t i = 0; i < CHTMLPrepass::kMaxAttributes; ++i) {
        // The '>' inside the quotes checks along the way that a value cannot end the tag early,
        // even after many attributes. The names are numbered here because a body keeps distinct
        // names of any kind.
        named += " a" + std::to_string(i) + "='v>'";
        titles += " title='v>'";
    }
    // Covers a tag that keeps all proper names, one that keeps only a note's attributes, and one
    // that closes itself.
    const std::string kept = "<body" + named + "><p" + titles + ">x</p><br" + titles + "/>";
    EXPECT_EQ(CHTMLPrepass::Prepare(kept), kept);
    // The surplus comes quoted, without a value and unquoted, one or two to a tag. Both style and
    // dir could otherwise stay on a p, so it is the bound alone that removes them. The space
    // before the last "/>" has to go with title=d, or the result would differ from kept.
    const std::string more = "<body" + named + " b=\"1\"><p" + titles +
                             " style=\"color:red\" dir>x</p><br" + titles + " title=d />";
    EXPECT_EQ(CHTMLPrepass::Prepare(more), kept);
}

// The inputs stand for what libtidy writes, not for pages, and the repair is called directly. Its
// two results are checked together: the bytes it leaves in the buffer and the flag that says
// whether it changed them.
TEST(XHTMLRepair, MakesLibtidyOutputLoadable) {
    // Much depends on whether a construct ends. The block <% y %> is removed and leaves both
    // spaces around it, while the unended <%v becomes the text &lt;%v, so that what follows is not
    // swallowed. A plain '>' may stand in XML text and stays, but "]]>" may not and becomes
    // "]]&gt;". A comment with "--" inside is no XML comment: it is removed in a paragraph but
    // kept as text in a style. Elements still open at libtidy's closing tags get their end tags
    // there, innermost first.
    const TextCase cases[] = {
        {"clean output unchanged", "<p title=\"a&lt;b\">x<!--c--><![CDATA[<y>]]></p>",
         "<p title=\"a&lt;b\">x<!--c--><![CDATA[<y>]]></p>"},
        {"instruction without target goes", "<p>a<? foo?>\nb</p>", "<p>a\nb</p>"},
        {"server block goes", "<pre>x <% y %> z</pre>", "<pre>x  z</pre>"},
        {"sections go", "<p>a<![if !vml]>b<![endif]>c</p>", "<p>abc</p>"},
        {"< in a value escaped", "<p title=\"<% x %>\" alt='<b'>a</p>",
         "<p title=\"&lt;% x %>\" alt='&lt;b'>a</p>"},
        {"stray < escaped", "<p>a < b</p>", "<p>a &lt; b</p>"},
        {"blocks inside a tag go", "<p a=\"1\" <%x%> <?y?> <b=\"2\">z</p>",
         "<p a=\"1\"   b=\"2\">z</p>"},
        {"end tags of nothing open go",
         "<html>\n<![endif]>\n</head>\n<head><title></title></head>\n</b><body></body></html>",
         "<html>\n\n\n<head><title></title></head>\n<body></body></html>"},
        {"end tag of an outer element goes", "<div><p>a</div>b<br />c</p></div>",
         "<div><p>ab<br />c</p></div>"},
        {"unended section in style or script is text",
         "<style>\n<![CDATA[>\n</style><script><!--x</script><p>a</p>",
         "<style>\n&lt;![CDATA[>\n</style><script>&lt;!--x</script><p>a</p>"},
        {"other markup in style or script is text", "<style>a<!\n</style><script>b<?x</script>",
         "<style>a&lt;!\n</style><script>b&lt;?x</script>"},
        {"bare ampersand and section end in text escaped",
         "<p>a & b &amp; &#38; &#x26; &#; &x ]]> ]]</p>",
         "<p>a &amp; b &amp; &#38; &#x26; &amp;#; &amp;x ]]&gt; ]]</p>"},
        {"text outside the root goes", "<##>\n<html><p>a</p></html>x<",
         "<html><p>a</p></html>"},
        {"ended section in style stays", "<style><![CDATA[}</style\n]]></style>",
         "<style><![CDATA[}</style\n]]></style>"},
        {"end tag of nothing open with a block inside goes", "<p>a</b <%x%>>b</p>",
         "<p>ab</p>"},
        {"repeated attribute goes, the first stands",
         "<h src=\"1\" src=\"<\" alt=\"\" src=''\nalt=\"2\">a</h>",
         "<h src=\"1\" alt=\"\">a</h>"},
        {"unended tag in the body is text",
         "<html><body>`<i s=\"1\" t=\"<\" u=\"#>\n</body></html>",
         "<html><body>`&lt;i s=\"1\" t=\"&lt;\" u=\"#>\n</body></html>"},
        {"end tag without a name is text", "<p>a</>b</ x></p>", "<p>a&lt;/>b&lt;/ x></p>"},
        {"comments XML cannot take", "<p>a<!-- b -- c -->d<!--e--->f<!---->g</p>"
         "<style><!-- h -- i --></style>",
         "<p>adf<!---->g</p><style>&lt;!-- h -- i --></style>"},
        {"tag-like text with no name end is text", "<p>a<s#>b</s#>c<i>d</i></p>",
         "<p>a&lt;s#>b&lt;/s#>c<i>d</i></p>"},
        {"tags of the page still open at libtidy's closing end tags end there",
         "<html><body>a<o>b<q x=\"1\">c</p>\n</body>\n</html>\n",
         "<html><body>a<o>b<q x=\"1\">c\n</q></o></body>\n</html>\n"},
        {"libtidy's closing end tags close its own body and html, not the page's",
         "<html><body><svg><html><body><h>a\n</body>\n</html>\n]]>\n</svg></body>\n</html>\n",
         "<html><body><svg><html><body><h>a\n\n\n]]&gt;\n</h></body></html></svg></body>\n"
         "</html>\n"},
        {"page's style tag still open at libtidy's closing end tags",
         "<html><body>a<style>b</p>\n</body>\n</html>\n",
         "<html><body>a<style>b&lt;/p>\n</style></body>\n</html>\n"},
        {"doctype of the page's text before the root goes",
         "<!DOCTYPE html>\n#<!DOCTYPE\"#>\n<html><body>a</body></html>\n",
         "<!DOCTYPE html>\n<html><body>a</body></html>\n"},
        {"libtidy's doctype with a '>' in a literal stays whole",
         "<!DOCTYPE p SYSTEM \">\">\n<html><body>a</body></html>\n",
         "<!DOCTYPE p SYSTEM \">\">\n<html><body>a</body></html>\n"},
        {"libtidy's doctype with an internal subset goes",
         "<!DOCTYPE h\n[<!ENTITY e \"]>\">]>\n<html><body>a</body></html>\n",
         "<html><body>a</body></html>\n"},
        {"elements still open at the end end there",
         "<html><body><svg><html>a</body>\nl\n</html>\n",
         "<html><body><svg><html>a\nl\n</html>\n</svg></body></html>"},
        {"element named beyond ASCII stays", "<p><caf\xC3\xA9 a=\"1\">b</caf\xC3\xA9></p>",
         "<p><caf\xC3\xA9 a=\"1\">b</caf\xC3\xA9></p>"},
        {"quote where no value stands: text", "<p>a<i \"=\"#>b</p>", "<p>a&lt;i \"=\"#>b</p>"},
        {"markup after the root goes", "<html><body>a</body></html>\n<e></e><!--c-->\n",
         "<html><body>a</body></html>"},
        {"unended instruction, declaration and sections in the body are text",
         "<html><body>a<?x <![z <!--w <%v\n</body></html>",
         "<html><body>a&lt;?x &lt;![z &lt;!--w &lt;%v\n</body></html>"},
        {"element named with no name the loader takes is text",
         "<p><t\xEF\xBF\xBD>a</t\xEF\xBF\xBD></p>", "<p>&lt;t\xEF\xBF\xBD>a&lt;/t\xEF\xBF\xBD></p>"},
        {"tags with what no attribute of libtidy's is are text",
         "<p>a<i #>b<i a#>c<i a>d<i 1a=\"x\">e<i a=\"x\"b=\"y\">f<br /g>h</p>",
         "<p>a&lt;i #>b&lt;i a#>c&lt;i a>d&lt;i 1a=\"x\">e&lt;i a=\"x\"b=\"y\">f&lt;br /g>h</p>"},
        {"repeated attribute after a block inside the tag",
         "<p a=\"1\" <%x%> a=\"2\" _b:c=\"3\">z</p>", "<p a=\"1\"  _b:c=\"3\">z</p>"},
        {"encoded surrogate replaced", "<p t=\"\xED\xA0\x80\">\xED\xBF\xBFx\xED\x9F\xBF</p>",
         "<p t=\"\xEF\xBF\xBD\">\xEF\xBF\xBDx\xED\x9F\xBF</p>"},
    };
    for (const TextCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Repair works in place on a byte buffer, so each case gets its own copy and c.in stays
        // available for the comparison of the flag.
        std::vector<uint8_t> xhtml(c.in.begin(), c.in.end());
        // The flag must be true exactly when the text changes. Cases whose in and out are equal
        // thus also check that loadable output is reported as untouched.
        EXPECT_EQ(CXHTMLRepair::Repair(xhtml), c.in != c.out);
        // Compared as bytes, so cases beyond ASCII are exact too: ED A0 80 encodes the surrogate
        // U+D800 and becomes EF BF BD, U+FFFD, while ED 9F BF, U+D7FF, lies just below the
        // surrogates and stays.
        EXPECT_EQ(std::string(xhtml.begin(), xhtml.end()), c.out);
    }
}

// Runs a whole conversion and returns the output from the pl-note element to the end, or an empty
// string if there is none. A caller that passes error gets 0 on success and the converter's code
// on failure; without it, a failed conversion shows only in the text returned.
std::string NoteBody(const std::string& html, int32_t* error = nullptr) {
    // Declared before the converter, which holds a pointer to it, so that it is destroyed after
    // the converter.
    CHTMLToString stream;
    CHTMLConvertor convertor(&stream, nullptr);
    // The length is passed explicitly and as a signed 32-bit number, so a page has to stay below 2
    // GiB.
    const bool ok = convertor.Convert(html.data(), int32_t(html.size()), 0);
    if (error != nullptr) {
        *error = ok ? 0 : convertor.GetError();
    }
    const std::string note = stream.GetString();
    // Searched without the closing '>', so that an empty note, written <pl-note/>, is found as
    // well as <pl-note>. What the writer puts before the note is cut off and plays no part in the
    // expectations.
    const size_t body = note.find("<pl-note");
    return body == std::string::npos ? std::string() : note.substr(body);
}

// Each page converts, to the note body of its case.
template <size_t N> void ExpectNotes(const TextCase (&cases)[N]) {
    for (const TextCase& c : cases) {
        SCOPED_TRACE(c.name);
        int32_t error = 0;
        // This call also fills error, so it has to come before the check below. Both checks run in
        // any event: one case can report a wrong text and the error code behind it.
        EXPECT_EQ(NoteBody(c.in, &error), c.out);
        EXPECT_EQ(error, 0);
    }
}

// Text that libtidy read as the start of a section to the end of the page, a doctype in the
// body, on which it recursed until the stack ran out, and items in tables, on which it looped
// until the memory ran out.
TEST(HTMLPrepass, WhatLibtidyMisreadIsTextOrGoesAsInABrowser) {
    // Here the danger is a lost page, a crash or a run without end, not just wrong markup. In the
    // first cases the paragraph after the odd text must still be a paragraph of its own. Among the
    // items right in a table, li and dd lose their tags but keep their text, whereas an option
    // goes together with its text.
    const TextCase cases[] = {
        {"'<#' in text", "<p>x <# y</p><p>z</p>", "<pl-note><p>x &lt;# y</p><p>z</p></pl-note>"},
        {"'<%' that never ends", "<p>x <% y</p><p>z</p>",
         "<pl-note><p>x &lt;% y</p><p>z</p></pl-note>"},
        {"a doctype inside a button", "<p>a</p><button>b<!DOCTYPE a><p>x</p></button><p>c</p>",
         "<pl-note><p>a</p><p/><p>c</p></pl-note>"},
        {"a doctype after the first tag", "<p>a</p><!DOCTYPE html><p>b</p>",
         "<pl-note><p>a</p><p>b</p></pl-note>"},
        // On these libtidy looped until the memory ran out.
        {"an item's stray end tag in a table, a definition list in a row after it",
         "<table></dd><tr><dl></table>", "<pl-note/>"},
        {"an item right in a table, a definition list in a row after it",
         "<table><dd>x</dd><tr><dl></table>", "<pl-note>\nx\n</pl-note>"},
        {"an item right in a table keeps its text", "<table><li>x</li><tr><td>y</td></tr></table>",
         "<pl-note>\nx\n<table><tr><td>y</td></tr></table></pl-note>"},
        {"an option right in a table goes with its text",
         "<table><option>o</option><tr><dl></table>", "<pl-note/>"},
        {"an item's stray end tag elsewhere", "<ul><li>a</li></li><li>b</ul>",
         "<pl-note><ul><li>a</li><li>b</li></ul></pl-note>"},
    };
    ExpectNotes(cases);
}

// Pages that libtidy alone passed on in a form the loader refused.
TEST(HTMLPrepass, PagesLibtidyPassedThroughNowConvert) {
    // The expected text is the written note, not libtidy's XHTML, so it can be escaped further:
    // the repair leaves the '>' of a title holding <% x %> alone, but the note has &lt;% x %&gt;.
    // Line feeds count as well, such as those around bare text directly in the note. An expected
    // <pl-note/> means that the page converted without error and had nothing to show, which is not
    // the same as a failure.
    const TextCase cases[] = {
        {"instruction in the body", "<p>a<? foo>b</p>", "<pl-note><p>ab</p></pl-note>"},
        {"bogus declaration", "<p>a<!x--y>b</p>", "<pl-note><p>ab</p></pl-note>"},
        {"server block in xmp", "<xmp>x <% y %> z</xmp>", "<pl-note><pre>x  z</pre></pl-note>"},
        {"server block in an attribute", "<p title=\"<% x %>\">a</p>",
         "<pl-note><p title=\"&lt;% x %&gt;\">a</p></pl-note>"},
        {"Office list marker", "<p><![if !supportLists]>1.<![endif]>one</p>",
         "<pl-note><p>1.one</p></pl-note>"},
        {"Office style properties", "<p style=\"color:red;mso-list:l0 level1;MSO-x:1\">a</p>",
         "<pl-note><p style=\"color:red;\">a</p></pl-note>"},
        {"surrogate before a NUL", "<p>&#xD800;&#0;</p>", "<pl-note><p>\xEF\xBF\xBD</p></pl-note>"},
        {"script name followed by other bytes",
         "<p>a<svg><script\xC2\xCEpt><*svg><style>b{}</style></script>b</p>",
         "<pl-note><p>ab</p></pl-note>"},
        {"attribute names that are no names", "<p[a<? foo>b<!x>c<p a\"b=1>d</p>",
         "<pl-note><p>bc</p><p>d</p></pl-note>"},
        {"server block inside the html tag",
         "<html xmlns:o=\"urn:x<p>a\"ACC-com:o<%<CC@hea@@@<p>b</p>", "<pl-note>\nb\n</pl-note>"},
        {"tag cut off by the end", "<html xm--></head><bodylns:o=\"u\"><h,ea2", "<pl-note/>"},
        {"Office section end in comment form before the body",
         "<html xmlns:o=\"urn:x<p>a<? f %>\"b<%<c</xml><![endif]--></head><body><p>d</p>",
         "<pl-note><p>d</p></pl-note>"},
        {"style end tag cut off by the end", "<style>}</style", "<pl-note/>"},
        {"stray tag-like text before everything", "<##><p>a</p>",
         "<pl-note>\n&lt;##&gt;\n<p>a</p></pl-note>"},
        {"doctype inside an unclosed svg", "<p>a</p><svg><!DOCTYPE e><p>b</p>",
         "<pl-note><p>a</p><p>b</p></pl-note>"},
        {"unended tag before everything", "<#<i s=\"#><p>a</p>", "<pl-note>\n&lt;#\n</pl-note>"},
        {"style in an unclosed svg that libtidy wrapped twice", "<svg><style><style>{</style>&",
         "<pl-note>\n&lt;style&gt;\n&lt;![CDATA[\n{\n\n&amp;\n]]&gt;\n</pl-note>"},
        {"style tag cut short by a section and a declaration", "<p>a</p><style=<![CDATA[><!",
         "<pl-note><p>a</p>\n&lt;![CDATA[&gt;&lt;!\n</pl-note>"},
        {"style tag cut short by an unended section", "<p>a</p><style=<![CDATA[>b",
         "<pl-note><p>a</p>\n&lt;![CDATA[&gt;b\n</pl-note>"},
        {"repeated attribute inside an unclosed svg", "<p>a</p><svg><h src=\"\"src>",
         "<pl-note><p>a</p></pl-note>"},
        {"unended tag after text", "`<#<i s=\"#>", "<pl-note>\n`&lt;#\n</pl-note>"},
        {"end tag without a name after a style in an unclosed svg",
         "<svg><style><style>{</style></>",
         "<pl-note>\n&lt;style&gt;\n&lt;![CDATA[\n{\n\n&lt;/&gt;\n]]&gt;\n</pl-note>"},
        {"comment ending in '-' in a style", "<style\t<!-----><![CDATA[<p>a</p>", "<pl-note/>"},
        {"unended tag holding a tag-like text", "n<#<i s=\"<s#>", "<pl-note>\nn&lt;#\n</pl-note>"},
        {"html tag in the text before everything", "<#<html o=#><p>a</p>",
         "<pl-note>\n&lt;#\n<p>a</p></pl-note>"},
        {"tag-like text in the body", "n<#<o>#>", "<pl-note>\nn&lt;##&gt;\n</pl-note>"},
        {"unended comment in the text before everything", "<#<!--#><p>a</p>",
         "<pl-note>\n&lt;#</pl-note>"},
        {"tag-like text with a quote where no value stands", "`<#<i \"=\"#>",
         "<pl-note>\n`&lt;#\n</pl-note>"},
        {"element libtidy wrote after the root", "<svg><style,</body></html><e", "<pl-note/>"},
        {"unended tag holding an unended instruction", "n<#<i s=\"<?#>",
         "<pl-note>\nn&lt;#\n</pl-note>"},
        {"tag-like text with no attribute name", "</a c=\"><<#<p #>",
         "<pl-note>\n&lt;&lt;#&lt;p #&gt;\n</pl-note>"},
        {"page's body and html tags in a style in an unclosed svg",
         "<svg><style><style>}</style><html><body></<h>",
         "<pl-note>\n&lt;style&gt;\n&lt;![CDATA[\n}\n\n&lt;/\n\n]]&gt;\n</pl-note>"},
        {"page's style tag as text in the body", "`<#<style>#>",
         "<pl-note>\n`&lt;#\n\n#&gt;\n</pl-note>"},
        {"page's doctype as text before everything", "<#<!DOCTYPE\"#><p>a</p>",
         "<pl-note>\n&lt;#\n<p>a</p></pl-note>"},
        {"doctype literal holding a '>'", "<!DOCTYPE p \"\"\">\">", "<pl-note/>"},
        {"doctype with an internal subset", "<!DOCTYPE h[<]><p>a</p>",
         "<pl-note><p>a</p></pl-note>"},
        {"page's html tag after a nameless end tag in an unclosed svg",
         "<svg><style><style>}</style></<html></html>l",
         "<pl-note>\n&lt;style&gt;\n&lt;![CDATA[\n}\n\n&lt;/l\n]]&gt;\n</pl-note>"},
        {"end tag with an attribute in a passed-through section", "<<#<a></a c=\"\">#>",
         "<pl-note>\n&lt;&lt;##&gt;\n</pl-note>"},
        {"noncharacters libtidy wrote in a doctype literal in an unclosed svg",
         "<svg><!DOCTYPE p \"\"\">\xff\">", "<pl-note>\xEF\xBF\xBD&quot;&gt;</pl-note>"},
        {"comment before the root ending in the body", "<#<!--z#>#<!--z#>",
         "<pl-note>\n&lt;#</pl-note>"},
        {"libtidy's leaking attribute", "<img width= 1,\"h<?xml version=\"1.0\" encoding=\"x>",
         "<pl-note><img width=\"1,&quot;h\"/></pl-note>"},
    };
    ExpectNotes(cases);
}

// libtidy moved what follows a table part outside any table out of the body, so that the note
// lost it, or out of its order.
TEST(HTMLPrepass, TablePartsOutsideATableLoseNoTextAndKeepTheOrder) {
    // Text is lettered in page order, so a loss or a move shows at once: <p>a</p><tr>b<p>c</p>d
    // must give a, b, c, d. In the div the cell's tags vanish without leaving a space, and a and b
    // join to "ab". The last case is the counterpart: inside a table the same parts must all
    // survive.
    const TextCase cases[] = {
        {"a row at the body's level", "<p>a</p><tr>b<p>c</p>d",
         "<pl-note><p>a</p>\nb\n<p>c</p>\nd\n</pl-note>"},
        {"a row group in a paragraph", "<p>a</p><p><tbody><pre>x</pre><p>b</p>",
         "<pl-note><p>a</p><pre>x</pre><p>b</p></pl-note>"},
        {"a row after its table ended", "<table><tr><td>a</td></tr></table><thead>b",
         "<pl-note><table><tr><td>a</td></tr></table>\nb\n</pl-note>"},
        {"a cell in a div", "<div>a<td>b</td></div><p>c</p>",
         "<pl-note><div>ab</div><p>c</p></pl-note>"},
        {"rows and groups inside a table stay",
         "<table><thead><tr><th>a</th></tr></thead><tbody><tr><td>b</td></tr></tbody></table>",
         "<pl-note><table><thead><tr><th>a</th></tr></thead><tbody><tr><td>b</td></tr></tbody>"
         "</table></pl-note>"},
    };
    ExpectNotes(cases);
}

// Tests RemoveOfficeStyle on the bare style text, without a page around it. The conversion of a
// page with "Office style properties" above covers the same step in place, including a name
// written in capitals.
TEST(StyleRules, OfficePropertiesGo) {
    // A declaration goes only if its name begins with "mso-": x-mso-a has it in the middle and
    // msofoo lacks the hyphen, so both stay. The semicolon after a removed declaration goes with
    // it. In the last case mso-a and mso-b take theirs, the empty declaration keeps its own, and
    // mso-c has none, which leaves ";".
    const TextCase cases[] = {
        {"only Office", "mso-list:Ignore", ""},
        {"between others", "margin:0; mso-bidi-font-family:Symbol; color:red",
         "margin:0; color:red"},
        {"not a prefix of another name", "x-mso-a:1;msofoo:2", "x-mso-a:1;msofoo:2"},
        {"twice equals once", "mso-a:1;mso-b:2;;mso-c:3", ";"},
    };
    for (const TextCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Widens and later narrows one character at a time, which is exact only for ASCII; the
        // style texts in this table have to keep to it.
        std::u16string style(c.in.begin(), c.in.end());
        RemoveOfficeStyle(style);
        EXPECT_EQ(std::string(style.begin(), style.end()), c.out);
        // A second pass must find nothing left to do. This catches a removal that joins the
        // remaining pieces into a new Office property, or that stops early and leaves one behind.
        std::u16string again = style;
        RemoveOfficeStyle(again);
        EXPECT_EQ(again, style);
    }
}

} // namespace
