// CHTMLPrepass: one linear pass over a clipped page before libtidy reads it. It leaves out what
// the converter would throw away anyway and what libtidy copies through unparsed, so that
// libtidy neither spends its time on it nor writes it into XHTML the loader cannot read.
// It decides nothing about what a note may hold: everything it lets through still goes through
// libtidy, the loader and the converter's allow-lists.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Where a prepared page may be cut so that libtidy can clean it piece by piece: each piece after
// the first is read behind the page's own start (everything up to the body's content), and
// libtidy then reads it as it reads that part of the whole page.
struct CPrepassPieces {
    size_t bodyStart = 0;     // where the body's content begins; the start every piece repeats
    std::vector<size_t> cuts; // where each piece after the first begins, ascending
};

class CHTMLPrepass {
public:
    // Elements open at once beyond this lose their further start tags (and the matching end
    // tags): deeper than the loader takes anyway, and libtidy's time grows with the square of
    // the depth. html, head and body are not counted.
    static constexpr uint32_t kMaxDepth = 2048;
    // Attributes of one start tag beyond this are left out: libtidy's time grows with the
    // square of their number, and no element of a note keeps more than a few.
    static constexpr uint32_t kMaxAttributes = 256;

    // The page as libtidy should see it (empty for empty input):
    // - comments (Office's downlevel-hidden conditional sections among them) become empty
    //   comments, or nothing inside the head; script content goes, style content inside the head
    //   goes with its element;
    // - the markers of downlevel-revealed sections (<![if !vml]>, <![endif]>) go, their content
    //   stays; processing instructions, server-side blocks (<% %>) and bogus declarations go;
    // - XML islands, SVG, MathML and VML elements go with their content; other namespaced
    //   elements (<o:p>, <st1:place>) are unwrapped; start tags of table parts (rows, cells,
    //   captions, columns) outside any table go, as browsers ignore them (libtidy moved what
    //   follows out of the body, or out of its order);
    // - start tags beyond kMaxDepth open elements go with their end tags, and so do those inside
    //   such a dropped element other than a formatting one, until it ends or an end tag closes a
    //   kept element around it; attributes beyond kMaxAttributes of a start tag go.
    // Anything it cannot read to its end (an unclosed comment or tag) is left to libtidy as it
    // stands, from there to the end of the page.
    static std::string Prepare(std::string_view html);
    // The same, and where the prepared page may be cut into pieces of about pieceSize bytes
    // (pieces get no cuts when the page is no longer than that, or has no safe place to cut).
    // A cut stands only at the body's own level, where the body start tag was written after
    // nothing but head matter and every element opened since was closed by its own end tag:
    // between two blocks (p, div, table, list, heading...) that libtidy surely keeps (each holds
    // text or an image; a p or heading holds no block), when nothing but white space, comments
    // and scripts lie between them, and every tag up to the second one's end is written
    // plainly (no '<' read as text, no quoted '<' or '>', no end tag holding more than its
    // name). From the first place where that is not sure (an element closed implicitly or by
    // another's end tag, a stray end tag, a list item or table part at the body's level...) on,
    // no cut is made.
    static std::string Prepare(std::string_view html, size_t pieceSize, CPrepassPieces& pieces);
};
