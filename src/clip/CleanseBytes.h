// The byte-level clean-up shared by incoming clip messages and outgoing export documents.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

class CBuffer;

namespace detail {

// Replaces the C0 control bytes that XML forbids (all but NUL, TAB, LF and CR) by "?" and
// every "&nbsp;" by the UTF-8 bytes of U+00A0, which XML without a DTD would not know, in place;
// returns whether anything changed.
bool CleanseXmlBytes(CBuffer& bytes);
// The same without touching the input: true, with the cleaned bytes in cleaned, when anything
// needed replacing; false (cleaned untouched) when nothing did or the copy cannot be allocated.
bool CleanseXmlBytes(const uint8_t* data, uint32_t length, CBuffer& cleaned);

// The bytes as CleanseXmlBytes leaves them, a piece at a time, so that no cleaned copy of the
// whole exists. Each piece ends where a character does (unless the bytes are not UTF-8 there)
// and stays valid until the next call; a piece with nothing to replace is the input's own bytes.
class CCleanPieces {
public:
    static constexpr uint32_t kPiece = 64 * 1024;

    CCleanPieces(const uint8_t* data, uint32_t length, uint32_t piece = kPiece)
        : m_data(data), m_length(data ? length : 0), m_size(piece < 8 ? 8 : piece) {}
    // The next piece of at most about the piece size; empty at the end.
    std::string_view Next();

private:
    const uint8_t* m_data;
    uint32_t m_length;
    uint32_t m_size;
    uint32_t m_at = 0;
    std::string m_piece;
};

} // namespace detail
