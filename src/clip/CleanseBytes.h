// The byte-level clean-up shared by incoming clip messages and outgoing export documents.
#pragma once

#include <cstdint>

class CBuffer;

namespace detail {

// Replaces the C0 control bytes that XML forbids (all but NUL, TAB, LF and CR) by "?" and
// every "&nbsp;" by the UTF-8 bytes of U+00A0, which XML without a DTD would not know. The
// buffer is replaced only when something changed; returns whether it did. False also when the
// cleaned copy cannot be allocated (buffer unchanged).
bool CleanseXmlBytes(CBuffer& bytes);
// The same without touching the input: true, with the cleaned bytes in cleaned, when anything
// needed replacing; false (cleaned untouched) when nothing did or the copy cannot be allocated.
bool CleanseXmlBytes(const uint8_t* data, uint32_t length, CBuffer& cleaned);

} // namespace detail
