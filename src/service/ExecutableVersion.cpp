// The version resource and its reading.
#include "service/ExecutableVersion.h"

#include "platform/Resource.h"

// Reads a dotted version of one to four numbers. GetExecutableVersion hands the bytes of the
// VERSION resource to ParseVersion, which trims the text, gathers the numbers in a local array and
// copies them out at the end, so that a failure halfway changes nothing for the caller.
bool ParseVersion(std::string_view text, uint16_t parts[4]) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\n')) {
        text.remove_prefix(1);
    }
    while (!text.empty() && (text.back() == ' ' || text.back() == '\n' || text.back() == '\r')) {
        text.remove_suffix(1);
    }
    uint16_t read[4] = {0, 0, 0, 0};
    size_t part = 0;
    size_t pos = 0;
    while (true) {
        uint32_t value = 0;
        size_t digits = 0;
        for (; pos < text.size() && text[pos] >= '0' && text[pos] <= '9'; ++pos, ++digits) {
            value = value * 10 + uint32_t(text[pos] - '0');
            // Tested after each digit, so value never passes 655359 and cannot overflow.
            if (value > 0xFFFF) {
                return false;
            }
        }
        if (digits == 0) {
            return false;
        }
        read[part++] = uint16_t(value);
        if (pos == text.size()) {
            break;
        }
        // "1.2.3.4.5" fails here; "1.2." gets past and fails on its missing digits.
        if (text[pos] != '.' || part == 4) {
            return false;
        }
        ++pos;
    }
    for (int i = 0; i < 4; ++i) {
        parts[i] = read[i];
    }
    return true;
}

bool GetExecutableVersion(uint16_t parts[4]) {
    const CBuiltInResource* resource = FindBuiltInResource("VERSION", "plclipper");
    return resource != nullptr &&
           ParseVersion(std::string_view(reinterpret_cast<const char*>(resource->data),
                                         resource->size),
                        parts);
}
