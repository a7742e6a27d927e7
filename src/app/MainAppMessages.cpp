// The payloads of the messages between the service and the main application.
#include "app/MainAppMessages.h"

#include <algorithm>

namespace {

// Packs a database GUID and a list of ids into the byte layouts sent between the two programs, and
// reads them back. Both builders convert the GUID first and give up if it is malformed; both
// parsers leave the size check and the ids to ParseIds before they copy the fixed fields. Numbers
// are assembled byte by byte, so neither the machine's byte order nor the alignment of the data
// matters.
int HexValue(char16_t c) {
    if (c >= u'0' && c <= u'9')
        return c - u'0';
    if (c >= u'a' && c <= u'f')
        return c - u'a' + 10;
    if (c >= u'A' && c <= u'F')
        return c - u'A' + 10;
    return -1;
}

void PutU32(std::vector<uint8_t>& out, uint32_t v) {
    // Lowest byte first: 0x12345678 becomes 78 56 34 12.
    for (int i = 0; i < 4; ++i)
        out.push_back(uint8_t(v >> (8 * i)));
}

uint32_t GetU32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

bool ParseIds(const uint8_t* p, uint32_t size, uint32_t header, MainAppPayload& out) {
    if (size < header)
        return false;
    // header is the length of everything before the ids, and the count is its last field: at
    // offset 16 for a header of 20, at 20 for one of 24.
    uint32_t count = GetU32(p + header - 4);
    // Computed in 64 bits, since a count of 0x40000000 times 4 would wrap to 0 and let a bare
    // header pass. With header 20 and count 2 the size must be 28.
    if (uint64_t(size) != header + uint64_t(count) * 4)
        return false;
    out.ids.resize(count);
    for (uint32_t i = 0; i < count; ++i)
        out.ids[i] = GetU32(p + header + 4 * i);
    return true;
}

} // namespace

bool GuidBytesFromString(const std::u16string& text, uint8_t (&bytes)[16]) {
    // Positions of the dashes inside the braces, and the byte order of each field.
    if (text.size() != 38 || text.front() != u'{' || text.back() != u'}')
        return false;
    std::u16string hex;
    for (size_t i = 1; i < 37; ++i) {
        // Index 0 is the brace, so groups of 8, 4, 4, 4 and 12 digits put the dashes here and
        // leave 32 digits.
        bool dash = i == 9 || i == 14 || i == 19 || i == 24;
        if (dash) {
            if (text[i] != u'-')
                return false;
        } else if (HexValue(text[i]) < 0) {
            return false;
        } else {
            hex.push_back(text[i]);
        }
    }
    uint8_t plain[16];
    // Each character passed HexValue above, so no -1 gets into the shift.
    for (size_t i = 0; i < 16; ++i)
        plain[i] = uint8_t(HexValue(hex[2 * i]) << 4 | HexValue(hex[2 * i + 1]));
    // Data1 (4 bytes), Data2 and Data3 (2 each) are stored little-endian.
    constexpr int kOrder[16] = {3, 2, 1, 0, 5, 4, 7, 6, 8, 9, 10, 11, 12, 13, 14, 15};
    // "{01234567-89ab-cdef-...}" starts with the bytes 67 45 23 01 ab 89 ef cd.
    for (int i = 0; i < 16; ++i)
        bytes[i] = plain[kOrder[i]];
    return true;
}

bool BuildShowNotesPayload(const std::u16string& databaseId, const std::vector<uint32_t>& noteIds,
                           std::vector<uint8_t>& payload) {
    payload.clear();
    uint8_t guid[16];
    if (!GuidBytesFromString(databaseId, guid))
        return false;
    payload.reserve(20 + 4 * noteIds.size());
    payload.insert(payload.end(), guid, guid + 16);
    PutU32(payload, uint32_t(noteIds.size()));
    for (uint32_t id : noteIds)
        PutU32(payload, id);
    return true;
}

bool BuildBaseChangesPayload(uint32_t kind, const std::u16string& databaseId,
                             const std::vector<uint32_t>& ids, std::vector<uint8_t>& payload) {
    payload.clear();
    uint8_t guid[16];
    if (!GuidBytesFromString(databaseId, guid))
        return false;
    payload.reserve(24 + 4 * ids.size());
    PutU32(payload, kind);
    payload.insert(payload.end(), guid, guid + 16);
    PutU32(payload, uint32_t(ids.size()));
    for (uint32_t id : ids)
        PutU32(payload, id);
    return true;
}

bool ParseShowNotesPayload(const void* data, uint32_t size, MainAppPayload& out) {
    const auto* p = static_cast<const uint8_t*>(data);
    // Reset first, so a rejected payload leaves no ids from an earlier call.
    out = {};
    if (!p || !ParseIds(p, size, 20, out))
        return false;
    std::copy(p, p + 16, out.database);
    return true;
}

bool ParseBaseChangesPayload(const void* data, uint32_t size, MainAppPayload& out) {
    const auto* p = static_cast<const uint8_t*>(data);
    out = {};
    if (!p || !ParseIds(p, size, 24, out))
        return false;
    out.kind = GetU32(p);
    std::copy(p + 4, p + 20, out.database);
    return true;
}
