// Load options, write flags and load error codes of the XML library, with the names the program
// and its tools print.
#pragma once

#include <cstdint>
#include <iterator>
#include <string_view>

// Load options: one word given to the document loader and the parser.
enum XMLLoadOption : uint32_t {
    XML_LOAD_DROP_INDENT = 0x001,     // drop text that is one LF followed only by TABs
    XML_LOAD_DROP_COMMENTS = 0x010,
    XML_LOAD_DROP_PINSTR = 0x020,
    XML_LOAD_DROP_CDATA = 0x040,
    XML_LOAD_DROP_DOCTYPE = 0x080,
    XML_LOAD_ROOT_ONLY = 0x100,       // stop with CANCELLED at the first element inside the root
    XML_LOAD_GO_ON_MISMATCH = 0x200,  // record a mismatched end tag and keep parsing
    XML_LOAD_KEEP_ATTR_SPACE = 0x400, // attribute values keep their white space as written
};

// Write flags of both node writers.
enum XMLWriteFlag : uint32_t {
    XML_WRITE_PRETTY = 0x01,        // CR LF after markup, tab indentation
    XML_WRITE_LINE_BREAKS = 0x02,   // CR LF after markup, no indentation
    XML_WRITE_SINGLE_QUOTES = 0x04, // quote attribute values with '
    XML_WRITE_AT_LINE_START = 0x08, // writer state: the output is at the start of a line
    XML_WRITE_NO_COMMENTS = 0x10,
    XML_WRITE_NO_PINSTR = 0x20,
    XML_WRITE_NO_CDATA = 0x40,
    XML_WRITE_NO_DOCTYPE = 0x80,
};

// Error codes of a load, kept by the document.
enum XMLError : int32_t {
    XML_ERROR_NONE = 0,
    XML_ERROR_NO_MEMORY = 1,
    XML_ERROR_INVALID_REF = 2,
    XML_ERROR_INVALID_DOC = 3,
    XML_ERROR_INVALID_ROOT = 4,
    XML_ERROR_INCOMPLETE_DOC = 5,
    XML_ERROR_UNEXPECTED_CHAR = 6,
    XML_ERROR_DUPLICATE_ATTR = 7,
    XML_ERROR_UNKNOWN_ERROR = 8,
    XML_ERROR_CANCELLED = 9,
    XML_ERROR_CANT_OPEN_FILE = 10,
    XML_ERROR_CANT_SEEK_FILE = 11,
    XML_ERROR_CANT_SIZE_FILE = 12,
    XML_ERROR_CANT_READ_FILE = 13,
    XML_ERROR_CANT_WRITE_FILE = 14,
    XML_ERROR_INVALID_UTF8_DATA = 15,
};

struct XMLCodeName {
    uint32_t code;
    std::string_view name;
};

inline constexpr XMLCodeName kXMLErrorNames[] = {
    {XML_ERROR_NONE, "NONE"},
    {XML_ERROR_NO_MEMORY, "NO_MEMORY"},
    {XML_ERROR_INVALID_REF, "INVALID_REF"},
    {XML_ERROR_INVALID_DOC, "INVALID_DOC"},
    {XML_ERROR_INVALID_ROOT, "INVALID_ROOT"},
    {XML_ERROR_INCOMPLETE_DOC, "INCOMPLETE_DOC"},
    {XML_ERROR_UNEXPECTED_CHAR, "UNEXPECTED_CHAR"},
    {XML_ERROR_DUPLICATE_ATTR, "DUPLICATE_ATTR"},
    {XML_ERROR_UNKNOWN_ERROR, "UNKNOWN_ERROR"},
    {XML_ERROR_CANCELLED, "CANCELLED"},
    {XML_ERROR_CANT_OPEN_FILE, "CANT_OPEN_FILE"},
    {XML_ERROR_CANT_SEEK_FILE, "CANT_SEEK_FILE"},
    {XML_ERROR_CANT_SIZE_FILE, "CANT_SIZE_FILE"},
    {XML_ERROR_CANT_READ_FILE, "CANT_READ_FILE"},
    {XML_ERROR_CANT_WRITE_FILE, "CANT_WRITE_FILE"},
    {XML_ERROR_INVALID_UTF8_DATA, "INVALID_UTF8_DATA"},
};

inline constexpr XMLCodeName kXMLLoadOptionNames[] = {
    {XML_LOAD_DROP_INDENT, "DROP_INDENT"},
    {XML_LOAD_DROP_COMMENTS, "DROP_COMMENTS"},
    {XML_LOAD_DROP_PINSTR, "DROP_PINSTR"},
    {XML_LOAD_DROP_CDATA, "DROP_CDATA"},
    {XML_LOAD_DROP_DOCTYPE, "DROP_DOCTYPE"},
    {XML_LOAD_ROOT_ONLY, "ROOT_ONLY"},
    {XML_LOAD_GO_ON_MISMATCH, "GO_ON_MISMATCH"},
    {XML_LOAD_KEEP_ATTR_SPACE, "KEEP_ATTR_SPACE"},
};

inline constexpr XMLCodeName kXMLWriteFlagNames[] = {
    {XML_WRITE_PRETTY, "PRETTY"},
    {XML_WRITE_LINE_BREAKS, "LINE_BREAKS"},
    {XML_WRITE_SINGLE_QUOTES, "SINGLE_QUOTES"},
    {XML_WRITE_AT_LINE_START, "AT_LINE_START"},
    {XML_WRITE_NO_COMMENTS, "NO_COMMENTS"},
    {XML_WRITE_NO_PINSTR, "NO_PINSTR"},
    {XML_WRITE_NO_CDATA, "NO_CDATA"},
    {XML_WRITE_NO_DOCTYPE, "NO_DOCTYPE"},
};

namespace detail {
constexpr bool ErrorNamesInCodeOrder() {
    uint32_t expected = 0;
    for (const auto& entry : kXMLErrorNames) {
        if (entry.code != expected++) {
            return false;
        }
    }
    return true;
}
} // namespace detail
static_assert(detail::ErrorNamesInCodeOrder(), "error names are indexed by code");
static_assert(std::size(kXMLErrorNames) == XML_ERROR_INVALID_UTF8_DATA + 1);

// The name of an error code ("NO_MEMORY"); "UNKNOWN" for a code outside the table.
constexpr std::string_view XMLErrorName(int32_t code) {
    if (code < 0 || uint32_t(code) >= std::size(kXMLErrorNames)) {
        return "UNKNOWN";
    }
    return kXMLErrorNames[code].name;
}
