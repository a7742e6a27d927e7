// The resources of one clipped note by the source URL under which its HTML refers to them.
#pragma once

#include <cstdint>
#include <map>
#include <string>

class CXMLElement;

struct CNoteResource {
    std::u16string sourceUrl;
    std::u16string hash; // lower-case hexadecimal MD5 of the decoded data
    std::u16string mimeType;
    CXMLElement* resource = nullptr; // the resource element in the note (not owned)
    int32_t useCount = 0;            // images of the HTML bound to it
};

// Ordered by exact, case-sensitive comparison of the source URL.
using CNoteResourceMap = std::map<std::u16string, CNoteResource>;
