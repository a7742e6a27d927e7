// XML load, save and load again: whatever loads saves to text that loads again, and the second
// save equals the first.
#include "FuzzCheck.h"

#include "base/Buffer.h"
#include "xml/XMLDocument.h"

#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    CXMLDocument first;
    if (size > UINT32_MAX || !first.LoadUTF8(data, uint32_t(size))) {
        return 0;
    }
    CBuffer saved;
    FUZZ_CHECK(first.SaveUTF8(saved));
    CXMLDocument second;
    FUZZ_CHECK(second.LoadUTF8(saved));
    CBuffer again;
    FUZZ_CHECK(second.SaveUTF8(again));
    FUZZ_CHECK(std::string_view(reinterpret_cast<const char*>(saved.GetData()), saved.GetLength()) ==
               std::string_view(reinterpret_cast<const char*>(again.GetData()), again.GetLength()));
    return 0;
}
