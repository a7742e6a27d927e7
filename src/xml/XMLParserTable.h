// The parser's transition table: for each of the 50 states, up to five transitions tried in
// order; a code unit that matches none is an error.
#pragma once

#include <cstdint>
#include <iterator>

namespace detail {

enum class XMLCond : uint8_t {
    Char,           // exactly the code unit ch
    Space,          // TAB, LF, CR, space
    XmlChar,        // TAB, LF, CR, 0x20-0xD7FF, 0xE000-0xFFFD (and paired surrogates)
    NameStart,      // IsXmlNameStartChar
    NameChar,       // IsXmlNameChar
    Digit,          // 0-9
    HexDigit,       // 0-9, A-F, a-f
    DocTypeBegin,   // resets the quote and depth counters, then as DocTypeNesting
    DocTypeNesting, // tracks quotes and <> depth; true while the depth is not 0
};

enum class XMLEvent : uint8_t {
    None,
    ElementBegin,
    ElementBeginEnd, // OnElementBegin, then OnStartTagEnd
    StartTagEnd,
    ElementEnd,
    AttributeName,
    AttributeValue, // normalise and decode, then OnAttributeValue
    Content,
    EntityRef, // predefined entity to OnContent, else OnUnknownEntity and re-feed
    CharRef,   // decoded to OnContent, else OnBadCharRef and re-feed
    Comment,
    PInstrTarget,
    PInstrData,
    CData,   // drop the closing "]]", turn "]]&gt;" into "]]>", then OnCData
    DocType, // trim, then OnDocType
};

enum class XMLStackOp : uint8_t { None, PushName, PopName };

enum class XMLTextOp : uint8_t { None, ClearCollect, ClearStop, Stop, DropLast };

inline constexpr int8_t kXMLError = -1;

struct XMLTransition {
    XMLCond cond = XMLCond::Char;
    char16_t ch = 0;
    int8_t next = kXMLError;
    XMLEvent event = XMLEvent::None;
    XMLStackOp stack = XMLStackOp::None;
    XMLTextOp text = XMLTextOp::None;
};

struct XMLStateRow {
    uint8_t state;
    uint8_t count;
    XMLTransition transitions[5];
};

namespace table {
using C = XMLCond;
using E = XMLEvent;
using S = XMLStackOp;
using T = XMLTextOp;
constexpr XMLTransition On(char16_t ch, int8_t next, E event = E::None, T text = T::None,
                           S stack = S::None) {
    return {C::Char, ch, next, event, stack, text};
}
constexpr XMLTransition If(C cond, int8_t next, E event = E::None, T text = T::None,
                           S stack = S::None) {
    return {cond, 0, next, event, stack, text};
}
constexpr int8_t X = kXMLError;
} // namespace table

inline constexpr XMLStateRow kXMLParserTable[] = {
    // 0: between markup, nothing collected
    {0,
     3,
     {table::On('<', 2), table::On('&', 16),
      table::If(XMLCond::XmlChar, 1, XMLEvent::None, XMLTextOp::ClearCollect)}},
    // 1: character data
    {1,
     3,
     {table::On('<', 2, XMLEvent::Content), table::On('&', 16, XMLEvent::Content),
      table::If(XMLCond::XmlChar, 1)}},
    // 2: after "<"
    {2,
     4,
     {table::If(XMLCond::NameStart, 3, XMLEvent::None, XMLTextOp::ClearCollect),
      table::On('!', 21, XMLEvent::None, XMLTextOp::ClearStop),
      table::On('?', 23, XMLEvent::None, XMLTextOp::ClearStop),
      table::On('/', 6, XMLEvent::None, XMLTextOp::ClearCollect)}},
    // 3: element name
    {3,
     4,
     {table::If(XMLCond::NameChar, 3),
      table::If(XMLCond::Space, 4, XMLEvent::ElementBegin, XMLTextOp::Stop),
      table::On('/', 5, XMLEvent::ElementBeginEnd, XMLTextOp::Stop),
      table::On('>', 0, XMLEvent::ElementBeginEnd)}},
    // 4: inside a start tag
    {4,
     4,
     {table::If(XMLCond::Space, 4),
      table::If(XMLCond::NameStart, 9, XMLEvent::None, XMLTextOp::ClearCollect,
                XMLStackOp::PushName),
      table::On('/', 5, XMLEvent::StartTagEnd, XMLTextOp::Stop),
      table::On('>', 0, XMLEvent::StartTagEnd)}},
    // 5: after the "/" of an empty-element tag
    {5, 1, {table::On('>', 0, XMLEvent::ElementEnd)}},
    // 6: after "</"
    {6, 1, {table::If(XMLCond::NameStart, 7, XMLEvent::None, XMLTextOp::ClearCollect)}},
    // 7: end-tag name
    {7,
     3,
     {table::If(XMLCond::NameChar, 7), table::If(XMLCond::Space, 8, XMLEvent::ElementEnd),
      table::On('>', 0, XMLEvent::ElementEnd)}},
    // 8: after the end-tag name
    {8, 2, {table::If(XMLCond::Space, 8), table::On('>', 0)}},
    // 9: attribute name
    {9,
     3,
     {table::If(XMLCond::NameChar, 9), table::If(XMLCond::Space, 10, XMLEvent::AttributeName),
      table::On('=', 11, XMLEvent::AttributeName)}},
    // 10: before "="
    {10, 2, {table::If(XMLCond::Space, 10), table::On('=', 11)}},
    // 11: before the value
    {11,
     3,
     {table::If(XMLCond::Space, 11), table::On('\'', 12, XMLEvent::None, XMLTextOp::ClearStop),
      table::On('"', 14, XMLEvent::None, XMLTextOp::ClearStop)}},
    // 12: first code unit of a '-quoted value
    {12,
     3,
     {table::On('\'', 4, XMLEvent::AttributeValue, XMLTextOp::Stop, XMLStackOp::PopName),
      table::On('<', table::X),
      table::If(XMLCond::XmlChar, 13, XMLEvent::None, XMLTextOp::ClearCollect)}},
    // 13: in a '-quoted value
    {13,
     3,
     {table::On('\'', 4, XMLEvent::AttributeValue, XMLTextOp::Stop, XMLStackOp::PopName),
      table::On('<', table::X), table::If(XMLCond::XmlChar, 13)}},
    // 14: first code unit of a double-quoted value
    {14,
     3,
     {table::On('"', 4, XMLEvent::AttributeValue, XMLTextOp::Stop, XMLStackOp::PopName),
      table::On('<', table::X),
      table::If(XMLCond::XmlChar, 15, XMLEvent::None, XMLTextOp::ClearCollect)}},
    // 15: in a double-quoted value
    {15,
     3,
     {table::On('"', 4, XMLEvent::AttributeValue, XMLTextOp::Stop, XMLStackOp::PopName),
      table::On('<', table::X), table::If(XMLCond::XmlChar, 15)}},
    // 16: after "&"
    {16,
     2,
     {table::If(XMLCond::NameStart, 17, XMLEvent::None, XMLTextOp::ClearCollect),
      table::On('#', 18)}},
    // 17: entity name
    {17,
     2,
     {table::If(XMLCond::NameChar, 17), table::On(';', 0, XMLEvent::EntityRef, XMLTextOp::Stop)}},
    // 18: after "&#"
    {18,
     2,
     {table::If(XMLCond::Digit, 19, XMLEvent::None, XMLTextOp::ClearCollect),
      table::On('x', 20, XMLEvent::None, XMLTextOp::ClearCollect)}},
    // 19: decimal reference
    {19, 2, {table::If(XMLCond::Digit, 19), table::On(';', 0, XMLEvent::CharRef, XMLTextOp::Stop)}},
    // 20: hexadecimal reference
    {20,
     2,
     {table::If(XMLCond::HexDigit, 20), table::On(';', 0, XMLEvent::CharRef, XMLTextOp::Stop)}},
    // 21: after "<!"
    {21, 3, {table::On('-', 28), table::On('[', 22), table::On('D', 42)}},
    // 22: after "<!["
    {22, 1, {table::On('C', 33)}},
    // 23: after "<?"
    {23,
     2,
     {table::On('?', 27, XMLEvent::PInstrTarget),
      table::If(XMLCond::NameStart, 24, XMLEvent::None, XMLTextOp::ClearCollect)}},
    // 24: processing instruction target
    {24,
     3,
     {table::If(XMLCond::NameChar, 24),
      table::If(XMLCond::Space, 25, XMLEvent::PInstrTarget, XMLTextOp::Stop),
      table::On('?', 27, XMLEvent::PInstrTarget, XMLTextOp::ClearStop)}},
    // 25: before the data
    {25,
     3,
     {table::If(XMLCond::Space, 25), table::On('?', 27, XMLEvent::None, XMLTextOp::ClearStop),
      table::If(XMLCond::XmlChar, 26, XMLEvent::None, XMLTextOp::ClearCollect)}},
    // 26: processing instruction data
    {26, 2, {table::On('?', 27, XMLEvent::None, XMLTextOp::Stop), table::If(XMLCond::XmlChar, 26)}},
    // 27: after "?"
    {27, 1, {table::On('>', 0, XMLEvent::PInstrData)}},
    // 28: after "<!-"
    {28, 1, {table::On('-', 29)}},
    // 29: after "<!--" (a comment may start with "-": it is collected like any other text)
    {29,
     2,
     {table::On('-', 31, XMLEvent::None, XMLTextOp::ClearCollect),
      table::If(XMLCond::XmlChar, 30, XMLEvent::None, XMLTextOp::ClearCollect)}},
    // 30: comment text
    {30, 2, {table::On('-', 31), table::If(XMLCond::XmlChar, 30)}},
    // 31: after "-" in a comment
    {31,
     2,
     {table::On('-', 32, XMLEvent::None, XMLTextOp::DropLast), table::If(XMLCond::XmlChar, 30)}},
    // 32: after "--"
    {32, 1, {table::On('>', 0, XMLEvent::Comment)}},
    // 33 to 37: the rest of "<![CDATA["
    {33, 1, {table::On('D', 34)}},
    {34, 1, {table::On('A', 35)}},
    {35, 1, {table::On('T', 36)}},
    {36, 1, {table::On('A', 37)}},
    {37, 1, {table::On('[', 38)}},
    // 38: first code unit of a CDATA section
    {38,
     2,
     {table::On(']', 40, XMLEvent::None, XMLTextOp::ClearCollect),
      table::If(XMLCond::XmlChar, 39, XMLEvent::None, XMLTextOp::ClearCollect)}},
    // 39: CDATA text
    {39, 2, {table::On(']', 40), table::If(XMLCond::XmlChar, 39)}},
    // 40: after "]"
    {40, 2, {table::On(']', 41), table::If(XMLCond::XmlChar, 39)}},
    // 41: after "]]"
    {41,
     3,
     {table::On('>', 0, XMLEvent::CData, XMLTextOp::Stop), table::On(']', 41),
      table::If(XMLCond::XmlChar, 39)}},
    // 42 to 47: the rest of "<!DOCTYPE"
    {42, 1, {table::On('O', 43)}},
    {43, 1, {table::On('C', 44)}},
    {44, 1, {table::On('T', 45)}},
    {45, 1, {table::On('Y', 46)}},
    {46, 1, {table::On('P', 47)}},
    {47, 1, {table::On('E', 48)}},
    // 48: after "<!DOCTYPE"
    {48, 1, {table::If(XMLCond::DocTypeBegin, 49, XMLEvent::None, XMLTextOp::ClearCollect)}},
    // 49: document type declaration
    {49,
     2,
     {table::If(XMLCond::DocTypeNesting, 49),
      table::If(XMLCond::XmlChar, 0, XMLEvent::DocType, XMLTextOp::ClearStop)}},
};

constexpr bool XMLParserTableInOrder() {
    for (size_t i = 0; i < std::size(kXMLParserTable); ++i) {
        const XMLStateRow& row = kXMLParserTable[i];
        if (row.state != i || row.count == 0 || row.count > 5) {
            return false;
        }
        for (size_t t = 0; t < row.count; ++t) {
            int8_t next = row.transitions[t].next;
            if (next != kXMLError && (next < 0 || size_t(next) >= std::size(kXMLParserTable))) {
                return false;
            }
        }
    }
    return true;
}

static_assert(std::size(kXMLParserTable) == 50, "the parser has 50 states");
static_assert(XMLParserTableInOrder(), "row i describes state i; targets are states or errors");

} // namespace detail
