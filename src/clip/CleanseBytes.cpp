// The byte-level clean-up shared by incoming clip messages and outgoing export documents.
#include "clip/CleanseBytes.h"

#include "base/Buffer.h"

#include <array>
#include <cstring>

namespace detail {

namespace {

constexpr char kNbsp[] = "&nbsp;";
constexpr uint32_t kNbspLength = sizeof(kNbsp) - 1;

constexpr bool IsForbiddenControl(uint8_t byte) {
    return (byte >= 0x01 && byte <= 0x08) || byte == 0x0B || byte == 0x0C ||
           (byte >= 0x0E && byte <= 0x1F);
}

// The bytes worth a second look: a forbidden control or the "&" that may start "&nbsp;". Looked
// up in a table, since every message and every export text is walked whole.
constexpr std::array<bool, 256> MakeSuspects() {
    std::array<bool, 256> suspects{};
    for (int byte = 0; byte < 256; ++byte) {
        suspects[byte] = IsForbiddenControl(uint8_t(byte)) || byte == '&';
    }
    return suspects;
}
constexpr std::array<bool, 256> kSuspects = MakeSuspects();

// Position of the first byte that needs replacing, or length when none does.
uint32_t FindFirst(const uint8_t* data, uint32_t length) {
    for (uint32_t i = 0; i < length; ++i) {
        uint8_t byte = data[i];
        if (!kSuspects[byte]) {
            continue;
        }
        if (byte != '&' ||
            (length - i >= kNbspLength && std::memcmp(data + i, kNbsp, kNbspLength) == 0)) {
            return i;
        }
    }
    return length;
}

} // namespace

bool CleanseXmlBytes(CBuffer& bytes) {
    CBuffer cleaned;
    if (!CleanseXmlBytes(bytes.GetData(), bytes.GetLength(), cleaned)) {
        return false;
    }
    bytes = std::move(cleaned);
    return true;
}

bool CleanseXmlBytes(const uint8_t* data, uint32_t length, CBuffer& result) {
    uint32_t first = FindFirst(data, length);
    if (first == length) {
        return false;
    }
    // Replacing never lengthens the text: "&nbsp;" (6 bytes) becomes 2.
    CBuffer cleaned;
    if (!cleaned.SetLength(length)) {
        return false;
    }
    uint8_t* out = cleaned.GetData();
    std::memcpy(out, data, first);
    uint32_t o = first;
    for (uint32_t i = first; i < length;) {
        uint8_t byte = data[i];
        if (!kSuspects[byte]) {
            out[o++] = byte;
            ++i;
        } else if (IsForbiddenControl(byte)) {
            out[o++] = '?';
            ++i;
        } else if (byte == '&' && length - i >= kNbspLength &&
                   std::memcmp(data + i, kNbsp, kNbspLength) == 0) {
            out[o++] = 0xC2;
            out[o++] = 0xA0;
            i += kNbspLength;
        } else {
            out[o++] = byte;
            ++i;
        }
    }
    cleaned.SetLength(o);
    result = std::move(cleaned);
    return true;
}

} // namespace detail
